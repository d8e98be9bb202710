#pragma once
// A web server on loopback that keeps a client busy without serving it: it reads one POST,
// answers with a 200 head and then trickles body bytes, a few at a time, without end. Every
// wait of its own is bounded: it gives up after a while, and stops as soon as the client goes.
#include <atomic>
#include <cstdint>

#include "support/loopback_peer.h"

namespace testsupport {

struct TrickleOptions {
    // Body bytes a second, sent in a piece every pieceMs.
    int bytesPerSecond = 1024;
    int pieceMs = 125;
    // The head announces this many body bytes (far more than ever come); 0: no length, the body
    // runs until the connection ends.
    std::int64_t announcedLength = 8 << 20;
    // How long one connection is fed before the peer gives up on it.
    int giveUpMs = 15000;
};

class TricklingWebServer {
  public:
    explicit TricklingWebServer(TrickleOptions options = {}, int maxConnections = 4);
    TricklingWebServer(const TricklingWebServer&) = delete;
    TricklingWebServer& operator=(const TricklingWebServer&) = delete;

    std::uint16_t Port() const { return peer_.Port(); }
    int Accepted() const { return peer_.Accepted(); }
    // Requests read whole, over all connections.
    int Requests() const { return requests_.load(); }
    // Body bytes the client took, over all connections.
    std::int64_t BodyBytesSent() const { return bodySent_.load(); }
    // The last connection ended because the client closed it (not because the peer gave up).
    bool ClientLeft() const { return clientLeft_.load(); }

  private:
    void Serve(LoopbackConnection& connection);

    TrickleOptions options_;
    std::atomic<int> requests_{0};
    std::atomic<std::int64_t> bodySent_{0};
    std::atomic<bool> clientLeft_{false};
    // Last: its thread uses the members above and is joined first.
    LoopbackPeer peer_;
};

}  // namespace testsupport
