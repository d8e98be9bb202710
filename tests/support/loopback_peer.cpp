#include "support/loopback_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// Clamps to 0 once the deadline has passed, so poll gets an immediate check rather than a negative
// timeout, which poll treats as waiting forever.
int MsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

sockaddr_in LoopbackAddress(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A TCP socket bound to 127.0.0.1 on a free port; returns the port through *port.
int BoundSocket(std::uint16_t* port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket() failed");
    // Port 0 lets the kernel choose a free port; getsockname then reads back the one it picked.
    sockaddr_in a = LoopbackAddress(0);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        ::close(fd);
        throw std::runtime_error("bind() on 127.0.0.1 failed");
    }
    socklen_t len = sizeof(a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

// Polls with zero timeout; the eventfd's counter is never read back, so once the destructor writes
// to it, it stays readable for every later check.
bool StopSignalled(int stopFd) {
    pollfd p{stopFd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

}  // namespace

bool LoopbackConnection::WaitReadable(int timeoutMs) {
    pollfd p[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    int rc;
    do {
        // A poll interrupted by a signal is retried with the full timeoutMs again, not with what
        // was left of it.
        rc = ::poll(p, 2, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    // Data that has arrived is still handed out while the peer stops, so a handler never
    // loses what the client sent just before it closed.
    return rc > 0 && p[0].revents != 0;
}

std::string LoopbackConnection::ReceiveSome(int timeoutMs) {
    if (!WaitReadable(timeoutMs)) return {};
    char buf[65536];
    // recv gives 0 when the client has closed and a negative value on error; both yield an empty
    // string, the same as a timeout, so callers cannot tell the three apart.
    ssize_t n = ::recv(fd_, buf, sizeof(buf), 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string LoopbackConnection::ReceiveExactly(size_t n, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string out;
    while (out.size() < n) {
        // Each wait gets only what is left of the overall deadline: with 1000 ms and a first piece
        // after 700 ms, the next wait lasts at most 300 ms.
        if (!WaitReadable(MsLeft(deadline))) break;
        char buf[65536];
        size_t want = std::min(sizeof(buf), n - out.size());
        ssize_t got = ::recv(fd_, buf, want, 0);
        if (got <= 0) break;
        out.append(buf, static_cast<size_t>(got));
    }
    return out;
}

std::string LoopbackConnection::ReceiveLine(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string out;
    while (out.empty() || out.back() != '\n') {
        if (!WaitReadable(MsLeft(deadline))) break;
        char c;
        // One byte per recv, so nothing past the newline is taken from the socket; it stays there
        // for the next call.
        if (::recv(fd_, &c, 1, 0) != 1) break;
        out.push_back(c);
    }
    return out;
}

bool LoopbackConnection::Send(const std::string& bytes) {
    size_t pos = 0;
    while (pos < bytes.size()) {
        // MSG_NOSIGNAL makes a send to a closed connection return an error instead of raising
        // SIGPIPE in the test process; the loop continues after partial sends.
        ssize_t n = ::send(fd_, bytes.data() + pos, bytes.size() - pos, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        pos += static_cast<size_t>(n);
    }
    return true;
}

bool LoopbackConnection::Pause(int ms) {
    pollfd p{stopFd_, POLLIN, 0};
    // Only the stop fd is watched: a return of 0 means the whole pause elapsed, while the fd
    // turning readable ends it early with false.
    return ::poll(&p, 1, ms) == 0;
}

void LoopbackConnection::HoldOpen(int maxMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(maxMs);
    while (MsLeft(deadline) > 0) {
        if (!WaitReadable(MsLeft(deadline))) return;  // time is up, or the peer stops
        char buf[4096];
        // Whatever the client sends meanwhile is read and discarded, so the wait goes on until
        // close, stop or deadline.
        if (::recv(fd_, buf, sizeof(buf), 0) <= 0) return;  // the client has gone
    }
}

void LoopbackConnection::Reset() {
    // Linger on with a zero timeout makes the socket discard unsent data and reset instead of
    // closing in order; Run closes the descriptor after the handler returns.
    linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
    ::shutdown(fd_, SHUT_RDWR);
}

LoopbackPeer::LoopbackPeer(Handler handler, int maxConnections)
    : handler_(std::move(handler)), maxConnections_(maxConnections) {
    listenFd_ = BoundSocket(&port_);
    if (::listen(listenFd_, 16) != 0) {
        ::close(listenFd_);
        throw std::runtime_error("listen() failed");
    }
    // The eventfd's counter starts at 0, so it is not readable until the destructor writes to it.
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    // The thread starts last, because Run reads listenFd_ and stopFd_.
    thread_ = std::thread([this] { Run(); });
}

LoopbackPeer::~LoopbackPeer() {
    std::uint64_t one = 1;
    // Writing 1 makes the eventfd readable for every poll that watches it; the join comes before
    // closing the descriptors, so the thread never polls a closed one.
    [[maybe_unused]] ssize_t n = ::write(stopFd_, &one, sizeof(one));
    thread_.join();
    ::close(listenFd_);
    ::close(stopFd_);
}

void LoopbackPeer::Run() {
    // served also counts passes whose accept4 failed, so a failed accept uses up one of
    // maxConnections; after the loop the listener stays open but nothing accepts.
    for (int served = 0; served < maxConnections_; ++served) {
        pollfd p[2] = {{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        int rc;
        do {
            rc = ::poll(p, 2, -1);  // ends when the destructor signals stop
        } while (rc < 0 && errno == EINTR);
        // When a connection and the stop signal are ready together, the stop wins.
        if (rc < 0 || (p[1].revents & POLLIN)) return;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++accepted_;
        LoopbackConnection connection(fd, stopFd_);
        // The handler runs on this thread, so the next client waits in the listen backlog until it
        // returns.
        if (handler_) handler_(connection);
        ::close(fd);
        // Returns at once after a handler ended by stop, instead of going back to poll.
        if (StopSignalled(stopFd_)) return;
    }
}

namespace peers {

LoopbackPeer::Handler EchoBack() {
    return [](LoopbackConnection& c) {
        while (true) {
            // A client idle for 10 s ends the echo just as a close does.
            std::string got = c.ReceiveSome(10000);
            if (got.empty() || !c.Send(got)) return;
        }
    };
}

LoopbackPeer::Handler ReplyWith(std::string reply) {
    return [reply](LoopbackConnection& c) {
        // Waits up to 10 s for any bytes and ignores what they say.
        if (c.ReceiveSome(10000).empty()) return;
        c.Send(reply);
        c.HoldOpen(2000);  // let the client read and close first
    };
}

LoopbackPeer::Handler ReplyInParts(std::vector<std::string> parts, int pauseMs) {
    return [parts, pauseMs](LoopbackConnection& c) {
        if (c.ReceiveSome(10000).empty()) return;
        for (size_t i = 0; i < parts.size(); ++i) {
            // The pause comes before every part but the first; a stop during a pause ends the
            // handler without sending the rest.
            if (i > 0 && !c.Pause(pauseMs)) return;
            if (!c.Send(parts[i])) return;
        }
        c.HoldOpen(2000);
    };
}

LoopbackPeer::Handler StaySilent(int holdMs) {
    return [holdMs](LoopbackConnection& c) { c.HoldOpen(holdMs); };
}

LoopbackPeer::Handler CloseAtOnce() {
    // With an empty handler, Run closes the descriptor straight after accept.
    return [](LoopbackConnection&) {};
}

LoopbackPeer::Handler SendAndClose(std::string bytes) {
    // No HoldOpen here: Run closes the connection as soon as the send finishes.
    return [bytes](LoopbackConnection& c) { c.Send(bytes); };
}

}  // namespace peers

LoopbackClosedPort::LoopbackClosedPort() {
    // Bound but never put into listen, so connection attempts to the port are refused.
    fd_ = BoundSocket(&port_);
}

LoopbackClosedPort::~LoopbackClosedPort() {
    ::close(fd_);
}

LoopbackBlackhole::LoopbackBlackhole() {
    listenFd_ = BoundSocket(&port_);
    // Backlog 0 keeps the accept queue as small as the kernel allows, so a few connections of our
    // own fill it.
    if (::listen(listenFd_, 0) != 0) {
        ::close(listenFd_);
        throw std::runtime_error("listen() failed");
    }
    const sockaddr_in a = LoopbackAddress(port_);
    // Fill the accept queue: connect until one attempt stays unanswered. That last one is the
    // proof that the port is silent; it is kept so the queue state does not change.
    for (int i = 0; i < 8 && !silent_; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) break;
        fillers_.push_back(fd);
        // A non-blocking connect returning 0 completed at once, meaning the queue still had room,
        // so another filler follows; EINPROGRESS means the handshake is pending.
        int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof(a));
        if (rc == 0) continue;
        if (errno != EINPROGRESS) break;
        pollfd p{fd, POLLOUT, 0};
        // Not writable within 300 ms means the SYN got no answer, and the loop stops; after 8
        // attempts without such a case silent_ stays false.
        if (::poll(&p, 1, 300) == 0) silent_ = true;
    }
}

LoopbackBlackhole::~LoopbackBlackhole() {
    // Filler connections are closed before the listener they were queued on.
    for (int fd : fillers_) ::close(fd);
    ::close(listenFd_);
}

}  // namespace testsupport
