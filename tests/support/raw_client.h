#pragma once
// A blocking TCP client on 127.0.0.1 for server tests and benchmarks: send bytes, read frames,
// every wait bounded. Header-only and free of Qt, so it runs on plain threads.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "dataclient/byte_order.h"

namespace testsupport {

class RawClient {
  public:
    RawClient() = default;
    ~RawClient() { Close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // Connects to 127.0.0.1:port; false when refused.
    bool Connect(std::uint16_t port) { return ConnectFrom(port, nullptr); }

    // The same from another loopback address (127.0.0.2, ...), which the server sees as another
    // peer.
    bool ConnectFrom(std::uint16_t port, const char* sourceAddress) {
        Close();
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return false;
        if (sourceAddress) {
            sockaddr_in source{};
            source.sin_family = AF_INET;
            if (::inet_pton(AF_INET, sourceAddress, &source.sin_addr) != 1 ||
                ::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
                Close();
                return false;
            }
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            Close();
            return false;
        }
        const int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return true;
    }

    bool Send(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Exactly n bytes, or fewer when the time runs out or the server closes.
    std::string ReceiveExactly(std::size_t n, int timeoutMs) {
        std::string out;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        char buffer[65536];
        while (out.size() < n) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !WaitReadable(static_cast<int>(left.count()))) break;
            const std::size_t want = std::min(sizeof buffer, n - out.size());
            const ssize_t got = ::recv(fd_, buffer, want, 0);
            if (got <= 0) break;
            out.append(buffer, static_cast<std::size_t>(got));
        }
        return out;
    }

    // The next frame's body (length field removed), or nullopt.
    std::optional<std::string> ReceiveFrame(int timeoutMs) {
        std::string head = ReceiveExactly(4, timeoutMs);
        if (head.size() < 4) return std::nullopt;
        const std::int32_t length = rda::GetInt32LE(head.data());
        if (length < 0) return std::nullopt;
        std::string body = ReceiveExactly(static_cast<std::size_t>(length), timeoutMs);
        if (body.size() != static_cast<std::size_t>(length)) return std::nullopt;
        return body;
    }

    // True when the server closes the connection (orderly or by reset) within timeoutMs;
    // bytes that arrive meanwhile are read and dropped.
    bool WaitForClose(int timeoutMs) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        char buffer[4096];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !WaitReadable(static_cast<int>(left.count()))) return false;
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0) return true;
        }
    }

    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd() const { return fd_; }

  private:
    bool WaitReadable(int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, timeoutMs) > 0;
    }

    int fd_ = -1;
};

}  // namespace testsupport
