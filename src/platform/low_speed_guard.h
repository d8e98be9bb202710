#pragma once
// The speed floor of a transfer: a peer that keeps a connection busy with a trickle is no
// better than one that stays silent, so every transfer also ends when it moves fewer bytes per
// second than a floor, averaged over a window (the transfer's silence limit). A silence limit
// alone would let a server hold the client for ever by sending one byte just before each limit.
//
// Pure bookkeeping: the caller counts what moved and asks after each read or wait.
#include <chrono>
#include <cstdint>
#include <string>

namespace platform {

// Two KiB a second (16 kbit/s): below any link a customer still has, above a server that feeds
// one KiB a second to keep a client waiting.
inline constexpr std::int64_t kLowSpeedFloorBytesPerSecond = 2048;

class LowSpeedGuard {
  public:
    using Clock = std::chrono::steady_clock;

    // A floor or a window of 0 (or less) turns the guard off.
    LowSpeedGuard(std::int64_t floorBytesPerSecond, std::chrono::milliseconds window,
                  Clock::time_point start = Clock::now());

    // Counts bytes that moved at now, then checks as TooSlow does.
    bool Moved(std::int64_t bytes, Clock::time_point now = Clock::now());
    // True once a whole window has passed whose average stayed below the floor. A window that
    // kept up starts the next one; a transfer that ends inside a window is never too slow.
    bool TooSlow(Clock::time_point now = Clock::now());

    // "moved 3072 bytes in 3.0 s, less than the floor of 2048 bytes per second": the window
    // that failed, for the error the caller raises.
    std::string Describe() const;

    std::int64_t Floor() const { return floor_; }
    std::chrono::milliseconds Window() const { return window_; }

  private:
    std::int64_t floor_;
    std::chrono::milliseconds window_;
    Clock::time_point windowStart_;
    std::int64_t windowBytes_ = 0;
    // The window that fell below the floor.
    std::int64_t failedBytes_ = 0;
    std::chrono::milliseconds failedSpan_{0};
    bool failed_ = false;
};

}  // namespace platform
