#include "netclients/tcp_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "netclients/ipv4_lookup.h"
#include "netclients/net_exceptions.h"
#include "platform/ascii.h"
#include "platform/socket_errors.h"

namespace {

// Owns a descriptor until it is released to the connection.
class FdGuard {
  public:
    explicit FdGuard(int fd) : fd_(fd) {}
    ~FdGuard() {
        if (fd_ >= 0) ::close(fd_);
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

[[noreturn]] void ThrowConnectError(int errnoValue) {
    int code = platform::WinsockCodeFromErrno(errnoValue);
    throw ENetConnectException(code, platform::WinsockErrorText(code));
}

bool SetNonBlocking(int fd, bool on) {
    int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0) return false;
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return ::fcntl(fd, F_SETFL, flags) == 0;
}

// The outcome of a pending non-blocking connect: -1 while it is still running, otherwise the
// errno it ended with (0 for success). waitMs -1 waits without limit.
int PendingConnectResult(int fd, int waitMs) {
    pollfd pfd{fd, POLLOUT, 0};
    int rc;
    do {
        rc = ::poll(&pfd, 1, waitMs);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) return errno;
    if (rc == 0) return -1;
    int soError = 0;
    socklen_t len = sizeof(soError);
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) return errno;
    return soError;
}

void SleepMs(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

in_addr TNetTCPClient::ResolveHost() {
    in_addr address{};
    if (platform::EqualsNoCase(host_, "localhost")) {
        address.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }
    if (netclients::ParseDottedQuad(host_, &address)) return address;
    DoStatus(hsResolving, "Resolving host name " + host_ + ".");
    netclients::Ipv4LookupResult found = netclients::LookupIpv4(host_);
    if (found.code != 0) {
        throw ENetSocketError(found.code, platform::WinsockErrorText(found.code));
    }
    return found.address;
}

void TNetTCPClient::OpenConnection(int limitMs) {
    if (Connected()) throw ENetAlreadyConnected();
    ClearInput();
    try {
        in_addr address = ResolveHost();
        // The port goes into 16 bits on the wire; anything outside would silently reach a
        // different port. Port 0 cannot be connected to either.
        if (Port() < 1 || Port() > 65535) {
            throw ENetConnectException(
                platform::kWsaEAddressNotAvailable,
                platform::WinsockErrorText(platform::kWsaEAddressNotAvailable));
        }
        FdGuard fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (fd.get() < 0) {
            int code = platform::WinsockCodeFromErrno(errno);
            throw ENetSocketError(code, platform::WinsockErrorText(code));
        }
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(static_cast<uint16_t>(Port()));
        peer.sin_addr = address;
        const std::string where = netclients::DottedText(address);
        DoStatus(hsConnecting, "Connecting to " + where + ".");

        const auto* sa = reinterpret_cast<const sockaddr*>(&peer);
        if (limitMs > 0) {
            if (!SetNonBlocking(fd.get(), true)) ThrowConnectError(errno);
            int result = -1;  // -1: still running
            if (::connect(fd.get(), sa, sizeof(peer)) == 0) {
                result = 0;
            } else if (errno != EINPROGRESS && errno != EINTR) {
                result = errno;
            }
            // The attempt is checked only between sleeps: the caller always gives it at least
            // one step, exactly as when it ran on a thread of its own.
            int remaining = limitMs;
            while (remaining > kConnectStepMs) {
                SleepMs(kConnectStepMs);
                remaining -= kConnectStepMs;
                if (result < 0) result = PendingConnectResult(fd.get(), 0);
                if (result >= 0) {
                    remaining = 0;
                    break;
                }
            }
            SleepMs(remaining);
            if (result < 0) result = PendingConnectResult(fd.get(), 0);
            if (result < 0) throw ENetConnectTimeout();  // the guard closes the attempt
            if (result != 0) ThrowConnectError(result);
            if (!SetNonBlocking(fd.get(), false)) ThrowConnectError(errno);
        } else if (connectTimeout_ > 0) {
            if (!SetNonBlocking(fd.get(), true)) ThrowConnectError(errno);
            if (::connect(fd.get(), sa, sizeof(peer)) != 0) {
                if (errno != EINPROGRESS && errno != EINTR) ThrowConnectError(errno);
                const int result = PendingConnectResult(fd.get(), connectTimeout_);
                if (result < 0) throw ENetConnectTimeout();  // the guard closes the attempt
                if (result != 0) ThrowConnectError(result);
            }
            if (!SetNonBlocking(fd.get(), false)) ThrowConnectError(errno);
        } else if (::connect(fd.get(), sa, sizeof(peer)) != 0) {
            if (errno != EINTR) ThrowConnectError(errno);
            // Interrupted: the attempt goes on in the background; wait for its outcome.
            int result = PendingConnectResult(fd.get(), -1);
            if (result != 0) ThrowConnectError(result);
        }
        AttachSocket(fd.release());
        DoStatus(hsConnected, "Connected.");
        if (OnConnected) OnConnected(this);
    } catch (...) {
        CloseSocket();
        throw;
    }
}
