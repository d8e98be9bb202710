#pragma once
// One TCP connection of the HTTP gateway to a data server, used by one request at a time.
// Blocking calls with a deadline each; frames are cut out of the stream by the client's own
// receive assembler, so the gateway reads exactly what a direct client would.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "dataclient/message_stack.h"

namespace server {

class GatewayLink {
  public:
    using Clock = std::chrono::steady_clock;

    GatewayLink() = default;
    ~GatewayLink();
    GatewayLink(const GatewayLink&) = delete;
    GatewayLink& operator=(const GatewayLink&) = delete;

    // Connects to address:port (an IPv4 address or a name) before the deadline. Returns an
    // empty text on success, else what went wrong ("Connection refused", "timed out", ...).
    std::string Connect(const std::string& address, int port, Clock::time_point deadline);
    bool Connected() const { return fd_ >= 0; }
    const std::string& Address() const { return address_; }
    int Port() const { return port_; }
    void Close();

    // Writes everything before the deadline; false when the connection failed (it is closed).
    bool Send(std::string_view bytes, Clock::time_point deadline);

    enum class Read { kFrame, kTimeout, kClosed };
    // The next frame (length field included) as it came, waiting at most until the deadline.
    // kClosed when the data server closed the connection or sent a damaged length (the
    // connection is closed then).
    Read ReadFrame(std::string& frame, Clock::time_point deadline);

  private:
    int fd_ = -1;
    std::string address_;
    int port_ = 0;
    std::unique_ptr<TRdaMessageStack> assembler_;
    // A damaged length was met: once the frames before it are handed out, the connection ends.
    bool broken_ = false;
};

}  // namespace server
