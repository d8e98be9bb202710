// The modal reply wait: ended by Stop from an event, by its time limit, by silence, never
// nested.
#include "dataclient/smart_wait.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/cursor.h"
#include "platform/timer.h"
#include "support/qt_app.h"

using namespace std::chrono_literals;

namespace {

// Each test gets a fresh TRdaSmartWait, and the core application is ensured first so that the
// timers that end the waits can fire while Wait runs.
class SmartWaitTest : public ::testing::Test {
  protected:
    void SetUp() override { testsupport::EnsureCoreApplication(); }
    TRdaSmartWait wait;
};

TEST_F(SmartWaitTest, AnEventHandledDuringTheWaitEndsIt) {
    platform::Timer stopper;
    stopper.SetInterval(30);
    int ticks = 0;
    stopper.SetOnTimer([&] {
        ++ticks;
        wait.Stop();
    });
    std::vector<std::string> events;
    // Both callbacks see InProgress false, so OnStartOfWait fires before the wait counts as
    // running and OnEndOfWait after it has stopped.
    wait.OnStartOfWait = [&](TRdaSmartWait* w) {
        events.push_back(w->InProgress() ? "start:on" : "start:off");
    };
    wait.OnEndOfWait = [&](TRdaSmartWait* w) {
        events.push_back(w->InProgress() ? "end:on" : "end:off");
    };
    auto started = std::chrono::steady_clock::now();
    wait.Wait();
    auto took = std::chrono::steady_clock::now() - started;
    // One tick: Stop from the first 30 ms tick ends the wait, and the timer gets no further events
    // once Wait has returned.
    EXPECT_EQ(ticks, 1);
    EXPECT_GE(took, 25ms);
    EXPECT_LT(took, 2s);
    EXPECT_FALSE(wait.InProgress());
    EXPECT_EQ(events, (std::vector<std::string>{"start:off", "end:off"}));
}

TEST_F(SmartWaitTest, TimeLimitEndsTheWait) {
    // TimeLimit is in milliseconds: the 60 set here keeps Wait for at least 60 ms.
    wait.TimeLimit = 60;
    auto started = std::chrono::steady_clock::now();
    wait.Wait();
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, 60ms);
    EXPECT_LT(took, 2s);
}

TEST_F(SmartWaitTest, SilenceLimitEndsAWaitOnlyWhenNothingMoves) {
    wait.SilenceLimit = 100;
    // Activity every 20 ms for 400 ms, then none.
    platform::Timer activity;
    activity.SetInterval(20);
    int notes = 0;
    activity.SetOnTimer([&] {
        if (++notes == 20) activity.SetEnabled(false);
        wait.NoteActivity();
    });
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(wait.Wait(), TRdaWaitEnd::kSilence);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(notes, 20);
    // Twenty notes 20 ms apart keep the wait alive for about 400 ms; only the 100 ms of silence
    // after the last one ends it, hence at least 500 ms.
    EXPECT_GE(took, 500ms);
    EXPECT_LT(took, 3s);
    EXPECT_FALSE(wait.InProgress());

    // A wait that nothing feeds ends after the limit; Stop still ends one at once.
    started = std::chrono::steady_clock::now();
    EXPECT_EQ(wait.Wait(), TRdaWaitEnd::kSilence);
    took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, 100ms);
    EXPECT_LT(took, 2s);
    platform::Timer stopper;
    stopper.SetInterval(10);
    stopper.SetOnTimer([&] {
        stopper.SetEnabled(false);
        wait.Stop();
    });
    // Stop from a 10 ms tick comes before the 100 ms silence limit, so the result is kStopped.
    EXPECT_EQ(wait.Wait(), TRdaWaitEnd::kStopped);
}

// While a wait runs, the cursor shows WaitingCursor; a Wait called from inside it returns kNested
// at once without waiting, and the cursor set before is restored when the outer wait ends.
TEST_F(SmartWaitTest, WaitsNeverNestAndTheCursorComesBack) {
    wait.WaitingCursor = cqHourGlass;
    platform::CurrentCursor().Set(platform::CursorShape::Default);
    platform::Timer inner;
    inner.SetInterval(10);
    bool innerReturnedAtOnce = false;
    platform::CursorShape during = platform::CursorShape::Default;
    inner.SetOnTimer([&] {
        inner.SetEnabled(false);
        during = platform::CurrentCursor().Current();
        auto started = std::chrono::steady_clock::now();
        // a second wait while the first runs returns at once
        EXPECT_EQ(wait.Wait(), TRdaWaitEnd::kNested);
        innerReturnedAtOnce = std::chrono::steady_clock::now() - started < 50ms;
        wait.Stop();
    });
    wait.Wait();
    EXPECT_TRUE(innerReturnedAtOnce);
    EXPECT_EQ(during, platform::CursorShape::HourGlass);
    EXPECT_EQ(platform::CurrentCursor().Current(), platform::CursorShape::Default);
}

}  // namespace
