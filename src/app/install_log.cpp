/*
 * Opens one file in append mode per InstallLog and writes each text as a single time-stamped line,
 * flushed at once. A log whose file did not open ignores every Write.
 */
#include "app/install_log.h"

#include <sys/time.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace installer {

std::string InstallLog::DefaultPath() {
    const char* moved = std::getenv(kInstallLogVariable);
    return moved && *moved ? std::string(moved) : std::string(kDefaultInstallLogName);
}

InstallLog::InstallLog(const std::string& path) : path_(path) {
    // "a" appends; "e" is the glibc close-on-exec flag, so programs started later do not inherit
    // the file.
    file_ = std::fopen(path.c_str(), "ae");
    if (!file_) error_ = "Cannot open the log " + path + ": " + std::strerror(errno);
}

InstallLog::~InstallLog() {
    if (file_) std::fclose(file_);
}

void InstallLog::Write(std::string_view text) {
    if (!file_) return;
    timeval now{};
    ::gettimeofday(&now, nullptr);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    char stamp[40];
    const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::string line(stamp, n);
    char millis[8];
    // Microseconds to milliseconds, padded to three digits: 42123 microseconds gives ".042 ".
    std::snprintf(millis, sizeof millis, ".%03d ", static_cast<int>(now.tv_usec / 1000));
    line += millis;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A CR followed by LF is skipped so the pair becomes one " | ": "a\r\nb" gives "a | b". A
        // lone CR or LF also becomes " | ".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        line += (text[i] == '\n' || text[i] == '\r') ? std::string(" | ") : std::string(1, text[i]);
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
}

}  // namespace installer
