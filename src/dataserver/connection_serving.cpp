#include "dataserver/connection_serving.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "dataserver/fault_replies.h"
#include "dataserver/reply_frames.h"
#include "dataserver/server_reply.h"
#include "serverbase/tls_channel.h"
#include "serverbase/tls_sniff.h"

namespace server {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

std::string ErrnoText(int error) {
    return std::strerror(error);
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

ConnectionServing::ConnectionServing(std::shared_ptr<ServerLog> log, ServerOptions options,
                                     std::shared_ptr<const HandlerSettings> handler_settings,
                                     SessionSettings session_settings, TRdaTransforms transforms,
                                     std::shared_ptr<TlsServerContext> tls, int stop_fd)
    : log_(std::move(log)),
      options_(std::move(options)),
      handler_settings_(std::move(handler_settings)),
      session_settings_(std::move(session_settings)),
      transforms_(std::move(transforms)),
      tls_(std::move(tls)),
      stop_fd_(stop_fd) {}

bool ConnectionServing::Sleep(std::chrono::milliseconds duration) {
    pollfd stop = {stop_fd_, POLLIN, 0};
    return poll(&stop, 1, static_cast<int>(duration.count())) == 0;
}

void ConnectionServing::Refuse(int fd, const std::string& why) {
    SendRefusal(fd, kConnectionRefusedCode,
                "The server refused the connection: " + why + "; try again later");
    close(fd);
}

void ConnectionServing::SendRefusal(int fd, int code, const std::string& text) {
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

std::string ConnectionServing::WriteAll(ConnectionCarrier& carrier, const char* data,
                                        std::size_t size) {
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

ReplyWriter ConnectionServing::SocketWriter(ConnectionCarrier& carrier) {
    return [this, &carrier](std::string_view frames) -> WriteOutcome {
        std::string failed = WriteAll(carrier, frames.data(), frames.size());
        const bool error = !failed.empty() && failed != kServerStopping;
        return {std::move(failed), error};
    };
}

WriteOutcome ConnectionServing::AnswerWaiting(ConnectionSession& session, const ReplyWriter& write,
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

WriteOutcome ConnectionServing::OpenConnection(Connection& c, ConnectionCarrier& carrier,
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

void ConnectionServing::Serve(Connection& c) {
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

void ConnectionServing::EndConnection(Connection& c, ConnectionCarrier& carrier,
                                      const std::string& name, const WriteOutcome& end) {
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
