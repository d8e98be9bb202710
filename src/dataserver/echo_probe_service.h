#pragma once
// The echo probe beside a data server: on the data port plus 10000 it sends back whatever a
// client sends, so that an installer on the same LAN can tell it reaches this server directly.
// Anyone who can reach the port can use it, so it is kept small: one thread, few connections
// at a time, small reads, a cap on what one connection gets echoed and a time limit on each
// connection; beyond any of these the connection is closed.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "serverbase/server_log.h"

namespace server {

inline constexpr int kEchoPortOffset = 10000;

struct EchoProbeLimits {
    int max_connections = 16;
    std::size_t read_bytes = 64;                 // one receive
    std::size_t max_bytes = 256;                 // echoed per connection, then it is closed
    std::chrono::milliseconds time_limit{2000};  // per connection, from its accept
};

class EchoProbeService {
  public:
    explicit EchoProbeService(std::shared_ptr<ServerLog> log, EchoProbeLimits limits = {});
    ~EchoProbeService();
    EchoProbeService(const EchoProbeService&) = delete;
    EchoProbeService& operator=(const EchoProbeService&) = delete;

    // Serves on an already listening socket (taken over: closed by Stop).
    void Start(int listen_fd, std::uint16_t port);
    // Closes the listener and every connection; waits for the thread. Idempotent.
    void Stop();

    std::uint16_t Port() const { return port_; }
    bool Running() const { return thread_.joinable(); }
    std::int64_t ConnectionsAccepted() const { return accepted_.load(); }

  private:
    void Run();

    std::shared_ptr<ServerLog> log_;
    EchoProbeLimits limits_;
    int listen_fd_ = -1;
    int stop_fd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<std::int64_t> accepted_{0};
};

}  // namespace server
