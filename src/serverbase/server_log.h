#pragma once
// The server's log: one line per event (listening, each connection, each error), written whole
// so that lines of different connection threads never interleave. Scripts read it: the
// "listening on ADDR:PORT" line appears only once the port accepts connections.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace server {

class ServerLog {
  public:
    using Sink = std::function<void(const std::string& line)>;

    // Writes to standard error.
    ServerLog();
    // Hands every line (without its line end) to sink; tests collect them this way.
    explicit ServerLog(Sink sink);

    void Line(std::string_view text);

    // A log that writes nothing.
    static std::shared_ptr<ServerLog> Silent();

  private:
    std::mutex mutex_;
    Sink sink_;
};

}  // namespace server
