/*
 * Tests LowSpeedGuard, which is built from a floor in bytes per second, a window length and a
 * start time. Moved adds bytes at a given time and returns whether the guard is too slow, and
 * TooSlow asks the same without adding bytes. Times come from a fixed start point, so no real
 * clock is involved. Per these cases, a window is judged only once it has closed, and only by its
 * average rate.
 */
#include "platform/low_speed_guard.h"

#include <gtest/gtest.h>

namespace {

using platform::LowSpeedGuard;
using std::chrono::milliseconds;

// A default-built time point (the clock's epoch), so every time in these tests is an exact offset
// from it.
const LowSpeedGuard::Clock::time_point kStart{};

LowSpeedGuard::Clock::time_point At(int ms) {
    return kStart + milliseconds(ms);
}

TEST(LowSpeedGuard, JudgesOnlyWholeWindowsByTheirAverage) {
    struct Case {
        const char* what;
        std::int64_t bytesPerStep;
        int stepMs;
        int untilMs;
        bool tooSlow;
    };
    // Floor 2048 B/s over 3 s windows.
    const Case cases[] = {
        {"a trickle of 1 KiB a second", 1024, 1000, 3000, true},
        {"exactly the floor", 2048, 1000, 9000, false},
        {"fast", 65536, 100, 9000, false},
        {"a trickle that ends inside its first window", 10, 1000, 2000, false},
    };
    for (const Case& c : cases) {
        LowSpeedGuard guard(2048, milliseconds(3000), kStart);
        bool slow = false;
        for (int t = c.stepMs; t <= c.untilMs; t += c.stepMs) {
            slow = guard.Moved(c.bytesPerStep, At(t));
        }
        EXPECT_EQ(slow, c.tooSlow) << c.what;
    }
}

TEST(LowSpeedGuard, AWindowThatKeptUpStartsTheNext) {
    LowSpeedGuard guard(2048, milliseconds(3000), kStart);
    // One MiB in the first window is far above the 6144 bytes the floor needs.
    EXPECT_FALSE(guard.Moved(1 << 20, At(100)));
    EXPECT_FALSE(guard.TooSlow(At(3000)));  // first window: far above the floor
    // The next window starts at 3 s and gets one KiB a second.
    for (int t = 4000; t < 6000; t += 1000) EXPECT_FALSE(guard.Moved(1024, At(t)));
    EXPECT_TRUE(guard.Moved(1024, At(6000)));
    EXPECT_EQ(guard.Describe(),
              "moved 3072 bytes in 3.0 s, less than the floor of 2048 bytes per second");
    // Once too slow it stays so.
    EXPECT_TRUE(guard.Moved(1 << 20, At(6100)));
}

TEST(LowSpeedGuard, SilenceAloneFailsAWindowAndAZeroFloorNever) {
    LowSpeedGuard silent(2048, milliseconds(1000), kStart);
    EXPECT_FALSE(silent.TooSlow(At(999)));
    // With no bytes at all, the window fails exactly when it closes at 1000 ms.
    EXPECT_TRUE(silent.TooSlow(At(1000)));

    LowSpeedGuard off(0, milliseconds(1000), kStart);
    EXPECT_FALSE(off.TooSlow(At(100000)));
    // A zero floor or a zero window never reports too slow.
    LowSpeedGuard noWindow(2048, milliseconds(0), kStart);
    EXPECT_FALSE(noWindow.TooSlow(At(100000)));
}

}  // namespace
