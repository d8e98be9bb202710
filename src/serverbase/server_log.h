#pragma once
// The server's log: one line per event (listening, each connection, each error) with its level,
// written whole so that lines of different connection threads never interleave. Scripts read
// it: the "listening on ADDR:PORT" line appears only once the port accepts connections.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "serverbase/log_level.h"

namespace server {

class ServerLog {
  public:
    using Sink = std::function<void(const std::string& line)>;

    // Writes to standard error, each line led by its level (log_level.h).
    ServerLog();
    // Hands every line (without its level and line end) to sink; tests collect them this way.
    explicit ServerLog(Sink sink);

    // An event of level info.
    void Line(std::string_view text) { Line(LogLevel::kInfo, text); }
    void Line(LogLevel level, std::string_view text);

    // A log that writes nothing.
    static std::shared_ptr<ServerLog> Silent();

  private:
    std::mutex mutex_;
    Sink sink_;
    // Standard error's lines carry their level; a sink's do not.
    bool to_stderr_ = false;
    bool to_journal_ = false;
};

}  // namespace server
