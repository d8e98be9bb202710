#include "support/trickle_peer.h"

#include <chrono>
#include <string>

#include "support/http_peer.h"

namespace testsupport {

namespace {

// How long the peer waits for the client's request.
constexpr int kRequestWaitMs = 5000;

}  // namespace

TricklingWebServer::TricklingWebServer(TrickleOptions options, int maxConnections)
    : options_(options), peer_([this](LoopbackConnection& c) { Serve(c); }, maxConnections) {}

void TricklingWebServer::Serve(LoopbackConnection& c) {
    clientLeft_ = false;
    if (!ReadHttpRequest(c, kRequestWaitMs)) return;
    ++requests_;
    std::string head = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n";
    if (options_.announcedLength > 0)
        head += "Content-Length: " + std::to_string(options_.announcedLength) + "\r\n";
    if (!c.Send(head + "\r\n")) {
        clientLeft_ = true;
        return;
    }
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.giveUpMs);
    const int perPiece = options_.bytesPerSecond * options_.pieceMs / 1000;
    // Zero bytes: with a length announced the client buffers them; without one they are empty
    // frames, which carry nothing a client without the cookie record dispatches.
    const std::string piece(static_cast<std::size_t>(perPiece > 0 ? perPiece : 1), '\0');
    std::int64_t sent = 0;
    while (std::chrono::steady_clock::now() < until) {
        if (options_.announcedLength > 0 &&
            sent + static_cast<std::int64_t>(piece.size()) > options_.announcedLength)
            return;
        if (!c.Pause(options_.pieceMs)) return;
        // A client that has closed shows as a failed send, at the latest one piece later.
        if (!c.Send(piece)) {
            clientLeft_ = true;
            return;
        }
        sent += static_cast<std::int64_t>(piece.size());
        bodySent_ += static_cast<std::int64_t>(piece.size());
    }
}

}  // namespace testsupport
