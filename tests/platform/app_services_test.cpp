/*
 * Tests the platform application services on a QCoreApplication: guarded handlers that turn errors
 * into message boxes, timers, bounded event waits, message pumping and the terminate request. The
 * fixture creates one application for the whole suite and sets the title that tests expect as the
 * caption of each box. It installs scripted user messages through a scoped object, so boxes are
 * recorded in messages_ and tests read them back with Shown().
 */
#include "platform/app_services.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/exception.h"
#include "platform/timer.h"
#include "platform/user_messages.h"

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class AppServicesTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "app_services_test";
        static char* argv[] = {name, nullptr};
        // Qt allows one application object per process, so it is created once and reused by every
        // test in the suite.
        if (!QCoreApplication::instance()) app_ = new QCoreApplication(argc, argv);
    }
    void SetUp() override { platform::SetApplicationTitle("Customer Service Install Utility"); }

    static QCoreApplication* app_;
    platform::ScriptedUserMessages messages_;
    // Declared after messages_, so it is built after the object it refers to; it routes user
    // messages to messages_ while the test runs.
    platform::ScopedUserMessages scoped_{messages_};
};
QCoreApplication* AppServicesTest::app_ = nullptr;

TEST_F(AppServicesTest, GuardedHandlerShowsErrorBoxWithMessage) {
    // Three kinds of throw, a platform Exception, a standard exception and a non-exception value,
    // must each give one error box; the last gets the fallback text "Unknown exception.".
    platform::Guarded([] { throw Exception("Connect timed out."); });
    platform::Guarded([] { throw std::runtime_error("plain failure"); });
    platform::Guarded([] { throw 42; });
    platform::Guarded([] {});  // no error, no box

    auto shown = messages_.Shown();
    ASSERT_EQ(shown.size(), 3u);
    for (const auto& m : shown) {
        EXPECT_EQ(m.kind, platform::MessageKind::Error);
        EXPECT_EQ(m.caption, "Customer Service Install Utility");
    }
    EXPECT_EQ(shown[0].text, "Connect timed out.");
    EXPECT_EQ(shown[1].text, "plain failure");
    EXPECT_EQ(shown[2].text, "Unknown exception.");
}

TEST_F(AppServicesTest, ThrowingTimerHandlerShowsBoxAndLoopGoesOn) {
    int throwingRuns = 0;
    platform::Timer failing;
    failing.SetInterval(10);
    failing.SetOnTimer([&] {
        ++throwingRuns;
        // Disabling in the second run, before the throw, stops further runs; a count of 2 shows
        // the first failure did not stop the timer.
        if (throwingRuns == 2) failing.SetEnabled(false);
        throw Exception("timer failed");
    });

    bool later = false;
    platform::Timer closing;
    closing.SetInterval(150);
    closing.SetOnTimer([&] {
        later = true;
        QCoreApplication::exit(0);
    });
    // The fallback exits with 1, which would fail the check on exec's result.
    QTimer::singleShot(5000, [] { QCoreApplication::exit(1); });  // bound if all else fails

    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(later);
    EXPECT_EQ(throwingRuns, 2);  // it fired again after its first failure, then was disabled
    auto shown = messages_.Shown();
    // One box for each failing run.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "timer failed");
}

TEST_F(AppServicesTest, TimerRunsOnlyWhenEnabledWithIntervalAndHandler) {
    int runs = 0;
    platform::Timer timer;
    // An interval of 0 keeps the timer from running, even though it has a handler and is not
    // disabled.
    timer.SetInterval(0);
    timer.SetOnTimer([&] { ++runs; });
    auto pump = [] {
        auto start = Clock::now();
        while (MsSince(start) < 60) platform::WaitForEvents(10, false);
    };
    pump();
    EXPECT_EQ(runs, 0);
    timer.SetInterval(5);
    timer.SetEnabled(false);
    pump();
    EXPECT_EQ(runs, 0);
    timer.SetEnabled(true);
    pump();
    EXPECT_GT(runs, 0);
}

TEST_F(AppServicesTest, WaitForEventsIsBoundedAndEndsOnWakeUpFromAnotherThread) {
    // Nothing happens: the turn lasts about maxMs. (A fresh application may still have
    // start-up events queued, which end the first turns early.)
    platform::ProcessMessages();
    long long idle = 0;
    // Up to five turns, until one lasts at least 90 ms, because early turns may end on queued
    // start-up events; each turn must still end within 1000 ms.
    for (int turn = 0; turn < 5 && idle < 90; ++turn) {
        auto turnStart = Clock::now();
        platform::WaitForEvents(100, true);
        idle = MsSince(turnStart);
        EXPECT_LT(idle, 1000);
    }
    EXPECT_GE(idle, 90);

    // A wake-up posted from another thread ends a long turn early.
    std::thread waker([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        platform::PostWakeUp();
    });
    auto start = Clock::now();
    platform::WaitForEvents(3000, true);
    long long woken = MsSince(start);
    waker.join();
    // At least 40 ms shows the turn waited for the wake-up at about 50 ms; under 1500 ms shows it
    // did not run to the 3000 ms limit.
    EXPECT_GE(woken, 40);
    EXPECT_LT(woken, 1500);

    // A pending posted event ends the turn without waiting at all.
    bool delivered = false;
    // A zero-delay single shot is queued at once, so it should be delivered well before the 2000
    // ms limit of a turn.
    QTimer::singleShot(0, [&] { delivered = true; });
    start = Clock::now();
    while (!delivered && MsSince(start) < 2000) platform::WaitForEvents(2000, true);
    EXPECT_TRUE(delivered);
    EXPECT_LT(MsSince(start), 1000);
}

TEST_F(AppServicesTest, ProcessMessagesDeliversPostedWork) {
    bool ran = false;
    // A queued invocation does not run until messages are processed.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { ran = true; }, Qt::QueuedConnection);
    EXPECT_FALSE(ran);
    platform::ProcessMessages();
    EXPECT_TRUE(ran);
}

TEST_F(AppServicesTest, RequestTerminateEndsTheLoopAndStaysSet) {
    EXPECT_FALSE(platform::TerminateRequested());
    QTimer::singleShot(20, [] { platform::RequestTerminate(); });
    QTimer::singleShot(5000, [] { QCoreApplication::exit(1); });
    // The request ends the loop with code 0 rather than the fallback's 1.
    EXPECT_EQ(platform::RunMessageLoop(), 0);
    EXPECT_TRUE(platform::TerminateRequested());
    // A loop started after the request returns at once instead of running for ever.
    auto start = Clock::now();
    EXPECT_EQ(platform::RunMessageLoop(), 0);
    EXPECT_LT(MsSince(start), 1000);
}

TEST_F(AppServicesTest, CancelledTerminateRequestLetsTheLoopRunAgain) {
    platform::RequestTerminate();
    ASSERT_TRUE(platform::TerminateRequested());
    platform::CancelTerminateRequest();
    EXPECT_FALSE(platform::TerminateRequested());
    // The loop runs until it is told otherwise, instead of returning at once.
    QTimer::singleShot(50, [] { QCoreApplication::exit(3); });
    // Exit code 3 comes from the timer, which shows the loop kept running until it was told to
    // exit.
    EXPECT_EQ(platform::RunMessageLoop(), 3);
}

}  // namespace
