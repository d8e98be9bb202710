#pragma once
// A small HTTP/1.x server on one libevent loop thread: every connection is a state machine
// (head, body, answer, write) driven by readiness events, so a client that stalls holds a
// descriptor and its buffered bytes, never a thread, and a good request is read and answered as
// soon as its bytes arrive whatever other connections do.
//
// Bounds, all enforced by the loop: the head must arrive whole within headTimeout of the
// connection becoming ready for it (a client that trickles bytes gains nothing), the body within
// bodyTimeout once the head is read, and the answer must leave within writeTimeout of the last
// byte the client took. Heads and bodies have size limits checked before their bytes are held
// (http_request_head.h), and connections beyond maxConnections are closed at once.
//
// The handler may answer later and from any thread (Responder), so work that waits, such as
// the gateway's forwarding to a data server, runs elsewhere and never blocks the loop.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gateway/http_request_head.h"
#include "serverbase/log_level.h"

namespace server {

struct EventHttpOptions {
    std::string bindAddress = "127.0.0.1";
    // HTTPS with this certificate (chain) and key, both PEM files, when given.
    std::string certFile;
    std::string keyFile;
    std::size_t maxHeadBytes = 16 * 1024;
    std::int64_t maxBodyBytes = 1 << 20;
    std::chrono::milliseconds headTimeout{10000};
    std::chrono::milliseconds bodyTimeout{30000};
    std::chrono::milliseconds writeTimeout{30000};
    std::size_t maxConnections = 1024;
    // The body bytes that all connections announce for the requests they are still sending,
    // beyond bodies of up to kOwnBodyAllowance each: a head that would pass it is answered 503
    // at once, so stalled clients cannot make the server hold more.
    std::int64_t maxPendingBodyBytes = 64 << 20;
    static constexpr std::int64_t kOwnBodyAllowance = 64 * 1024;
};

struct EventHttpRequest {
    HttpRequestHead head;
    std::string body;
    std::string peerAddress;
    int peerPort = 0;
};

// The answer to a HEAD request is the handler's answer as for a GET with its body left out:
// the same status and header fields, Content-Length included, and not one body byte, so a
// kept connection's next answer starts where the client expects it.
struct EventHttpResponse {
    int status = 200;
    std::string contentType = "text/plain";
    std::string body;
    // When >= 0, the body is fileSize bytes of this file from fileOffset instead (the descriptor
    // is taken over and closed); it is sent from the file as the connection takes it, never held
    // whole.
    int fileDescriptor = -1;
    std::int64_t fileOffset = 0;
    std::int64_t fileSize = 0;
    // Header fields after Content-Type and Content-Length, in this order. One whose name or
    // value holds a CR or LF is left out: it would end the head early.
    std::vector<std::pair<std::string, std::string>> headers;
};

class EventHttpServer {
  public:
    // Answers one request; callable once, from any thread. A connection that has gone away
    // meanwhile drops the answer.
    using Responder = std::function<void(EventHttpResponse)>;
    using Handler = std::function<void(EventHttpRequest request, Responder respond)>;
    using LogSink = std::function<void(LogLevel level, const std::string& line)>;

    EventHttpServer(EventHttpOptions options, Handler handler, LogSink log);
    ~EventHttpServer();
    EventHttpServer(const EventHttpServer&) = delete;
    EventHttpServer& operator=(const EventHttpServer&) = delete;

    // Listens (port 0 picks a free one) and runs the loop on its own thread. Throws Exception
    // when the certificate or the port cannot be used.
    void Start(int port);
    int Port() const;
    // Closes every connection and ends the loop. Idempotent.
    void Stop();
    bool Running() const;

    // Loads the certificate and key again for the connections that come after (the ones open
    // keep theirs). Empty when done or when the server has no certificate, else why not: the
    // certificate in use stays.
    std::string ReloadTls();

    // Connections open now.
    std::size_t Connections() const;
    // Body bytes announced by requests still arriving (beyond their own allowances).
    std::int64_t PendingBodyBytes() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace server
