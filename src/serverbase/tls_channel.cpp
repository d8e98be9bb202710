#include "serverbase/tls_channel.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "platform/exception.h"
#include "serverbase/tls_server_context.h"

namespace server {
namespace {

int ClampToInt(std::size_t size) {
    return size > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
}

// Milliseconds until `when` for poll, rounded up so that a wait never ends just before it.
int MsUntil(std::optional<TlsChannel::Clock::time_point> when) {
    if (!when) return -1;
    const auto left = *when - TlsChannel::Clock::now();
    if (left <= TlsChannel::Clock::duration::zero()) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// OpenSSL's own socket BIO writes with write(), which raises SIGPIPE on a socket whose peer is
// gone; a server embedded in another program cannot count on that signal being ignored. This
// one moves the bytes with send(MSG_NOSIGNAL) and recv, and is otherwise a plain socket.
int SocketOf(BIO* bio) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
}

bool Retryable(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

int SocketWrite(BIO* bio, const char* data, int size) {
    BIO_clear_retry_flags(bio);
    const ssize_t sent = send(SocketOf(bio), data, static_cast<std::size_t>(size), MSG_NOSIGNAL);
    if (sent < 0 && Retryable(errno)) BIO_set_retry_write(bio);
    return static_cast<int>(sent);
}

int SocketRead(BIO* bio, char* data, int size) {
    BIO_clear_retry_flags(bio);
    const ssize_t got = recv(SocketOf(bio), data, static_cast<std::size_t>(size), 0);
    if (got < 0 && Retryable(errno)) BIO_set_retry_read(bio);
    return static_cast<int>(got);
}

long SocketControl(BIO*, int command, long, void*) {
    // Nothing is buffered here, so a flush is done at once; nothing else is supported.
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int SocketCreate(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

const BIO_METHOD* NoSignalSocket() {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* m =
            BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR,
                         "socket without SIGPIPE");
        if (m) {
            BIO_meth_set_write(m, SocketWrite);
            BIO_meth_set_read(m, SocketRead);
            BIO_meth_set_ctrl(m, SocketControl);
            BIO_meth_set_create(m, SocketCreate);
        }
        return m;
    }();
    return method;
}

}  // namespace

TlsChannel::TlsChannel(std::shared_ptr<SSL_CTX> context, int fd)
    : context_(std::move(context)), fd_(fd) {
    ERR_clear_error();
    ssl_ = SSL_new(context_.get());
    BIO* socket = NoSignalSocket() ? BIO_new(NoSignalSocket()) : nullptr;
    if (!ssl_ || !socket) {
        const std::string why = TakeTlsErrors();
        BIO_free(socket);
        SSL_free(ssl_);
        throw Exception("Cannot start TLS on the connection: " + why);
    }
    BIO_set_data(socket, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
    // One BIO both ways: the SSL takes over its one reference.
    SSL_set_bio(ssl_, socket, socket);
    SSL_set_accept_state(ssl_);
}

TlsChannel::~TlsChannel() {
    SSL_free(ssl_);
}

ChannelStep TlsChannel::Failure(int result, const char* what) {
    const int error = SSL_get_error(ssl_, result);
    ChannelStep step;
    switch (error) {
        case SSL_ERROR_WANT_READ:
            step.kind = ChannelStep::Kind::kWait;
            step.events = POLLIN;
            return step;
        case SSL_ERROR_WANT_WRITE:
            step.kind = ChannelStep::Kind::kWait;
            step.events = POLLOUT;
            return step;
        case SSL_ERROR_ZERO_RETURN:
            step.kind = ChannelStep::Kind::kClosed;
            return step;
        case SSL_ERROR_SYSCALL: {
            const int saved = errno;
            std::string queued = TakeTlsErrors("");
            if (queued.empty() && (saved == EINTR || saved == EAGAIN || saved == EWOULDBLOCK)) {
                step.kind = ChannelStep::Kind::kWait;
                step.events = POLLIN | POLLOUT;
                return step;
            }
            // The client closed its connection without a close_notify, as most clients of a
            // framed protocol do: an end like any other. Whether it cut a frame short is for
            // the session to judge, as on a connection in the clear.
            if (queued.empty() && saved == 0) {
                step.kind = ChannelStep::Kind::kClosed;
                return step;
            }
            failed_ = true;
            step.kind = ChannelStep::Kind::kFailed;
            step.failure = !queued.empty() ? queued
                           : saved != 0    ? std::string(std::strerror(saved))
                                           : std::string("the connection ended");
            return step;
        }
        default:
            failed_ = true;
            step.kind = ChannelStep::Kind::kFailed;
            step.failure = std::string(what) + ": " + TakeTlsErrors();
            return step;
    }
}

std::string TlsChannel::Handshake(int stop_fd, std::optional<Clock::time_point> deadline) {
    for (;;) {
        ERR_clear_error();
        const int result = SSL_do_handshake(ssl_);
        if (result == 1) return {};
        const ChannelStep step = Failure(result, "TLS error");
        if (step.kind == ChannelStep::Kind::kClosed) {
            return "the client closed the connection during the handshake";
        }
        if (step.kind == ChannelStep::Kind::kFailed) {
            if (step.failure == "the connection ended") {
                return "the client closed the connection during the handshake";
            }
            return step.failure;
        }
        pollfd fds[2] = {{fd_, step.events, 0}, {stop_fd, POLLIN, 0}};
        const int ready = poll(fds, 2, MsUntil(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return std::string("poll failed: ") + std::strerror(errno);
        if (fds[1].revents != 0) return "server stopping";
        if (ready == 0) return "the handshake did not finish in time";
    }
}

std::string TlsChannel::Protocol() const {
    return SSL_get_version(ssl_);
}

std::string TlsChannel::Cipher() const {
    const char* name = SSL_get_cipher_name(ssl_);
    return name ? name : "";
}

bool TlsChannel::Buffered() const {
    // Read-ahead stays off, so OpenSSL takes no more from the socket than the record it
    // decrypts: whatever is not here yet still wakes the caller's poll. (SSL_has_pending would
    // also count a record half arrived, and a caller that skipped its wait for it would spin.)
    return SSL_pending(ssl_) > 0;
}

ChannelStep TlsChannel::Read(char* buffer, std::size_t size) {
    if (failed_) return {ChannelStep::Kind::kFailed, 0, 0, "the TLS connection failed before"};
    ERR_clear_error();
    const int result = SSL_read(ssl_, buffer, ClampToInt(size));
    if (result > 0) return {ChannelStep::Kind::kDone, static_cast<std::size_t>(result), 0, {}};
    return Failure(result, "TLS error");
}

ChannelStep TlsChannel::Write(const char* data, std::size_t size) {
    if (failed_) return {ChannelStep::Kind::kFailed, 0, 0, "the TLS connection failed before"};
    ERR_clear_error();
    const int result = SSL_write(ssl_, data, ClampToInt(size));
    if (result > 0) return {ChannelStep::Kind::kDone, static_cast<std::size_t>(result), 0, {}};
    ChannelStep step = Failure(result, "TLS error");
    // A peer that closed with close_notify cannot take the rest of a reply.
    if (step.kind == ChannelStep::Kind::kClosed) {
        step.kind = ChannelStep::Kind::kFailed;
        step.failure = "the client closed the connection";
    }
    return step;
}

void TlsChannel::Shutdown() {
    if (failed_ || !SSL_is_init_finished(ssl_)) return;
    ERR_clear_error();
    SSL_shutdown(ssl_);
    ERR_clear_error();
}

}  // namespace server
