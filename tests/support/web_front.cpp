/*
 * Runs a loopback HTTP front on a kernel-chosen port. An acceptor thread starts one thread per
 * connection, and each reads a request head. A GET is counted and handed to onGet_; any other
 * request is forwarded to the gateway port and relayed both ways. One eventfd, never read, tells
 * every poll to stop. The destructor signals it, then joins the acceptor and after that the
 * connection threads.
 */
#include "support/web_front.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

namespace testsupport {
namespace {

bool SendAll(int fd, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE.
        const ssize_t n = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 or any error other than EINTR ends the send as a failure.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

int ConnectLoopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // INADDR_LOOPBACK is 127.0.0.1.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

WebFront::WebFront(std::uint16_t gatewayPort, GetHandler onGet)
    : gatewayPort_(gatewayPort), onGet_(std::move(onGet)) {
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port is left at 0, so the kernel picks a free one, which getsockname then reports. port_
    // is set only when all three calls succeed.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(listenFd_, 16) == 0 &&
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port_ = ntohs(address.sin_port);
    }
    // Started last, once the socket is listening.
    acceptor_ = std::thread([this] { Accept(); });
}

WebFront::~WebFront() {
    const std::uint64_t one = 1;
    (void)!::write(stopFd_, &one, sizeof one);
    // The acceptor is joined first, so no thread can be added to connections_ after the swap.
    acceptor_.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(mutex_);
        connections.swap(connections_);
    }
    for (std::thread& t : connections) t.join();
    ::close(listenFd_);
    ::close(stopFd_);
}

void WebFront::Accept() {
    for (;;) {
        pollfd p[2] = {{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 && errno != EINTR) return;  // ends when the front stops
        if (p[1].revents & POLLIN) return;
        // After an EINTR the revents are still 0, so the loop polls again.
        if (!(p[0].revents & POLLIN)) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, fd] {
            Serve(fd);
            ::close(fd);
        });
    }
}

void WebFront::Serve(int fd) {
    LoopbackConnection connection(fd, stopFd_);
    std::string head;
    // Reads until a blank line or 64 KiB. Body bytes that arrived with the head stay in head and
    // are forwarded along with it.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        const std::string piece = connection.ReceiveSome(5000);
        if (piece.empty()) return;
        head += piece;
    }
    // rfind at position 0 tests for the "GET " prefix.
    if (head.rfind("GET ", 0) == 0) {
        ++gets_;
        if (onGet_) onGet_(connection, head);
        return;
    }
    const int gateway = ConnectLoopback(gatewayPort_);
    if (gateway < 0) return;
    if (SendAll(gateway, head.data(), head.size())) Relay(fd, gateway);
    ::close(gateway);
}

void WebFront::Relay(int clientFd, int gatewayFd) {
    // The relay lasts at most one minute. The one-second poll timeout lets the loop check the
    // deadline even when nothing arrives.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    char buffer[65536];
    while (std::chrono::steady_clock::now() < until) {
        pollfd p[3] = {{clientFd, POLLIN, 0}, {gatewayFd, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        const int rc = ::poll(p, 3, 1000);
        if (rc < 0 && errno != EINTR) return;
        if (p[2].revents & POLLIN) return;
        for (int side = 0; side < 2; ++side) {
            // POLLHUP and POLLERR also lead to a recv, which then returns 0 or -1 and ends the
            // relay.
            if (!(p[side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::recv(p[side].fd, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            if (!SendAll(p[1 - side].fd, buffer, static_cast<std::size_t>(n))) return;
        }
    }
}

}  // namespace testsupport
