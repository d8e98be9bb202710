/*
 * Keeps one nonblocking TCP connection to a data server and offers it as blocking calls bound by a
 * deadline. Connect resolves the address, starts a nonblocking connect and waits for it, then
 * creates a fresh assembler. Send loops until every byte is written, and ReadFrame hands out
 * frames already assembled before reading more. Any failure closes the socket, and Close also
 * drops the assembler and the broken flag, so the same link can connect again. Every wait goes
 * through WaitFor, which measures the time left on the steady clock.
 */
#include "gateway/gateway_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dataclient/frame.h"

namespace server {

namespace {

int MsUntil(GatewayLink::Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - GatewayLink::Clock::now());
    // A deadline already past, or less than a millisecond away, gives 0, so poll only reports what
    // is ready at once.
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for events on fd until the deadline; false on time-out.
bool WaitFor(int fd, short events, GatewayLink::Clock::time_point deadline, short* revents) {
    for (;;) {
        pollfd p{fd, events, 0};
        // The time left is measured again after each interrupted poll, so a signal never extends
        // the deadline.
        const int rc = ::poll(&p, 1, MsUntil(deadline));
        if (rc > 0) {
            *revents = p.revents;
            return true;
        }
        if (rc == 0) return false;
        // Any other poll failure is reported as POLLERR with true, so callers treat it as a broken
        // connection, not a time-out.
        if (errno != EINTR) {
            *revents = POLLERR;
            return true;
        }
    }
}

}  // namespace

GatewayLink::~GatewayLink() {
    Close();
}

void GatewayLink::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // ReadFrame checks fd_ before touching the assembler, so a closed link with no assembler is
    // never dereferenced.
    assembler_.reset();
    broken_ = false;
}

std::string GatewayLink::Connect(const std::string& address, int port, Clock::time_point deadline) {
    // Connecting again discards the old connection and every frame still buffered from it.
    Close();
    address_ = address;
    port_ = port;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<std::uint16_t>(port));
    // A literal IPv4 address is used as is; only other names go to getaddrinfo, whose first IPv4
    // result is taken.
    if (::inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const int rc = ::getaddrinfo(address.c_str(), nullptr, &hints, &found);
        if (rc != 0 || !found) return std::string("name not resolved (") + gai_strerror(rc) + ")";
        target.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        ::freeaddrinfo(found);
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::strerror(errno);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // On a nonblocking socket EINPROGRESS is the normal answer; the result of the connect is known
    // only after the wait below.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0 &&
        errno != EINPROGRESS) {
        const std::string reason = std::strerror(errno);
        ::close(fd);
        return reason;
    }
    short revents = 0;
    // Writability signals that the connect finished, successfully or not; SO_ERROR below tells
    // which.
    if (!WaitFor(fd, POLLOUT, deadline, &revents)) {
        ::close(fd);
        return "timed out";
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error != 0) {
        ::close(fd);
        return std::strerror(error);
    }
    fd_ = fd;
    // Each connection gets its own assembler, so no partial frame carries over from an earlier
    // one.
    assembler_ = std::make_unique<TRdaMessageStack>();
    return {};
}

bool GatewayLink::Send(std::string_view bytes, Clock::time_point deadline) {
    // Empty bytes on an open connection send nothing and report success.
    while (fd_ >= 0 && !bytes.empty()) {
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        short revents = 0;
        // Only a full send buffer is waited out; a send returning 0, another error, or an error or
        // hang-up on the socket closes the connection.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
            WaitFor(fd_, POLLOUT, deadline, &revents) && !(revents & (POLLERR | POLLHUP))) {
            continue;
        }
        Close();
        return false;
    }
    // False when the loop ended because the connection was closed before all bytes went out.
    return fd_ >= 0;
}

GatewayLink::Read GatewayLink::ReadFrame(std::string& frame, Clock::time_point deadline) {
    for (;;) {
        if (fd_ < 0) return Read::kClosed;
        // Frames already assembled are handed out before broken_ is checked, so the frames in
        // front of a damaged length still reach the caller.
        if (assembler_->HasMessage()) {
            // The assembler hands out bodies; the gateway passes frames on as they came.
            frame = rda::FrameOutgoing(assembler_->TakeMessage());
            return Read::kFrame;
        }
        if (broken_) {
            Close();
            return Read::kClosed;
        }
        char buffer[65536];
        // MSG_DONTWAIT reads only what has arrived; when nothing has, the EAGAIN path below waits
        // with poll.
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            try {
                assembler_->Append(std::string_view(buffer, static_cast<std::size_t>(n)));
            } catch (const std::exception&) {
                // A damaged length: nothing after it can be read on this connection.
                broken_ = true;
            }
            // Loops back so a frame completed by these bytes is handed out before reading again.
            continue;
        }
        if (n == 0) {
            Close();
            return Read::kClosed;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            Close();
            return Read::kClosed;
        }
        short revents = 0;
        // A time-out leaves the connection open and any partial frame buffered for the next call.
        if (!WaitFor(fd_, POLLIN, deadline, &revents)) return Read::kTimeout;
    }
}

}  // namespace server
