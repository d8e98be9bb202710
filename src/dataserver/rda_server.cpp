/*
 * Prepares the database behind the server, opens the listening sockets and runs one accept thread
 * that hands each connection to its own thread. The database is either a PostgreSQL URI, for which
 * a connection pool is stored in queries_, or a SQLite file, created as a demo database when
 * needed and opened once as a probe. Start builds the settings, sockets and an eventfd in a fixed
 * order and starts the thread last. Stop writes the eventfd, which every polling thread watches,
 * then joins and reaps before it closes the descriptors. When the echo probe is on, a second
 * listener sits at the data port plus kEchoPortOffset.
 */
#include "dataserver/rda_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "dataserver/pg_connection.h"
#include "dataserver/pg_demo_database.h"
#include "dataserver/pg_pool.h"
#include "dataserver/select_runner.h"

namespace server {
namespace {

std::string ErrnoText(int error) {
    return std::strerror(error);
}

std::string PeerText(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

}  // namespace

// A null log gets a fresh ServerLog; echo_ is built from log_, which therefore must be declared
// before echo_, since members are initialised in declaration order.
RdaServer::RdaServer(std::shared_ptr<ServerLog> log)
    : log_(log ? std::move(log) : std::make_shared<ServerLog>()), echo_(log_) {}

// Stop returns at once when the server is not running, so destroying a server that never started
// is harmless.
RdaServer::~RdaServer() {
    Stop();
}

void RdaServer::PrepareDatabase(const ServerOptions& options) {
    // Cleared first, so a SQLite start after a PostgreSQL one keeps no pool; on the SQLite path it
    // stays null.
    queries_.reset();
    if (IsPostgresUri(options.database_path)) return PreparePostgres(options);
    namespace fs = std::filesystem;
    const fs::path path(options.database_path);
    std::error_code ec;
    // A bare file name has no parent path, so no folder is made for it.
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path(), ec);
        if (ec) {
            throw Exception("Cannot create the folder " + path.parent_path().string() + ": " +
                            ec.message());
        }
    }
    // A kill during an earlier first start may have left a half-made database under its
    // temporary name; nothing will ever finish it.
    for (const std::string& stale : RemoveStaleTemporaries(options.database_path)) {
        log_->Line(LogLevel::kWarning, "removed the stale temporary database " + stale);
    }
    DemoDatabaseSettings demo;
    demo.users = options.users;
    // A port of 0 or less leaves the demo settings' own port in place.
    if (options.port > 0) demo.port = options.port;
    demo.directory_rows = options.directory_rows;
    // Returns true only when it made the database, and only then is a line logged.
    if (EnsureDemoDatabase(options.database_path, demo)) {
        log_->Line("created the demo database " + options.database_path);
    }
    // Open once now, so that a file that is no database stops the start rather than every query.
    try {
        auto db = OpenQueryConnection(options.database_path);
        SqliteStatement probe(db, "SELECT count(*) FROM sqlite_master");
        probe.Step();
    } catch (const Exception& e) {
        throw Exception("Cannot use the database " + options.database_path + ": " + e.Message());
    }
}

// The pool is made only after the demo tables are ensured, so a database that cannot be reached
// throws here and leaves queries_ null.
void RdaServer::PreparePostgres(const ServerOptions& options) {
    DemoDatabaseSettings demo;
    demo.users = options.users;
    if (options.port > 0) demo.port = options.port;
    demo.directory_rows = options.directory_rows;
    // Connecting here also makes a database that cannot be reached stop the start.
    try {
        if (EnsurePgDemoDatabase(options.database_path, demo)) {
            log_->Line("created the demo tables in the PostgreSQL database");
        }
    } catch (const Exception& e) {
        throw Exception("Cannot use the PostgreSQL database: " + e.Message());
    }
    queries_ = PgPool::Create(options.database_path, options.db_pool, options.query_time_limit);
}

void RdaServer::Start(int port, const ServerOptions& options) {
    // Calling Start twice without Stop would overwrite the socket and thread members, so it is
    // refused.
    if (running_) throw Exception("The server is already running");
    options_ = options;
    options_.port = port;
    // Checked first: a DES cipher without a key stops the start before anything is made.
    TRdaTransforms transforms = options_.MakeTransforms();
    tls_.reset();
    if (options_.Tls()) {
        tls_ = std::make_shared<TlsServerContext>(options_.tls_cert_file, options_.tls_key_file);
    }
    PrepareDatabase(options_);

    auto settings = std::make_shared<HandlerSettings>();
    if (options_.client_update.Enabled()) {
        settings->client_update = LoadClientUpdatePush(options_.client_update);
        log_->Line("pushes " + options_.client_update.file + " to clients of versions other than " +
                   options_.client_update.version);
    }
    settings->database_path = options_.database_path;
    settings->queries = queries_;
    settings->users = options_.users;
    settings->compress_rows = options_.compress_rows;
    settings->packets_ahead = options_.packets_ahead;
    settings->query_time_limit = options_.query_time_limit;
    settings->version_text = kServerVersionText;
    // The limit on a packet's row text is derived from the reply limit, which also bounds the
    // whole frame.
    settings->max_rows_text = RowsTextLimit(options_.max_reply_bytes);
    SessionSettings session;
    session.cookies = options_.cookies;
    session.max_frame_bytes = options_.max_frame_bytes;
    // A negative max_pending_bytes is clamped to 0 before the unsigned cast, so it cannot wrap to
    // a huge size.
    pool_ = std::make_shared<RequestBufferPool>(
        static_cast<std::size_t>(std::max<std::int64_t>(options_.max_pending_bytes, 0)));
    session.pool = pool_;
    session.max_reply_bytes = options_.max_reply_bytes;
    session.verbose = options_.verbose;

    Listen(port);
    stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Listen has already opened the sockets, so they are closed here before the throw, or they
    // would leak.
    if (stop_fd_ < 0) {
        const int error = errno;
        close(listen_fd_);
        listen_fd_ = -1;
        if (echo_listener_.fd >= 0) close(echo_listener_.fd);
        echo_listener_ = {};
        throw Exception("Cannot create an event: " + ErrnoText(error));
    }
    serving_ =
        std::make_unique<ConnectionServing>(log_, options_, std::move(settings), std::move(session),
                                            std::move(transforms), tls_, stop_fd_);
    if (echo_listener_.fd >= 0) {
        // echo_ now owns the descriptor; clearing echo_listener_ keeps later code from closing it
        // a second time.
        echo_.Start(echo_listener_.fd, echo_listener_.port);
        echo_listener_ = {};
        log_->Line("echo probe on " + options_.bind_address + ":" + std::to_string(echo_.Port()));
    }
    running_ = true;
    connections_.ResetCounts();
    if (tls_) {
        log_->Line("TLS with the certificate " + options_.tls_cert_file +
                   (options_.tls_required ? "; clients in the clear are refused"
                                          : "; clients in the clear are served too"));
    }
    log_->Line("listening on " + options_.bind_address + ":" + std::to_string(port_));
    // Started last, after running_ is set, so that any failure above leaves no thread and Stop
    // always has one to join.
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

// There are three cases. Without the probe only the data socket is opened. With a fixed port P,
// the echo socket goes on P + kEchoPortOffset, and a P whose sum passes 65535 is refused before
// any socket is opened. With port 0, pairs are tried.
void RdaServer::Listen(int port) {
    if (!options_.echo_probe) {
        const Listener data = OpenListener(options_.bind_address, port);
        listen_fd_ = data.fd;
        port_ = data.port;
        return;
    }
    if (port > 0) {
        if (port > 65535 - kEchoPortOffset) {
            throw Exception("The echo probe would need port " +
                            std::to_string(port + kEchoPortOffset) +
                            ", beyond 65535: choose a lower port, or turn the probe off with "
                            "--no-echo");
        }
        const Listener data = OpenListener(options_.bind_address, port);
        try {
            echo_listener_ = OpenListener(options_.bind_address, port + kEchoPortOffset);
        } catch (const Exception& e) {
            // The data socket is closed here so that a failed echo bind leaves nothing open.
            close(data.fd);
            throw Exception(e.Message() + " (the echo probe's port; --no-echo turns it off)");
        }
        listen_fd_ = data.fd;
        port_ = data.port;
        return;
    }
    // A free port whose echo port is free as well: a few tries, as either may be taken.
    for (int attempt = 0; attempt < kFreePortPairAttempts; ++attempt) {
        const Listener data = OpenListener(options_.bind_address, 0);
        // A system-chosen port too high for its echo port is closed at the end of the loop, and
        // another attempt is made.
        if (data.port <= 65535 - kEchoPortOffset) {
            try {
                echo_listener_ = OpenListener(options_.bind_address, data.port + kEchoPortOffset);
                listen_fd_ = data.fd;
                port_ = data.port;
                return;
            } catch (const Exception&) {
                // taken: try another pair
            }
        }
        close(data.fd);
    }
    throw Exception("Cannot find a free port whose port + " + std::to_string(kEchoPortOffset) +
                    " is free for the echo probe on " + options_.bind_address +
                    " (--no-echo turns the probe off)");
}

// The descriptors are closed only after the accept thread has been joined, the echo probe stopped
// and the connections reaped, because those threads poll stop_fd_.
void RdaServer::Stop() {
    if (!running_) return;
    const std::uint64_t one = 1;
    // The eventfd stays readable from here on: every poll of every thread sees it.
    [[maybe_unused]] auto written = write(stop_fd_, &one, sizeof one);
    if (acceptor_.joinable()) acceptor_.join();
    echo_.Stop();
    connections_.Reap(true);
    close(listen_fd_);
    close(stop_fd_);
    listen_fd_ = stop_fd_ = -1;
    running_ = false;
    log_->Line("stopped");
}

// Returns an empty text on success, otherwise the reason; a failed reload keeps the context in
// use.
std::string RdaServer::ReloadTls() {
    if (!tls_) {
        const std::string why = "no TLS certificate to reload: the server runs without --tls-cert";
        log_->Line(LogLevel::kWarning, why);
        return why;
    }
    std::string failed = tls_->Reload();
    if (failed.empty()) {
        log_->Line("TLS certificate reloaded");
    } else {
        log_->Line(LogLevel::kError,
                   "TLS certificate not reloaded, the one in use stays: " + failed);
    }
    return failed;
}

void RdaServer::AcceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        // Wakes now and then to join the threads of connections that ended.
        const int ready = poll(fds, 2, 1000);
        connections_.Reap(false);
        // Stop is checked before any accept, so a connection still waiting when Stop is called is
        // not taken.
        if (fds[1].revents != 0) return;
        // Covers a time-out, a poll error and a wake-up that came only from the stop event.
        if (ready <= 0 || fds[0].revents == 0) continue;

        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd = accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &length,
                               SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            const int error = errno;
            // These errors are passing ones (a signal, a client that left before accept), so the
            // loop retries at once without logging.
            if (error == EINTR || error == EAGAIN || error == ECONNABORTED) continue;
            log_->Line(LogLevel::kError, "accept failed: " + ErrnoText(error));
            // Out of descriptors: give the connections a moment to end instead of spinning.
            serving_->Sleep(std::chrono::milliseconds(100));
            continue;
        }
        const std::string peer_text = PeerText(peer);
        // The bare address, without the port, is what the per-peer connection count is keyed on.
        char address[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
        const std::string refusal = connections_.RefusalFor(address, options_.max_connections,
                                                            options_.max_connections_per_peer);
        if (!refusal.empty()) {
            log_->Line(LogLevel::kWarning, "connection from " + peer_text + " refused: " + refusal);
            connections_.CountRefused();
            // The refusal text goes to serving_ together with the socket, so the client is told
            // why it was refused.
            serving_->Refuse(fd, refusal);
            continue;
        }
        const int on = 1;
        // Turns off Nagle's algorithm, so that small replies are sent without waiting to be
        // merged.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

        auto connection = std::make_unique<Connection>();
        connection->id = connections_.NextId();
        connection->fd = fd;
        connection->peer = peer_text;
        connection->peer_address = address;
        const std::string name = "connection " + std::to_string(connection->id);
        log_->Line(name + " from " + peer_text);
        const std::string failed = connections_.Start(
            std::move(connection), [this](Connection& c) { serving_->Serve(c); });
        // An empty text means the thread started; otherwise the socket is closed here and the
        // connection is dropped.
        if (!failed.empty()) {
            log_->Line(LogLevel::kError, name + " dropped: no thread (" + failed + ")");
            close(fd);
        }
    }
}

}  // namespace server
