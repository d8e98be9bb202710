/*
 * Runs a TCP server. Start checks the database file, opens the listening socket (plus, unless
 * turned off, a second listener for the echo probe at a fixed port offset), creates an eventfd
 * that serves as the stop signal, and starts an acceptor thread. AcceptLoop accepts clients,
 * applies the connection limit and gives each one its own thread running Serve. Serve polls the
 * socket, feeds the received bytes to a ConnectionSession and writes each answer back with
 * WriteAll. Every poll also watches the stop eventfd, so Stop writes to it once, then joins the
 * acceptor, stops the echo server and joins every connection thread through Reap.
 */
#include "server/rda_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace server {
namespace {

// Size of the buffer each connection allocates once; one recv reads at most this much, so a longer
// frame reaches the session over several Feed calls.
constexpr std::size_t kReadChunk = 64 * 1024;

// Takes the errno value as an argument, so callers must save errno before any other call can
// overwrite it.
std::string ErrnoText(int error) {
    return std::strerror(error);
}

std::string PeerText(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

// Maps a zero or negative limit to -1, which poll treats as waiting forever, so an idle timeout of
// 0 means never.
int PollTimeout(std::chrono::milliseconds limit) {
    return limit.count() > 0 ? static_cast<int>(limit.count()) : -1;
}

}  // namespace

// A null log is replaced by a fresh ServerLog, so log_ is never null, and echo_ writes to the same
// log.
RdaServer::RdaServer(std::shared_ptr<ServerLog> log)
    : log_(log ? std::move(log) : std::make_shared<ServerLog>()), echo_(log_) {}

// Stops a running server so that its threads are joined before the members they use are destroyed;
// Stop returns at once when the server is not running.
RdaServer::~RdaServer() {
    Stop();
}

void RdaServer::PrepareDatabase(const ServerOptions& options) {
    namespace fs = std::filesystem;
    const fs::path path(options.database_path);
    std::error_code ec;
    // A bare file name has no parent path, so no folder is created and the file lives in the
    // working directory.
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path(), ec);
        if (ec) {
            throw Exception("Cannot create the folder " + path.parent_path().string() + ": " +
                            ec.message());
        }
    }
    DemoDatabaseSettings demo;
    demo.users = options.users;
    // This runs before listening, so with port 0 the demo settings keep their own default port
    // rather than the free port picked later.
    if (options.port > 0) demo.port = options.port;
    demo.directory_rows = options.directory_rows;
    if (EnsureDemoDatabase(options.database_path, demo)) {
        log_->Line("created the demo database " + options.database_path);
    }
    // Open once now, so that a file that is no database stops the start rather than every query.
    try {
        auto db = OpenQueryConnection(options.database_path);
        // Any read of sqlite_master fails on a file that is not an SQLite database, so this query
        // turns such a file into a start error.
        SqliteStatement probe(db, "SELECT count(*) FROM sqlite_master");
        probe.Step();
    } catch (const Exception& e) {
        throw Exception("Cannot use the database " + options.database_path + ": " + e.Message());
    }
}

// The order of steps matters: MakeTransforms may throw on DES without a key, the database is
// checked before any socket opens, and the acceptor starts last, after running_ is set, so a
// failure earlier leaves nothing for Stop to undo.
void RdaServer::Start(int port, const ServerOptions& options) {
    // A second Start without Stop is refused, since it would overwrite the sockets and the
    // acceptor thread.
    if (running_) throw Exception("The server is already running");
    options_ = options;
    options_.port = port;
    transforms_ = options_.MakeTransforms();
    PrepareDatabase(options_);

    // Every ConnectionSession of this run is built from these same shared pointers; a later Start
    // makes new ones.
    auto settings = std::make_shared<HandlerSettings>();
    settings->database_path = options_.database_path;
    settings->users = options_.users;
    settings->compress_rows = options_.compress_rows;
    settings->packets_ahead = options_.packets_ahead;
    settings->query_time_limit = options_.query_time_limit;
    settings->version_text = kServerVersionText;
    handler_settings_ = settings;
    cookie_sessions_ = std::make_shared<CookieSessions>();
    // Reset to defaults first, so no field from an earlier Start survives.
    session_settings_ = SessionSettings{};
    session_settings_.cookies = options_.cookies;
    session_settings_.max_frame_bytes = options_.max_frame_bytes;
    session_settings_.verbose = options_.verbose;
    session_settings_.garbage_reply = options_.faults.garbage_reply;
    session_settings_.lie_length = options_.faults.lie_length;

    Listen(port);
    // The stop signal: a non-blocking eventfd that every thread polls next to its own socket.
    stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Listen has already opened the sockets, so they are closed here before throwing, and
    // echo_listener_ is reset.
    if (stop_fd_ < 0) {
        const int error = errno;
        close(listen_fd_);
        listen_fd_ = -1;
        if (echo_listener_.fd >= 0) close(echo_listener_.fd);
        echo_listener_ = {};
        throw Exception("Cannot create an event: " + ErrnoText(error));
    }
    // Once echo_ has the echo socket, the listener record is cleared, so neither a later error
    // path nor a later Start closes that socket again.
    if (echo_listener_.fd >= 0) {
        echo_.Start(echo_listener_.fd, echo_listener_.port);
        echo_listener_ = {};
        log_->Line("echo probe on " + options_.bind_address + ":" + std::to_string(echo_.Port()));
    }
    // accepted_ numbers the connections of each run from 1.
    running_ = true;
    accepted_ = 0;
    // port_ is the port actually bound, which differs from port when 0 asked for a free one.
    log_->Line("listening on " + options_.bind_address + ":" + std::to_string(port_));
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

// Opens the data listener and, unless echo_probe is off, an echo listener on port +
// kEchoPortOffset. On success listen_fd_ and port_ are set, and echo_listener_ holds the second
// socket; a failure leaves no socket open.
void RdaServer::Listen(int port) {
    if (!options_.echo_probe) {
        const Listener data = OpenListener(options_.bind_address, port);
        listen_fd_ = data.fd;
        port_ = data.port;
        return;
    }
    if (port > 0) {
        // Checked before opening anything; e.g. with an offset of 10000, port 60000 would need
        // echo port 70000.
        if (port > 65535 - kEchoPortOffset) {
            throw Exception("The echo probe would need port " +
                            std::to_string(port + kEchoPortOffset) +
                            ", beyond 65535: choose a lower port, or turn the probe off with "
                            "--no-echo");
        }
        const Listener data = OpenListener(options_.bind_address, port);
        // If the echo port is taken, the data socket already opened is closed before the error is
        // rethrown.
        try {
            echo_listener_ = OpenListener(options_.bind_address, port + kEchoPortOffset);
        } catch (const Exception& e) {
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
        // A picked port too high for the offset is dropped without trying its echo port.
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
        // Reached when the echo port was taken or out of range; the data socket is closed before
        // the next try.
        close(data.fd);
    }
    throw Exception("Cannot find a free port whose port + " + std::to_string(kEchoPortOffset) +
                    " is free for the echo probe on " + options_.bind_address +
                    " (--no-echo turns the probe off)");
}

// A server that is not running, or has already stopped, returns at once, so the destructor can
// always call this.
void RdaServer::Stop() {
    if (!running_) return;
    const std::uint64_t one = 1;
    // The eventfd stays readable from here on: every poll of every thread sees it.
    [[maybe_unused]] auto written = write(stop_fd_, &one, sizeof one);
    // The acceptor is joined first, so no new connection can be added while Reap(true) takes and
    // joins all the remaining ones.
    if (acceptor_.joinable()) acceptor_.join();
    echo_.Stop();
    Reap(true);
    // The descriptors are closed only after every thread that polls them has ended.
    close(listen_fd_);
    close(stop_fd_);
    listen_fd_ = stop_fd_ = -1;
    running_ = false;
    log_->Line("stopped");
}

// Counts the connections whose Serve has not yet set done; ended ones still waiting in the list
// for Reap are left out.
int RdaServer::ActiveConnections() const {
    std::lock_guard lock(connections_mutex_);
    int active = 0;
    for (const auto& c : connections_) active += c->done ? 0 : 1;
    return active;
}

// With all false, only the connections marked done are taken; with all true every one is, which
// Stop uses after the stop signal has made each Serve end. The joins happen outside the mutex, so
// a thread that is still finishing does not block ActiveConnections.
void RdaServer::Reap(bool all) {
    std::list<std::unique_ptr<Connection>> finished;
    {
        std::lock_guard lock(connections_mutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            if (all || (*it)->done) {
                finished.push_back(std::move(*it));
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& c : finished) {
        if (c->thread.joinable()) c->thread.join();
    }
}

// Runs on the acceptor thread until the stop eventfd is readable; accept4 makes each new socket
// non-blocking and close-on-exec.
void RdaServer::AcceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        // Wakes now and then to join the threads of connections that ended.
        const int ready = poll(fds, 2, 1000);
        // Runs on every wake-up, including the one-second timeouts, so ended threads are joined
        // even when no client connects.
        Reap(false);
        // A stop request wins over a pending connection, which is then never accepted.
        if (fds[1].revents != 0) return;
        // A timeout (0) or a poll error (-1) simply loops again.
        if (ready <= 0 || fds[0].revents == 0) continue;

        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd = accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &length,
                               SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            const int error = errno;
            // These conditions pass: an interrupted call, a client that left between poll and
            // accept, or nothing left to accept.
            if (error == EINTR || error == EAGAIN || error == ECONNABORTED) continue;
            log_->Line("accept failed: " + ErrnoText(error));
            // Out of descriptors: give the connections a moment to end instead of spinning.
            Sleep(std::chrono::milliseconds(100));
            continue;
        }
        const std::string peer_text = PeerText(peer);
        // The limit counts only live connections, so a connection that just ended frees its slot
        // before Reap joins it.
        if (ActiveConnections() >= options_.max_connections) {
            log_->Line("connection from " + peer_text + " refused: " +
                       std::to_string(options_.max_connections) + " connections already served");
            close(fd);
            continue;
        }
        const int on = 1;
        // Turns off Nagle's algorithm so small replies go out at once; a failure here is ignored.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

        auto connection = std::make_unique<Connection>();
        connection->id = ++accepted_;
        connection->fd = fd;
        connection->peer = peer_text;
        // The reference stays valid because the list node keeps the same Connection object until
        // Reap takes it.
        Connection& c = *connection;
        log_->Line("connection " + std::to_string(c.id) + " from " + peer_text);
        // The lock is held until the thread is assigned, so Reap cannot take this entry before
        // c.thread becomes joinable, even if Serve ends at once.
        std::lock_guard lock(connections_mutex_);
        connections_.push_back(std::move(connection));
        try {
            c.thread = std::thread([this, &c] { Serve(c); });
        } catch (const std::system_error& e) {
            log_->Line("connection " + std::to_string(c.id) + " dropped: no thread (" + e.what() +
                       ")");
            close(fd);
            c.done = true;
        }
    }
}

// Waits up to duration on the stop eventfd alone; returns true when the time ran out, and false
// when stop was signalled or poll failed.
bool RdaServer::Sleep(std::chrono::milliseconds duration) {
    pollfd stop = {stop_fd_, POLLIN, 0};
    return poll(&stop, 1, static_cast<int>(duration.count())) == 0;
}

// Sends all size bytes on a non-blocking socket and polls whenever the send buffer is full.
// Returns false on a send error, a buffer that stays full past the idle timeout, a stop signal or
// a closed peer; MSG_NOSIGNAL turns writing to a closed peer into an error instead of SIGPIPE.
bool RdaServer::WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
        if (sent > 0) {
            data += sent;
            size -= static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        // A send that returns 0 falls through to the wait, just like EAGAIN.
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        pollfd fds[2] = {{fd, POLLOUT, 0}, {stop_fd_, POLLIN, 0}};
        const int ready = poll(fds, 2, PollTimeout(options_.idle_timeout));
        // Both a timeout and a poll error end the write, and a stop signal ends it even when there
        // is room to send.
        if (ready <= 0 || fds[1].revents != 0) return false;
        if (fds[0].revents & (POLLERR | POLLHUP)) return false;
    }
    return true;
}

// Runs on the connection's own thread. Each received chunk is fed to the session, and every answer
// it then holds is written before the next read. The loop ends once reason is set, and error only
// picks the wording of the closing log line. done is set last, after the socket is closed.
void RdaServer::Serve(Connection& c) {
    const std::string name = "connection " + std::to_string(c.id);
    std::string reason;
    bool error = false;
    try {
        // Built inside the try, so a failing constructor is logged as an internal error instead of
        // escaping the thread.
        ConnectionSession session(handler_settings_, transforms_, session_settings_,
                                  cookie_sessions_);
        std::string buffer(kReadChunk, '\0');
        // Only the first reply that has bytes counts for cut_reply_after.
        bool first_reply = true;
        while (reason.empty()) {
            pollfd fds[2] = {{c.fd, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
            const int ready = poll(fds, 2, PollTimeout(options_.idle_timeout));
            if (ready < 0) {
                if (errno == EINTR) continue;
                reason = "poll failed: " + ErrnoText(errno);
                error = true;
                break;
            }
            if (fds[1].revents != 0) {
                reason = "server stopping";
                break;
            }
            if (ready == 0) {
                // Given in whole seconds; e.g. 90000 ms gives "idle for 90 s".
                reason = "idle for " + std::to_string(options_.idle_timeout.count() / 1000) + " s";
                break;
            }
            const ssize_t n = recv(c.fd, buffer.data(), buffer.size(), 0);
            if (n < 0) {
                // Even after poll reports the socket readable, a non-blocking recv can find
                // nothing, so the loop just polls again.
                if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
                reason = "receive failed: " + ErrnoText(errno);
                error = true;
                break;
            }
            if (n == 0) {
                // An orderly close counts as an error only when the session holds part of a frame.
                const std::size_t pending = session.PendingBytes();
                if (pending > 0) {
                    reason = "closed by the client inside a frame (" + std::to_string(pending) +
                             " bytes of it arrived)";
                    error = true;
                } else {
                    reason = "closed by the client";
                }
                break;
            }
            session.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
            // One chunk can hold several requests, or no complete one, so answers are taken until
            // the session has none left; a reason that is set stops this at once.
            while (session.HasWork() && reason.empty()) {
                SessionOutput out = session.Answer();
                for (const std::string& line : out.log_lines) log_->Line(name + ": " + line);
                if (!out.bytes.empty()) {
                    if (options_.faults.reply_delay.count() > 0 &&
                        !Sleep(options_.faults.reply_delay)) {
                        reason = "server stopping";
                        break;
                    }
                    std::size_t size = out.bytes.size();
                    // Applies only to the first reply: it is truncated to cut_reply_after bytes,
                    // and the connection closes right after writing it.
                    const bool cut = first_reply && options_.faults.cut_reply_after > 0;
                    if (cut) {
                        size = std::min<std::size_t>(
                            size, static_cast<std::size_t>(options_.faults.cut_reply_after));
                    }
                    first_reply = false;
                    if (!WriteAll(c.fd, out.bytes.data(), size)) {
                        reason = "the reply could not be written (client gone or not reading)";
                        error = true;
                        break;
                    }
                    if (cut) {
                        reason = "reply cut short on purpose";
                        break;
                    }
                }
                // A close reason from the session ends the loop after its bytes have been written,
                // and counts as an error.
                if (!out.close_reason.empty()) {
                    reason = out.close_reason;
                    error = true;
                }
            }
        }
    } catch (const std::exception& e) {
        // Nothing a client sends should get here; if something does, it ends this connection
        // only.
        reason = std::string("internal error: ") + e.what();
        error = true;
    }
    log_->Line(name + (error ? " closed after an error: " : " closed: ") + reason);
    close(c.fd);
    c.done = true;
}

}  // namespace server
