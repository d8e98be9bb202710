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

#include "dataserver/fault_replies.h"
#include "dataserver/pg_connection.h"
#include "dataserver/pg_demo_database.h"
#include "dataserver/pg_pool.h"
#include "dataserver/reply_frames.h"
#include "dataserver/select_runner.h"
#include "serverbase/tls_channel.h"
#include "serverbase/tls_sniff.h"

namespace server {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

std::string ErrnoText(int error) {
    return std::strerror(error);
}

std::string PeerText(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

using Clock = std::chrono::steady_clock;

int PollTimeout(std::chrono::milliseconds limit) {
    return limit.count() > 0 ? static_cast<int>(limit.count()) : -1;
}

// Milliseconds until `when`, rounded up so that a wait never ends just before it.
int MsUntil(Clock::time_point when) {
    const auto left = when - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

std::string DurationText(std::chrono::milliseconds d) {
    if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
    return std::to_string(d.count()) + " ms";
}

// The silences a connection is allowed (0: no limit): before its first request, counted from
// its acceptance, and between requests, counted from the last request or reply.
struct SilenceLimits {
    std::chrono::milliseconds first_message;
    std::chrono::milliseconds idle;
    Clock::time_point accepted_at;

    // How long the next wait for bytes may last (-1: no limit).
    int WaitMs(bool first, Clock::time_point last_activity) const {
        int wait = -1;
        if (first && first_message.count() > 0) wait = MsUntil(accepted_at + first_message);
        if (idle.count() > 0) {
            const int idle_wait = MsUntil(last_activity + idle);
            wait = wait < 0 ? idle_wait : std::min(wait, idle_wait);
        }
        return wait;
    }
    // Why the connection ends after a wait that brought nothing; empty: wait again.
    std::string Passed(bool first, Clock::time_point last_activity) const {
        const Clock::time_point now = Clock::now();
        if (first && first_message.count() > 0 && now >= accepted_at + first_message) {
            return "no request within " + DurationText(first_message) + " of connecting";
        }
        if (idle.count() > 0 && now >= last_activity + idle) {
            return "idle for " + DurationText(idle);
        }
        return {};
    }
};

// A server exception for refused connections, beside the request tokens the handler uses.
constexpr int kConnectionRefusedCode = 503;
// The one for a clear client of a server that takes TLS only: the client must change its
// settings, not try again later.
constexpr int kTlsRequiredCode = 426;
constexpr char kTlsRequiredText[] =
    "This server accepts only TLS connections: turn on TLS in the connection settings";

constexpr char kServerStopping[] = "server stopping";

// How a connection on a port with TLS opened.
enum class Opening { kClear, kTls, kEnded };
struct OpeningOutcome {
    Opening opening = Opening::kClear;
    std::string reason;  // kEnded: why
    bool error = false;
};

// Sets SO_RCVLOWAT while the first bytes are awaited, and puts it back to 1 afterwards.
class LowWater {
  public:
    explicit LowWater(int fd) : fd_(fd) {}
    ~LowWater() {
        if (raised_) Set(1);
    }
    LowWater(const LowWater&) = delete;
    LowWater& operator=(const LowWater&) = delete;
    void Raise(int bytes) {
        if (!raised_) raised_ = Set(bytes);
    }

  private:
    bool Set(int bytes) {
        return setsockopt(fd_, SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes) == 0;
    }
    int fd_;
    bool raised_ = false;
};

// Peeks at the first bytes (leaving them for whoever reads next) until they tell a TLS
// handshake from the clear protocol (tls_sniff.h), within the time a first request may take.
OpeningOutcome SniffOpening(int fd, int stop_fd, const SilenceLimits& silence) {
    char peeked[kTlsSniffBytes];
    // Once a ClientHello may be coming, the socket wakes the wait only when the deciding bytes
    // are all there (or the peer closes), not once for every segment; without it, bytes that
    // sit unread would wake every poll at once. Either kind of client sends at least that many.
    LowWater low_water(fd);
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN | POLLRDHUP, 0}, {stop_fd, POLLIN, 0}};
        const int ready = poll(fds, 2, silence.WaitMs(true, silence.accepted_at));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return {Opening::kEnded, "poll failed: " + ErrnoText(errno), true};
        }
        if (fds[1].revents != 0) return {Opening::kEnded, kServerStopping, false};
        if (ready == 0) {
            std::string passed = silence.Passed(true, silence.accepted_at);
            if (!passed.empty()) return {Opening::kEnded, std::move(passed), false};
            continue;
        }
        const ssize_t n = recv(fd, peeked, sizeof peeked, MSG_PEEK);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return {Opening::kEnded, "receive failed: " + ErrnoText(errno), true};
        }
        if (n == 0) return {Opening::kEnded, "closed by the client", false};
        switch (ClassifyFirstBytes(std::string_view(peeked, static_cast<std::size_t>(n)))) {
            case FirstBytes::kTls:
                return {Opening::kTls, {}, false};
            case FirstBytes::kClear:
                return {Opening::kClear, {}, false};
            case FirstBytes::kNeedMore:
                break;
        }
        // Fewer bytes than decide, and no more coming: what there is goes to the clear reading,
        // which reports the frame cut short.
        if (fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) return {Opening::kClear, {}, false};
        low_water.Raise(static_cast<int>(kTlsSniffBytes));
    }
}

// The handshake may take what is left of the time a first request may take.
// Why a connection its client closed ended: an error when a frame was cut short.
WriteOutcome ClosedByClient(std::size_t pendingBytes) {
    if (pendingBytes == 0) return {"closed by the client", false};
    return {"closed by the client inside a frame (" + std::to_string(pendingBytes) +
                " bytes of it arrived)",
            true};
}

std::optional<Clock::time_point> HandshakeDeadline(const SilenceLimits& silence) {
    std::optional<Clock::time_point> deadline;
    for (const std::chrono::milliseconds limit : {silence.first_message, silence.idle}) {
        if (limit.count() <= 0) continue;
        const Clock::time_point end = silence.accepted_at + limit;
        deadline = deadline ? std::min(*deadline, end) : end;
    }
    return deadline;
}

}  // namespace

// What a connection's bytes move through: the socket itself, or TLS over it once the handshake
// is done. Every step is non-blocking; the server's loops do the waiting.
class ConnectionCarrier {
  public:
    explicit ConnectionCarrier(int fd) : fd_(fd) {}

    int Fd() const { return fd_; }
    void StartTls(std::unique_ptr<TlsChannel> tls) { tls_ = std::move(tls); }
    TlsChannel* Tls() { return tls_.get(); }

    bool Buffered() const { return tls_ && tls_->Buffered(); }

    ChannelStep Read(char* buffer, std::size_t size) {
        if (tls_) {
            ChannelStep step = tls_->Read(buffer, size);
            if (step.kind == ChannelStep::Kind::kFailed) step.failure = "TLS: " + step.failure;
            return step;
        }
        const ssize_t n = recv(fd_, buffer, size, 0);
        if (n > 0) return {ChannelStep::Kind::kDone, static_cast<std::size_t>(n), 0, {}};
        if (n == 0) return {ChannelStep::Kind::kClosed, 0, 0, {}};
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
            return {ChannelStep::Kind::kWait, 0, POLLIN, {}};
        }
        return {ChannelStep::Kind::kFailed, 0, 0, ErrnoText(errno)};
    }

    ChannelStep Write(const char* data, std::size_t size) {
        if (tls_) {
            ChannelStep step = tls_->Write(data, size);
            if (step.kind == ChannelStep::Kind::kFailed) step.failure = "TLS: " + step.failure;
            return step;
        }
        for (;;) {
            const ssize_t sent = send(fd_, data, size, MSG_NOSIGNAL);
            if (sent > 0) return {ChannelStep::Kind::kDone, static_cast<std::size_t>(sent), 0, {}};
            if (sent < 0 && errno == EINTR) continue;
            if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                return {ChannelStep::Kind::kFailed, 0, 0, ErrnoText(errno)};
            }
            return {ChannelStep::Kind::kWait, 0, POLLOUT, {}};
        }
    }

    void Shutdown() {
        if (tls_) tls_->Shutdown();
    }

  private:
    int fd_;
    std::unique_ptr<TlsChannel> tls_;
};

RdaServer::RdaServer(std::shared_ptr<ServerLog> log)
    : log_(log ? std::move(log) : std::make_shared<ServerLog>()), echo_(log_) {}

RdaServer::~RdaServer() {
    Stop();
}

void RdaServer::PrepareDatabase(const ServerOptions& options) {
    queries_.reset();
    if (IsPostgresUri(options.database_path)) return PreparePostgres(options);
    namespace fs = std::filesystem;
    const fs::path path(options.database_path);
    std::error_code ec;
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
    if (options.port > 0) demo.port = options.port;
    demo.directory_rows = options.directory_rows;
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
    if (running_) throw Exception("The server is already running");
    options_ = options;
    options_.port = port;
    transforms_ = options_.MakeTransforms();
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
    settings->max_rows_text = RowsTextLimit(options_.max_reply_bytes);
    handler_settings_ = settings;
    cookie_sessions_ = std::make_shared<CookieSessions>();
    session_settings_ = SessionSettings{};
    session_settings_.cookies = options_.cookies;
    session_settings_.max_frame_bytes = options_.max_frame_bytes;
    pool_ = std::make_shared<RequestBufferPool>(
        static_cast<std::size_t>(std::max<std::int64_t>(options_.max_pending_bytes, 0)));
    session_settings_.pool = pool_;
    session_settings_.max_reply_bytes = options_.max_reply_bytes;
    session_settings_.verbose = options_.verbose;

    Listen(port);
    stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop_fd_ < 0) {
        const int error = errno;
        close(listen_fd_);
        listen_fd_ = -1;
        if (echo_listener_.fd >= 0) close(echo_listener_.fd);
        echo_listener_ = {};
        throw Exception("Cannot create an event: " + ErrnoText(error));
    }
    if (echo_listener_.fd >= 0) {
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
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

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
        if (fds[1].revents != 0) return;
        if (ready <= 0 || fds[0].revents == 0) continue;

        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd = accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &length,
                               SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            const int error = errno;
            if (error == EINTR || error == EAGAIN || error == ECONNABORTED) continue;
            log_->Line(LogLevel::kError, "accept failed: " + ErrnoText(error));
            // Out of descriptors: give the connections a moment to end instead of spinning.
            Sleep(std::chrono::milliseconds(100));
            continue;
        }
        const std::string peer_text = PeerText(peer);
        char address[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
        const std::string refusal = connections_.RefusalFor(address, options_.max_connections,
                                                            options_.max_connections_per_peer);
        if (!refusal.empty()) {
            log_->Line(LogLevel::kWarning, "connection from " + peer_text + " refused: " + refusal);
            connections_.CountRefused();
            Refuse(fd, refusal);
            continue;
        }
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

        auto connection = std::make_unique<Connection>();
        connection->id = connections_.NextId();
        connection->fd = fd;
        connection->peer = peer_text;
        connection->peer_address = address;
        const std::string name = "connection " + std::to_string(connection->id);
        log_->Line(name + " from " + peer_text);
        const std::string failed =
            connections_.Start(std::move(connection), [this](Connection& c) { Serve(c); });
        if (!failed.empty()) {
            log_->Line(LogLevel::kError, name + " dropped: no thread (" + failed + ")");
            close(fd);
        }
    }
}

bool RdaServer::Sleep(std::chrono::milliseconds duration) {
    pollfd stop = {stop_fd_, POLLIN, 0};
    return poll(&stop, 1, static_cast<int>(duration.count())) == 0;
}

void RdaServer::Refuse(int fd, const std::string& why) {
    SendRefusal(fd, kConnectionRefusedCode,
                "The server refused the connection: " + why + "; try again later");
    close(fd);
}

void RdaServer::SendRefusal(int fd, int code, const std::string& text) {
    try {
        TRdaTransforms transforms = transforms_;
        transforms.AddCookie = options_.cookies == CookieMode::kOn;
        std::string frame;
        AppendReplyFrame(ServerReply(ServerExceptionReply(0, code, text)), transforms, frame);
        // Whatever the client sent already is read first: closing a socket with unread bytes
        // resets the connection, and the client might lose the reason.
        char sink[4096];
        while (recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
        [[maybe_unused]] auto sent =
            send(fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        shutdown(fd, SHUT_WR);
    } catch (const std::exception&) {
        // The reason is only a courtesy; the connection is closed all the same.
    }
}

std::string RdaServer::WriteAll(ConnectionCarrier& carrier, const char* data, std::size_t size) {
    while (size > 0) {
        const ChannelStep step = carrier.Write(data, size);
        if (step.kind == ChannelStep::Kind::kDone) {
            data += step.bytes;
            size -= step.bytes;
            continue;
        }
        if (step.kind != ChannelStep::Kind::kWait) {
            return "the reply could not be written: " + step.failure;
        }
        // The time-out counts from the last byte the client took, so a slow but live reader
        // gets its whole reply.
        pollfd fds[2] = {{carrier.Fd(), step.events, 0}, {stop_fd_, POLLIN, 0}};
        const int ready = poll(fds, 2, PollTimeout(options_.write_timeout));
        if (ready < 0 && errno == EINTR) continue;
        if (fds[1].revents != 0) return kServerStopping;
        if (ready == 0) {
            return "the client took no byte of the reply for " +
                   DurationText(options_.write_timeout);
        }
        if (ready < 0) return "poll failed: " + ErrnoText(errno);
        if (fds[0].revents & (POLLERR | POLLHUP)) return "the client is gone";
    }
    return {};
}

ReplyWriter RdaServer::SocketWriter(ConnectionCarrier& carrier) {
    return [this, &carrier](std::string_view frames) -> WriteOutcome {
        std::string failed = WriteAll(carrier, frames.data(), frames.size());
        const bool error = !failed.empty() && failed != kServerStopping;
        return {std::move(failed), error};
    };
}

WriteOutcome RdaServer::AnswerWaiting(ConnectionSession& session, const ReplyWriter& write,
                                      const std::string& name) {
    while (session.HasWork()) {
        SessionOutput out = session.Answer();
        for (const std::string& line : out.log_lines) log_->Line(name + ": " + line);
        if (!out.bytes.empty()) {
            WriteOutcome written = write(out.bytes.View());
            if (written.Closes()) return written;
        }
        if (!out.close_reason.empty()) return {out.close_reason, true};
    }
    return {};
}

WriteOutcome RdaServer::OpenConnection(Connection& c, ConnectionCarrier& carrier,
                                       const std::string& name,
                                       std::chrono::steady_clock::time_point accepted_at) {
    // Without TLS nothing is peeked at: the first bytes go straight to the session.
    if (!tls_) return {};
    const SilenceLimits silence{options_.first_message_timeout, options_.idle_timeout, accepted_at};
    const OpeningOutcome opening = SniffOpening(c.fd, stop_fd_, silence);
    if (opening.opening == Opening::kTls) {
        carrier.StartTls(std::make_unique<TlsChannel>(tls_->Current(), c.fd));
        const std::string failed = carrier.Tls()->Handshake(stop_fd_, HandshakeDeadline(silence));
        if (failed == kServerStopping) return {failed, false};
        if (!failed.empty()) return {"TLS handshake failed: " + failed, true};
        log_->Line(name + ": TLS " + carrier.Tls()->Protocol() + " (" + carrier.Tls()->Cipher() +
                   ")");
        return {};
    }
    if (opening.opening == Opening::kClear && options_.tls_required) {
        SendRefusal(c.fd, kTlsRequiredCode, kTlsRequiredText);
        return {"refused: a client in the clear, and this server accepts only TLS", false};
    }
    return {opening.reason, opening.error};
}

void RdaServer::Serve(Connection& c) {
    const std::string name = "connection " + std::to_string(c.id);
    std::string reason;
    bool error = false;
    ConnectionCarrier carrier(c.fd);
    try {
        const Clock::time_point accepted_at = Clock::now();
        const SilenceLimits silence{options_.first_message_timeout, options_.idle_timeout,
                                    accepted_at};
        const WriteOutcome opened = OpenConnection(c, carrier, name, accepted_at);
        reason = opened.close_reason;
        error = opened.error;
        ConnectionSession session(handler_settings_, transforms_, session_settings_,
                                  cookie_sessions_);
        std::string buffer(kReadChunk, '\0');
        // The fault switches, when any is on, sit in front of the connection here and nowhere
        // else.
        const ReplyWriter write =
            WithFaults(options_.faults, SocketWriter(carrier),
                       [this](std::chrono::milliseconds duration) { return Sleep(duration); });
        // The last whole request received or reply written: what the idle time counts from.
        Clock::time_point last_activity = accepted_at;
        // What the socket must become ready for before the next read: TLS may need to write.
        short wanted = POLLIN;
        while (reason.empty()) {
            const bool first = session.RequestsReceived() == 0;
            // Bytes TLS has decrypted already are not in the socket: no wait for them.
            if (!carrier.Buffered()) {
                pollfd fds[2] = {{c.fd, wanted, 0}, {stop_fd_, POLLIN, 0}};
                const int ready = poll(fds, 2, silence.WaitMs(first, last_activity));
                if (ready < 0) {
                    if (errno == EINTR) continue;
                    reason = "poll failed: " + ErrnoText(errno);
                    error = true;
                    break;
                }
                if (fds[1].revents != 0) {
                    reason = kServerStopping;
                    break;
                }
                if (ready == 0) {
                    reason = silence.Passed(first, last_activity);
                    continue;
                }
            }
            const ChannelStep got = carrier.Read(buffer.data(), buffer.size());
            if (got.kind == ChannelStep::Kind::kWait) {
                wanted = got.events;
                continue;
            }
            wanted = POLLIN;
            if (got.kind == ChannelStep::Kind::kFailed) {
                reason = "receive failed: " + got.failure;
                error = true;
                break;
            }
            if (got.kind == ChannelStep::Kind::kClosed) {
                const WriteOutcome closed = ClosedByClient(session.PendingBytes());
                reason = closed.close_reason;
                error = closed.error;
                break;
            }
            const std::int64_t requests_before = session.RequestsReceived();
            session.Feed(std::string_view(buffer.data(), got.bytes));
            const WriteOutcome answered = AnswerWaiting(session, write, name);
            reason = answered.close_reason;
            error = answered.error;
            if (session.RequestsReceived() != requests_before) last_activity = Clock::now();
        }
    } catch (const std::exception& e) {
        // Nothing a client sends should get here; if something does, it ends this connection
        // only.
        reason = std::string("internal error: ") + e.what();
        error = true;
    }
    EndConnection(c, carrier, name, {reason, error});
}

void RdaServer::EndConnection(Connection& c, ConnectionCarrier& carrier, const std::string& name,
                              const WriteOutcome& end) {
    if (end.error) {
        log_->Line(LogLevel::kWarning, name + " closed after an error: " + end.close_reason);
    } else {
        log_->Line(name + " closed: " + end.close_reason);
        carrier.Shutdown();
    }
    close(c.fd);
    c.done = true;
}

}  // namespace server
