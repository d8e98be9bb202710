#pragma once
// Misbehaving TCP peers on 127.0.0.1 for client tests. Every peer listens on a free port of
// its own, serves accepted connections one after another on one thread with a scripted
// handler, and stops (closing everything, joining its thread) when destroyed. All waits are
// bounded and end early when the peer stops.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

inline constexpr char kLoopbackHost[] = "127.0.0.1";

// One accepted connection, as a handler sees it.
class LoopbackConnection {
  public:
    LoopbackConnection(int fd, int stopFd) : fd_(fd), stopFd_(stopFd) {}

    // Whatever arrives within timeoutMs (one receive); empty on timeout, close or stop.
    std::string ReceiveSome(int timeoutMs);
    // Exactly n bytes, or fewer when the time runs out, the peer closes or the peer stops.
    std::string ReceiveExactly(size_t n, int timeoutMs);
    // Bytes up to and including the next "\n"; whatever came when the time runs out.
    std::string ReceiveLine(int timeoutMs);
    // Sends everything; false when the client has gone.
    bool Send(const std::string& bytes);
    // Sleeps; returns false when the peer is being stopped.
    bool Pause(int ms);
    // Stays connected and silent until the client closes or the peer stops, at most maxMs.
    void HoldOpen(int maxMs);
    // Closes with a reset (RST) instead of an orderly close.
    void Reset();
    int fd() const { return fd_; }

  private:
    // Waits for fd_ to become readable; false on timeout or stop.
    bool WaitReadable(int timeoutMs);

    int fd_;
    int stopFd_;
};

class LoopbackPeer {
  public:
    using Handler = std::function<void(LoopbackConnection&)>;

    // Serves at most maxConnections connections with handler (each closed after its handler
    // returns), then keeps listening without accepting.
    explicit LoopbackPeer(Handler handler, int maxConnections = 1);
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    std::uint16_t Port() const { return port_; }
    // Connections accepted so far.
    int Accepted() const { return accepted_.load(); }

  private:
    void Run();

    Handler handler_;
    int maxConnections_;
    int listenFd_ = -1;
    int stopFd_ = -1;  // an eventfd that becomes readable when the peer stops
    std::uint16_t port_ = 0;
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

// Handlers for common misbehaviours.
namespace peers {
// Echoes every receive back until the client closes.
LoopbackPeer::Handler EchoBack();
// Waits for the first receive, then sends reply and closes.
LoopbackPeer::Handler ReplyWith(std::string reply);
// Waits for the first receive, then sends the parts with a pause before each later part.
LoopbackPeer::Handler ReplyInParts(std::vector<std::string> parts, int pauseMs);
// Accepts and never sends anything, until the client closes (at most holdMs).
LoopbackPeer::Handler StaySilent(int holdMs = 10000);
// Closes at once without sending.
LoopbackPeer::Handler CloseAtOnce();
// Sends bytes at once (without waiting for the client), then closes.
LoopbackPeer::Handler SendAndClose(std::string bytes);
}  // namespace peers

// A loopback port on which nothing listens: connecting is refused at once. The port stays
// bound (without listening) for the object's lifetime, so no one else can take it.
class LoopbackClosedPort {
  public:
    LoopbackClosedPort();
    ~LoopbackClosedPort();
    LoopbackClosedPort(const LoopbackClosedPort&) = delete;
    LoopbackClosedPort& operator=(const LoopbackClosedPort&) = delete;
    std::uint16_t Port() const { return port_; }

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// A loopback port that never answers a connection attempt: a listener with backlog 0 whose
// accept queue is filled by a connection of our own and never accepted, so the kernel drops
// every later SYN and the client's connect hangs as if the host were silent.
class LoopbackBlackhole {
  public:
    LoopbackBlackhole();
    ~LoopbackBlackhole();
    LoopbackBlackhole(const LoopbackBlackhole&) = delete;
    LoopbackBlackhole& operator=(const LoopbackBlackhole&) = delete;
    std::uint16_t Port() const { return port_; }
    // True when a probe connection stayed unanswered for a while, i.e. the port really is
    // silent on this kernel. Tests that depend on it should check this first.
    bool Silent() const { return silent_; }

  private:
    int listenFd_ = -1;
    std::vector<int> fillers_;
    std::uint16_t port_ = 0;
    bool silent_ = false;
};

}  // namespace testsupport
