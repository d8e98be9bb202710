/*
 * Tests the work-progress events of TNetTCPConnection: StartWork, CountWork and FinishWork, kept
 * separately for each direction, with begin, work and end callbacks. A table of steps drives one
 * connection, and after each step the callback log must match the events that step lists. Nested
 * starts raise a per-direction level, and in the table only the outermost start and finish fire
 * events. Counts add up to a running position, which is reported only while a span is open.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netclients/tcp_connection.h"

namespace {

// One scripted call: op picks the method, and value is the total for Start or the amount for
// Count; Finish ignores it.
struct Step {
    enum Op { Start, Count, Finish } op;
    TWorkMode mode;
    std::int64_t value;
    std::vector<std::string> events;  // what this step must fire, in order
};

std::string Name(TWorkMode mode) {
    return mode == wmRead ? "read" : "write";
}

TEST(WorkEvents, NestingAndRunningTotals) {
    const Step steps[] = {
        {Step::Count, wmRead, 5, {}},  // no work started: nothing
        {Step::Start, wmRead, 100, {"begin read 100"}},
        {Step::Count, wmRead, 10, {"work read 10"}},
        {Step::Start, wmRead, 999, {}},  // nested: no second begin, total unchanged
        {Step::Count, wmRead, 5, {"work read 15"}},
        {Step::Start, wmWrite, 20, {"begin write 20"}},  // the other direction counts apart
        {Step::Count, wmWrite, 4, {"work write 4"}},
        {Step::Finish, wmRead, 0, {}},  // inner end: silent
        {Step::Count, wmRead, 3, {"work read 18"}},
        {Step::Finish, wmRead, 0, {"end read"}},
        {Step::Count, wmRead, 7, {}},
        {Step::Finish, wmRead, 0, {}},                 // unmatched: ignored, the level stays at 0
        {Step::Start, wmRead, 50, {"begin read 50"}},  // so a new span still begins
        {Step::Count, wmRead, 1, {"work read 1"}},     // from a reset position
        {Step::Finish, wmRead, 0, {"end read"}},
        {Step::Finish, wmWrite, 0, {"end write"}},
    };

    TNetTCPConnection connection;
    std::vector<std::string> log;
    TNetTCPConnection* sender = nullptr;
    // Keeps the sender so the test can check that callbacks pass the connection itself.
    connection.OnWorkBegin = [&](TNetTCPConnection* s, TWorkMode m, std::int64_t total) {
        sender = s;
        log.push_back("begin " + Name(m) + " " + std::to_string(total));
    };
    connection.OnWork = [&](TNetTCPConnection*, TWorkMode m, std::int64_t position) {
        log.push_back("work " + Name(m) + " " + std::to_string(position));
    };
    connection.OnWorkEnd = [&](TNetTCPConnection*, TWorkMode m) {
        log.push_back("end " + Name(m));
    };

    int index = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE("step " + std::to_string(index++));
        // Cleared before each step, so only the events of that step are compared.
        log.clear();
        switch (s.op) {
            case Step::Start:
                connection.StartWork(s.mode, s.value);
                break;
            case Step::Count:
                connection.CountWork(s.mode, s.value);
                break;
            case Step::Finish:
                connection.FinishWork(s.mode);
                break;
        }
        EXPECT_EQ(log, s.events);
    }
    EXPECT_EQ(sender, &connection);
    EXPECT_EQ(connection.WorkLevel(wmRead), 0);
    EXPECT_EQ(connection.WorkLevel(wmWrite), 0);
}

TEST(WorkEvents, UnassignedEventsAreNotCalled) {
    TNetTCPConnection connection;
    // With no handlers assigned, the calls must still track the position (4 here) and must not
    // call anything.
    connection.StartWork(wmRead, 10);
    connection.CountWork(wmRead, 4);
    EXPECT_EQ(connection.WorkPosition(wmRead), 4);
    connection.FinishWork(wmRead);
}

}  // namespace
