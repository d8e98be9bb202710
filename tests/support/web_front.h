#pragma once
// A web server front for install tests on the HTTP route: the data tunnel's POSTs pass on to a
// real gateway byte for byte, while a GET (the module's download) is answered by the test's
// handler, which may misbehave as no real server does on demand (a body without end, a
// trickle). Every connection has a thread of its own, so a kept-alive tunnel connection never
// holds up the download; all waits are bounded and end when the front is destroyed.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_peer.h"

namespace testsupport {

class WebFront {
  public:
    // Sees the connection after the GET's head (given) has been read.
    using GetHandler = std::function<void(LoopbackConnection&, const std::string& head)>;
    WebFront(std::uint16_t gatewayPort, GetHandler onGet);
    ~WebFront();
    WebFront(const WebFront&) = delete;
    WebFront& operator=(const WebFront&) = delete;

    std::uint16_t Port() const { return port_; }
    // GET requests answered by the handler so far.
    int Gets() const { return gets_.load(); }

  private:
    void Accept();
    void Serve(int fd);
    // Passes bytes both ways until either side closes, the front stops or a minute passes.
    void Relay(int clientFd, int gatewayFd);

    std::uint16_t gatewayPort_;
    GetHandler onGet_;
    int listenFd_ = -1;
    int stopFd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<int> gets_{0};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> connections_;
};

}  // namespace testsupport
