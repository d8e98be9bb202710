#include "platform/event_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace platform {
namespace {

int TraceFile() {
    // Opened once for the life of the program; O_APPEND keeps lines of several writers whole.
    static const int fd = [] {
        const char* path = std::getenv("CSIU_PACKETS_TRACE");
        if (!path || !*path) return -1;
        return ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }();
    return fd;
}

}  // namespace

bool PacketsTraceOn() {
    return TraceFile() >= 0;
}

void TracePacketsEvent(std::string_view event) {
    const int fd = TraceFile();
    if (fd < 0) return;
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    std::string line = std::to_string(now) + " ";
    line.append(event);
    line += '\n';
    // A trace line lost to a full disk is not worth an error.
    [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
}

}  // namespace platform
