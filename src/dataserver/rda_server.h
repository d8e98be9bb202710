#pragma once
// The reference data server: a TCP listener with one thread per connection, each moving bytes
// between its socket and a ConnectionSession. One slow, silent or broken client holds up only
// its own thread. Embeddable: tests run it in-process on a free loopback port; the program
// rda-server is a thin main around it.
//
// An HTTP gateway needs nothing of its own here: it connects like any client and forwards
// the POST bodies (frames) as they are; with CookieMode::kAuto the cookie records of the
// web-server route are recognised per connection.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "dataserver/connection_serving.h"
#include "dataserver/connection_session.h"
#include "dataserver/connection_table.h"
#include "dataserver/cookie_sessions.h"
#include "dataserver/echo_probe_service.h"
#include "dataserver/reply_writer.h"
#include "dataserver/request_buffer_pool.h"
#include "dataserver/request_handler.h"
#include "dataserver/server_options.h"
#include "serverbase/server_log.h"
#include "serverbase/tcp_listener.h"
#include "serverbase/tls_server_context.h"

namespace server {

class RdaServer {
  public:
    // Lines go to log (standard error when none is given).
    explicit RdaServer(std::shared_ptr<ServerLog> log = nullptr);
    ~RdaServer();
    RdaServer(const RdaServer&) = delete;
    RdaServer& operator=(const RdaServer&) = delete;

    // Makes the demo database at options.database_path when no file is there (folders
    // included), or the demo tables in the PostgreSQL database a postgresql:// URI names when it
    // has none (EnsurePgDemoDatabase), checks that it opens, listens on options.bind_address:port
    // (0 picks a free port) and serves until Stop. With options.echo_probe, the echo probe listens
    // on the same address at port + 10000; a port whose probe port cannot be had is refused. The
    // "listening on ADDR:PORT" line is logged once the port accepts connections. With
    // options.tls_cert_file, the port also serves TLS (see ServerOptions); a certificate or key
    // that does not load stops the start. Throws Exception with the reason when the database, the
    // certificate, the address or the port cannot be used, or when the server already runs.
    void Start(int port, const ServerOptions& options);
    void Start(const ServerOptions& options) { Start(options.port, options); }

    // The port listened on (valid after Start).
    std::uint16_t Port() const { return port_; }
    // The echo probe's port, Port() + 10000; 0 when options.echo_probe is off. With port 0 the
    // server picks a free port whose echo port is free too.
    std::uint16_t EchoPort() const { return echo_.Running() ? echo_.Port() : 0; }
    // Connections the echo probe has accepted since Start.
    std::int64_t EchoConnectionsAccepted() const { return echo_.ConnectionsAccepted(); }
    bool Running() const { return running_; }

    // Closes the listener and every connection, waits for their threads. Idempotent.
    void Stop();

    // Loads the TLS certificate and key files again (SIGHUP): new connections get the new
    // certificate, running ones keep theirs. Logs "TLS certificate reloaded" and returns empty,
    // or logs and returns why not, the certificate in use staying as it was.
    std::string ReloadTls();

    // Connections being served now, and accepted since Start.
    int ActiveConnections() const { return connections_.Active(); }
    std::int64_t ConnectionsAccepted() const { return connections_.Accepted(); }
    // Connections closed at once because the server or their peer address had all it may have.
    std::int64_t ConnectionsRefused() const { return connections_.Refused(); }
    // Bytes of unfinished requests held beyond the connections' own allowances, now and at
    // most since Start (bounded by options.max_pending_bytes).
    std::size_t PendingRequestBytes() const { return pool_ ? pool_->InUse() : 0; }
    std::size_t PeakPendingRequestBytes() const { return pool_ ? pool_->Peak() : 0; }

  private:
    using Connection = ServedConnection;

    static constexpr int kFreePortPairAttempts = 64;

    void PrepareDatabase(const ServerOptions& options);
    // The demo tables in a PostgreSQL database, and the pool of its connections (queries_).
    void PreparePostgres(const ServerOptions& options);
    // Opens the data port's listener and, with the echo probe on, the echo port's.
    void Listen(int port);
    void AcceptLoop();

    std::shared_ptr<ServerLog> log_;
    ServerOptions options_;
    // The sessions' connections; null for an SQLite file (each session opens its own).
    std::shared_ptr<QuerySource> queries_;

    int listen_fd_ = -1;
    Listener echo_listener_;  // between Listen and the echo's start
    EchoProbeService echo_;
    int stop_fd_ = -1;  // eventfd, readable once Stop begins; every wait watches it
    std::uint16_t port_ = 0;
    std::atomic<bool> running_{false};
    std::thread acceptor_;
    ConnectionTable connections_;
    std::shared_ptr<RequestBufferPool> pool_;
    // Set by Start with options.tls_cert_file, before any connection; the context inside it is
    // what ReloadTls swaps.
    std::shared_ptr<TlsServerContext> tls_;
    // How each connection is served; made by Start, once the stop event is there.
    std::unique_ptr<ConnectionServing> serving_;
};

}  // namespace server
