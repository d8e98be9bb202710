/*
 * Wraps a non-blocking IPv4 TCP socket in Qt notifications on the application's event loop.
 * Connect resolves the host, starts a non-blocking connect and watches for writability, with an
 * optional single-shot timer as time limit. OnWritable checks SO_ERROR and either reports an error
 * or enters Connected and watches readability. OnReadable peeks one byte to tell data (OnRead)
 * from peer close (OnDisconnect) and errors (OnError). state_ gates each handler, so notifications
 * arriving after Close are ignored.
 */
#include "platform/async_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>

#include "platform/app_services.h"
#include "platform/socket_errors.h"

namespace platform {

AsyncSocket::AsyncSocket() : alive_(std::make_shared<bool>(true)) {}

AsyncSocket::~AsyncSocket() {
    *alive_ = false;
    // Calls already queued by PostCall see the cleared flag and skip this object.
    Close();
}

void AsyncSocket::PostCall(std::function<void()> call) {
    // Only a weak pointer is captured, so a queued call neither keeps the flag alive nor calls
    // into a destroyed socket; Guarded stops exceptions at the Qt boundary.
    std::weak_ptr<bool> alive = alive_;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [alive, call = std::move(call)] {
            auto still = alive.lock();
            if (still && *still) Guarded(call);
        },
        Qt::QueuedConnection);
}

void AsyncSocket::ResetNotifiers() {
    readNotifier_.reset();
    writeNotifier_.reset();
    // The timer is only stopped, so a later Connect reuses it.
    if (connectTimer_) connectTimer_->stop();
}

void AsyncSocket::Close() {
    ResetNotifiers();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    state_ = State::Closed;
}

void AsyncSocket::Connect(const std::string& host, int port, int timeLimitMs) {
    // Any earlier socket, its notifiers and timer go first, so one object handles one attempt at a
    // time.
    Close();
    // The port goes into 16 bits on the wire: anything outside would silently reach another
    // port than the one the caller (and its log) names.
    if (port < 1 || port > 65535) {
        // Errors found inside Connect are posted, so Connect returns before OnError runs, the same
        // order as a failure found later.
        PostCall([this] { NotifyError(kWsaEAddressNotAvailable); });
        return;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
        if (rc != 0 || !found) {
            // errno is passed along for resolver errors that report through it.
            int code = WinsockCodeFromResolverError(rc, errno);
            PostCall([this, code] { NotifyError(code); });
            return;
        }
        // Only the first IPv4 result is used.
        addr.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        freeaddrinfo(found);
    }

    // Non-blocking so connect returns at once; close-on-exec keeps the descriptor out of child
    // processes.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        int code = WinsockCodeFromErrno(errno);
        PostCall([this, code] { NotifyError(code); });
        return;
    }
    // TCP_NODELAY sends small writes without delay; a failure to set it is ignored.
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    state_ = State::Connecting;
    int rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // EINPROGRESS is the normal answer of a non-blocking connect.
    if (rc != 0 && errno != EINPROGRESS) {
        int code = WinsockCodeFromErrno(errno);
        Close();
        PostCall([this, code] { NotifyError(code); });
        return;
    }
    // Completion (also an immediate one) is seen as writability, like every other outcome.
    writeNotifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
    QObject::connect(writeNotifier_.get(), &QSocketNotifier::activated,
                     [this] { Guarded([this] { OnWritable(); }); });
    if (timeLimitMs > 0) {
        if (!connectTimer_) {
            connectTimer_ = std::make_unique<QTimer>();
            connectTimer_->setSingleShot(true);
            connectTimer_->setTimerType(Qt::PreciseTimer);
            QObject::connect(connectTimer_.get(), &QTimer::timeout,
                             [this] { Guarded([this] { OnConnectTimeUp(); }); });
        }
        // Without a positive limit no timer runs and the attempt waits for the connect itself to
        // end.
        connectTimer_->start(timeLimitMs);
    }
}

void AsyncSocket::OnConnectTimeUp() {
    // A connection that completed or failed first makes this a no-op.
    if (state_ != State::Connecting) return;
    Close();
    NotifyError(WinsockCodeFromErrno(ETIMEDOUT));
}

void AsyncSocket::OnWritable() {
    if (state_ != State::Connecting) return;
    // A connected socket stays writable, so the notifier is dropped at once or it would keep
    // firing.
    writeNotifier_.reset();
    int error = 0;
    socklen_t len = sizeof error;
    // SO_ERROR holds the outcome of the non-blocking connect.
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
    if (error != 0) {
        Close();
        NotifyError(WinsockCodeFromErrno(error));
        return;
    }
    state_ = State::Connected;
    readNotifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(readNotifier_.get(), &QSocketNotifier::activated,
                     [this] { Guarded([this] { OnReadable(); }); });
    // OnConnect runs last, after reading is armed, so its handler can already send and receive.
    if (OnConnect) OnConnect();
}

void AsyncSocket::OnReadable() {
    if (state_ != State::Connected) return;
    char probe;
    // Peeking leaves the byte for Receive in the OnRead handler.
    long n = ::recv(fd_, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) {
        if (OnRead) OnRead();
        return;
    }
    if (n == 0) {
        Close();
        NotifyDisconnect();
        return;
    }
    // These errors mean nothing is available yet; the next notification tries again.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
    // A failed connection is reported as an error only, as the platform does; the owner
    // decides whether that also counts as a disconnect.
    int code = WinsockCodeFromErrno(errno);
    Close();
    NotifyError(code);
}

long AsyncSocket::Receive(char* buffer, std::size_t size) {
    // Not connected gives -1; a zero size gives 0.
    if (state_ != State::Connected || size == 0) return state_ == State::Connected ? 0 : -1;
    long n = ::recv(fd_, buffer, size, MSG_DONTWAIT);
    if (n > 0) return n;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    // Peer closed or failed: the readable notification reports it.
    return n == 0 ? 0 : -1;
}

long AsyncSocket::Send(const char* data, std::size_t size) {
    if (state_ != State::Connected) return 0;
    long n = ::send(fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return n;
    // Here -1 means the send buffer is full and the caller may retry, for example after
    // WaitWritable.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return -1;
    int code = WinsockCodeFromErrno(errno);
    // The failure is reported later through the event loop, and skipped if the socket was closed
    // meanwhile; the caller sees 0 bytes sent.
    PostCall([this, code] {
        if (state_ == State::Closed) return;
        Close();
        NotifyError(code);
    });
    return 0;
}

void AsyncSocket::Disconnect() {
    // Only an established connection reports its end; an attempt still under way just stops.
    bool wasConnected = state_ == State::Connected;
    // shutdown before close sends the peer an orderly end of both directions.
    if (wasConnected) ::shutdown(fd_, SHUT_RDWR);
    Close();
    if (wasConnected) PostCall([this] { NotifyDisconnect(); });
}

bool AsyncSocket::WaitWritable(int maxMs) {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLOUT, 0};
    // True when poll reports any event within maxMs, which includes error and hang-up states as
    // well as room to write.
    return ::poll(&p, 1, maxMs) > 0;
}

void AsyncSocket::NotifyError(int code) {
    int handled = code;
    if (OnError) OnError(handled);
}

void AsyncSocket::NotifyDisconnect() {
    if (OnDisconnect) OnDisconnect();
}

}  // namespace platform
