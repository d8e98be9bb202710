// The fault switches' filter in front of a connection's writes: the bytes it falsifies, the
// order of delay and cut, and that without a switch the writes go through untouched.
#include "dataserver/fault_replies.h"

#include <gtest/gtest.h>

#include "dataclient/byte_order.h"

namespace server {
namespace {

using namespace std::chrono_literals;

std::string Frame(std::string_view body) {
    std::string frame(4, '\0');
    rda::PutInt32LE(frame.data(), static_cast<std::int32_t>(body.size()));
    return frame + std::string(body);
}

// A writer that keeps what it is given and answers with a set outcome.
struct Recorder {
    std::vector<std::string> writes;
    WriteOutcome answer;
    ReplyWriter Writer() {
        return [this](std::string_view bytes) {
            writes.emplace_back(bytes);
            return answer;
        };
    }
};

TEST(FalsifiedFrames, ChangesEveryFrameAsTheSwitchesSay) {
    const std::string two = Frame("abc") + Frame("");
    FaultSwitches none;
    EXPECT_EQ(FalsifiedFrames(none, two), two);

    FaultSwitches lie;
    lie.lie_length = -5;
    const std::string lied = FalsifiedFrames(lie, two);
    ASSERT_EQ(lied.size(), two.size());
    EXPECT_EQ(rda::GetInt32LE(lied.data()), -5);
    EXPECT_EQ(lied.substr(4, 3), "abc");
    EXPECT_EQ(rda::GetInt32LE(lied.data() + 7), -5);

    FaultSwitches garbage;
    garbage.garbage_reply = 16;
    const std::string junk = FalsifiedFrames(garbage, two);
    ASSERT_EQ(junk.size(), 32u);  // one block for each frame
    EXPECT_EQ(junk.substr(0, 16), junk.substr(16));
    const std::int32_t announced = rda::GetInt32LE(junk.data());
    EXPECT_TRUE(announced < 0 || announced > 104857600);  // no client takes it as a frame

    // A length field that runs past the end makes the rest one frame; nothing is read beyond.
    std::string torn = Frame("abc");
    rda::PutInt32LE(torn.data(), 1000);
    EXPECT_EQ(FalsifiedFrames(garbage, torn).size(), 16u);
    EXPECT_EQ(FalsifiedFrames(garbage, "ab").size(), 16u);
}

TEST(WithFaults, WithoutASwitchWritesGoThroughUntouched) {
    Recorder next;
    int sleeps = 0;
    const ReplyWriter write = WithFaults({}, next.Writer(), [&](std::chrono::milliseconds) {
        ++sleeps;
        return true;
    });
    EXPECT_FALSE(write(Frame("one")).Closes());
    EXPECT_FALSE(write(Frame("two")).Closes());
    EXPECT_EQ(next.writes, (std::vector<std::string>{Frame("one"), Frame("two")}));
    EXPECT_EQ(sleeps, 0);
}

TEST(WithFaults, DelaysEveryAnswerAndCutsTheFirst) {
    struct Case {
        const char* name;
        FaultSwitches faults;
        bool sleepCompletes;
        std::vector<std::string> written;
        std::string firstClose;
        int sleeps;
    };
    FaultSwitches cut;
    cut.cut_reply_after = 6;
    FaultSwitches delay;
    delay.reply_delay = 300ms;
    FaultSwitches both = cut;
    both.reply_delay = 300ms;
    const std::string a = Frame("answer");
    const std::vector<Case> cases = {
        {"cut", cut, true, {a.substr(0, 6)}, "reply cut short on purpose", 0},
        {"delay", delay, true, {a, a}, "", 2},
        {"delay, then cut", both, true, {a.substr(0, 6)}, "reply cut short on purpose", 1},
        {"stopped while delaying", delay, false, {}, "server stopping", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder next;
        int sleeps = 0;
        const ReplyWriter write =
            WithFaults(c.faults, next.Writer(), [&](std::chrono::milliseconds d) {
                EXPECT_EQ(d, 300ms);
                ++sleeps;
                return c.sleepCompletes;
            });
        const WriteOutcome first = write(a);
        EXPECT_EQ(first.close_reason, c.firstClose);
        EXPECT_FALSE(first.error);  // a deliberate end is no error in the log
        // The serving loop stops at a close; otherwise the second answer goes out whole.
        if (!first.Closes()) EXPECT_FALSE(write(a).Closes());
        EXPECT_EQ(next.writes, c.written);
        EXPECT_EQ(sleeps, c.sleeps);
    }
}

TEST(WithFaults, AFailedWriteIsReportedAsTheSocketSaidEvenWhenCut) {
    FaultSwitches cut;
    cut.cut_reply_after = 2;
    Recorder next;
    next.answer = {"the client is gone", true};
    const ReplyWriter write = WithFaults(cut, next.Writer(), [](auto) { return true; });
    const WriteOutcome outcome = write(Frame("x"));
    EXPECT_EQ(outcome.close_reason, "the client is gone");
    EXPECT_TRUE(outcome.error);
}

}  // namespace
}  // namespace server
