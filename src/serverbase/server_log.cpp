#include "serverbase/server_log.h"

#include <cstdio>

namespace server {

ServerLog::ServerLog()
    : sink_([](const std::string& line) {
          std::string whole = line + "\n";
          std::fwrite(whole.data(), 1, whole.size(), stderr);
          std::fflush(stderr);
      }),
      to_stderr_(true),
      to_journal_(StderrIsJournal()) {}

ServerLog::ServerLog(Sink sink) : sink_(std::move(sink)) {}

void ServerLog::Line(LogLevel level, std::string_view text) {
    // A client's text may end up in a line (an SQL error, a user name): keep the log one line
    // per event and free of control bytes.
    std::string clean;
    clean.reserve(text.size());
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            static const char kHex[] = "0123456789abcdef";
            clean += "\\x";
            clean += kHex[c >> 4];
            clean += kHex[c & 15];
        } else {
            clean += static_cast<char>(c);
        }
    }
    if (to_stderr_) clean = FormatLogLine(level, clean, to_journal_);
    std::lock_guard lock(mutex_);
    if (sink_) sink_(clean);
}

std::shared_ptr<ServerLog> ServerLog::Silent() {
    return std::make_shared<ServerLog>(Sink());
}

}  // namespace server
