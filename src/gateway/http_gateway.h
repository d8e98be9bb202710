#pragma once
// HttpGateway: the server extension of the web-server route, as a small HTTP server on
// loopback (event_http_server.h: one event loop, so slow clients never hold up good ones). It takes
// POSTs on both URL forms of the route
//   /<...rdahttp.dll>/RDA?<address>&<port>&<timeout>   and /<...rdahttp.dll>/Rda?&<address>&<port>
// (the extension path without regard to case), forwards every frame of the body to the data
// server named in the URL and answers with the data server's reply frames as the body.
//
// The cookie record lives inside the encrypted part of a request frame, so the gateway
// decrypts each frame to read it: a login record (user name and password) starts a session
// with a new cookie id, a short record names a running session. The data server gets the
// message without the record, encrypted as a direct client would send it, on the session's own
// connection. Every reply frame goes back with the session's 7-byte record in clear in front of
// the data server's encrypted body. Failures on the data server's side (unknown session, login
// refused, no connection, no answer in time) are answered as the data server answers errors: a
// server exception frame. Failures of the request itself are HTTP statuses (404 for any other
// path, 400 for an unusable query or body, 403 for a data server off this machine).
//
// With a files folder it also serves the files below it by GET, the way the web server of the
// plain module download does.
//
// Embeddable for tests (Start(0), Port(), Stop()); the program rda-gateway is a thin main.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataclient/default_settings.h"
#include "dataclient/protocol_codes.h"
#include "dataclient/transforms.h"
#include "gateway/event_http_server.h"
#include "serverbase/demo_user.h"

namespace server {

// Codes of the server exceptions the gateway answers with (second field of token 64), beside
// rda::coded::kCookieUnknown for an unknown session or a refused login.
inline constexpr int kGatewayUnreachableCode = 502;  // no connection to the data server
inline constexpr int kGatewayNoAnswerCode = 504;     // the data server did not answer in time
inline constexpr int kGatewayBusyCode = 503;         // the session's previous request still runs

struct GatewayOptions {
    std::string bindAddress = "127.0.0.1";
    // HTTPS with this certificate and key (PEM files) when both are given.
    std::string certFile;
    std::string keyFile;
    // The cipher of the clients and of the data server (both must match).
    TRdaEncryption encryption = etRdaEncrypt;
    // Message bodies are deflated (the gateway only inflates them to read tokens).
    bool zlib = false;
    // Who may log in; names compare without regard to case.
    std::vector<DemoUser> users = {{rda::kDemoUserName, rda::kDemoPassword}};
    // Forward to data servers off this machine too (off: only 127.0.0.0/8 and localhost).
    bool allowAnyTarget = false;
    // After a reply frame that may be the last, how long the data server must stay quiet.
    std::chrono::milliseconds quietTime{100};
    // The wait for the data server when the URL names no time-out, and the longest allowed.
    int defaultTimeoutSeconds = 5;
    int maxTimeoutSeconds = 120;
    std::chrono::milliseconds connectTimeout{5000};
    // When not empty, GET serves the files below this folder (gateway/gateway_files.h).
    std::string filesFolder;
    // The largest request body: the data server's default largest request frame (1 MiB) with
    // the cookie record and length field in front, and room to spare. A longer Content-Length
    // is refused (413) before a byte of the body is read.
    std::int64_t maxBodyBytes = 1048576 + 4096;
    // A request head must arrive whole this soon after the connection is ready for it, and its
    // body this soon after the head; a client that stalls or trickles is answered 408 and
    // closed. A real client sends both at once; these leave room for a slow link (a 1 MiB body
    // at 512 kbit/s takes 16 s).
    std::chrono::milliseconds headTimeout{10000};
    std::chrono::milliseconds bodyTimeout{30000};
    // An answer the client takes no byte of for this long ends its connection.
    std::chrono::milliseconds writeTimeout{30000};
    // HTTP connections open at once; more are closed as they come. Half the usual limit of
    // 1024 descriptors, leaving the rest for data-server connections and served files.
    std::size_t maxConnections = 512;
    // The body bytes announced by all requests still arriving, beyond 64 KiB each; a request
    // that would pass it is answered 503 at once (stalled clients cannot make the gateway hold
    // 512 bodies of 1 MiB).
    std::int64_t maxPendingBodyBytes = 64 << 20;
    // Sessions alive at once, each holding one connection to its data server. Half of the 64
    // connections the data server allows one address by default, so that direct clients on the
    // gateway's machine keep room beside a burst of logins.
    std::size_t maxSessions = 32;
    // A session without a request for this long ends and its data-server connection closes.
    // Long enough for a client reading a result in packets or a user between two screens; a
    // client that comes back later logs in again (the cookie exception tells it to).
    std::chrono::milliseconds sessionIdleLimit{300000};
};

// What the gateway did with one request frame (for tests and the log).
struct GatewayRequestRecord {
    int httpStatus = 0;
    bool login = false;          // the frame carried the login record
    std::int32_t cookieId = 0;   // the id the frame's record carried
    std::string userName;        // of a login record
    std::int32_t sessionId = 0;  // the session it ran in; 0 when none
    int token = -1;              // the request's token
    int replyFrames = 0;
};

class HttpGateway {
  public:
    // Called from the gateway's threads, one call at a time (the gateway holds a lock around
    // it), so the sink itself need not be thread-safe.
    using LogSink = std::function<void(const std::string& line)>;

    // Lines go to log (standard error when none is given).
    explicit HttpGateway(GatewayOptions options = {}, LogSink log = nullptr);
    ~HttpGateway();
    HttpGateway(const HttpGateway&) = delete;
    HttpGateway& operator=(const HttpGateway&) = delete;

    // Listens on the bind address and port (0 picks a free one) and serves until Stop. Throws
    // Exception when the certificate cannot be used or the port cannot be had.
    void Start(int port);
    int Port() const;
    bool Running() const;
    // Loads the HTTPS certificate and key again for the connections that come after (SIGHUP).
    // Empty when done, else why not (logged as well); the certificate in use stays.
    std::string ReloadTls();
    // Idempotent; ends every session's connection.
    void Stop();

    // One record per request frame, oldest first (the last 1000).
    std::vector<GatewayRequestRecord> Requests() const;
    std::size_t Sessions() const;
    // Body bytes announced by requests still arriving (beyond 64 KiB each).
    std::int64_t PendingBodyBytes() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace server
