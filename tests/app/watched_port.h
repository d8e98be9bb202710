#pragma once
// A listener on a given loopback port that never accepts: connections made to it wait in its
// queue to be counted. Tests use it on the port a value out of range would reach once cut to
// 16 bits (70000 -> 4464, -1 -> 65535), to show that nothing connects there.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace testsupport {

class WatchedPort {
  public:
    explicit WatchedPort(std::uint16_t port) : port_(port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        listening_ = fd_ >= 0 &&
                     ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::listen(fd_, 8) == 0;
    }
    ~WatchedPort() {
        if (fd_ >= 0) ::close(fd_);
    }
    WatchedPort(const WatchedPort&) = delete;
    WatchedPort& operator=(const WatchedPort&) = delete;

    bool Listening() const { return listening_; }
    std::uint16_t Port() const { return port_; }
    // Connections made to the port so far (taken out of the queue).
    int Connections() {
        int count = 0;
        pollfd p{fd_, POLLIN, 0};
        while (listening_ && ::poll(&p, 1, 0) == 1) {
            const int accepted = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted < 0) break;
            ::close(accepted);
            ++count;
        }
        return count;
    }

  private:
    std::uint16_t port_;
    int fd_ = -1;
    bool listening_ = false;
};

}  // namespace testsupport
