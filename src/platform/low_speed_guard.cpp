/*
 * Counts the bytes moved in the current window and, once a whole window has passed, compares their
 * average with the floor. A failure sticks, and Describe reports the window that failed.
 */
#include "platform/low_speed_guard.h"

#include <cstdio>

namespace platform {

LowSpeedGuard::LowSpeedGuard(std::int64_t floorBytesPerSecond, std::chrono::milliseconds window,
                             Clock::time_point start)
    : floor_(floorBytesPerSecond), window_(window), windowStart_(start) {}

bool LowSpeedGuard::Moved(std::int64_t bytes, Clock::time_point now) {
    // Zero or negative counts add nothing but still trigger the check.
    if (bytes > 0) windowBytes_ += bytes;
    return TooSlow(now);
}

bool LowSpeedGuard::TooSlow(Clock::time_point now) {
    if (failed_) return true;
    if (floor_ <= 0 || window_.count() <= 0) return false;
    const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(now - windowStart_);
    if (span < window_) return false;
    // Average over the whole span that passed: a long wait between checks is not forgiven.
    if (windowBytes_ * 1000 < floor_ * span.count()) {
        failed_ = true;
        failedBytes_ = windowBytes_;
        failedSpan_ = span;
        return true;
    }
    // A window that kept up is forgotten, and the next one starts now.
    windowStart_ = now;
    windowBytes_ = 0;
    return false;
}

std::string LowSpeedGuard::Describe() const {
    char text[160];
    std::snprintf(text, sizeof text,
                  "moved %lld bytes in %.1f s, less than the floor of %lld bytes per second",
                  static_cast<long long>(failedBytes_),
                  static_cast<double>(failedSpan_.count()) / 1000.0,
                  static_cast<long long>(floor_));
    return text;
}

}  // namespace platform
