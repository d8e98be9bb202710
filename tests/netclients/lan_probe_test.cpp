/*
 * Exercises the LAN probe against loopback peers with scripted answers, a closed port, a silent
 * peer and an unanswered connect. Each case checks both the true or false result and a time bound.
 * The probe is given a data port and connects to that port plus kProbePortOffset. The echo client
 * tests check the begin, work and end events around each write and read, and that these spans stay
 * balanced when no answer comes or a read times out.
 */
#include "netclients/lan_probe.h"

#include <gtest/gtest.h>

#include <chrono>

#include "netclients/echo_client.h"
#include "netclients/net_exceptions.h"
#include "support/loopback_peer.h"

namespace {

using testsupport::LoopbackBlackhole;
using testsupport::LoopbackClosedPort;
using testsupport::LoopbackConnection;
using testsupport::LoopbackPeer;
namespace peers = testsupport::peers;
using Clock = std::chrono::steady_clock;

// Milliseconds elapsed since start, for the timing bounds.
long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The probe adds 10000 to the data port; the peers listen on free ports, so only those above
// 10000 can be reached through a data port. Ephemeral ports always are.
int DataPortFor(std::uint16_t probePort) {
    // A peer port below the offset would give a negative data port, so the expectation flags it.
    EXPECT_GE(probePort, netclients::kProbePortOffset);
    return probePort - netclients::kProbePortOffset;
}

struct ProbeCase {
    const char* name;
    LoopbackPeer::Handler handler;
    bool expected;
};

// Only the expected text, whole and in one piece, gives true. Other text, a trailing line end, a
// reply split over two sends 200 ms apart, or an immediate close all give false. Each case makes
// exactly one connection and ends within a second.
TEST(LanProbe, AnswersDecideTheResult) {
    const ProbeCase cases[] = {
        {"exact echo", peers::EchoBack(), true},
        {"fixed exact reply", peers::ReplyWith("VynServerLocal"), true},
        {"other text", peers::ReplyWith("SomethingElse!"), false},
        {"reply with a line end", peers::ReplyWith("VynServerLocal\r\n"), false},
        {"split over two sends", peers::ReplyInParts({"VynServer", "Local"}, 200), false},
        {"closes at once", peers::CloseAtOnce(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackPeer peer(c.handler);
        auto start = Clock::now();
        EXPECT_EQ(netclients::ProbeServerLocal("127.0.0.1", DataPortFor(peer.Port())), c.expected);
        EXPECT_LT(MsSince(start), 1000);
        EXPECT_EQ(peer.Accepted(), 1);
    }
}

TEST(LanProbe, NothingListeningFailsAtOnce) {
    LoopbackClosedPort closed;
    auto start = Clock::now();
    EXPECT_FALSE(netclients::ProbeServerLocal("127.0.0.1", DataPortFor(closed.Port())));
    // One connect step, then the refusal is seen.
    EXPECT_LT(MsSince(start), 400);
}

// A silent peer costs at least the probe's read timeout and less than one second beyond it.
TEST(LanProbe, SilentPeerFailsWithinTheReadBound) {
    LoopbackPeer peer(peers::StaySilent(10000));
    auto start = Clock::now();
    EXPECT_FALSE(netclients::ProbeServerLocal("127.0.0.1", DataPortFor(peer.Port())));
    long long took = MsSince(start);
    EXPECT_GE(took, netclients::kProbeReadTimeoutMs);
    EXPECT_LT(took, netclients::kProbeReadTimeoutMs + 1000);
}

// The connect is never answered, so the probe gives up at its connect limit (5 ms of slack below
// it). Kernels that refuse instead skip the test.
TEST(LanProbe, UnansweredConnectFailsAfterTheConnectLimit) {
    LoopbackBlackhole hole;
    if (!hole.Silent()) GTEST_SKIP() << "this kernel answers connection attempts to a full queue";
    auto start = Clock::now();
    EXPECT_FALSE(netclients::ProbeServerLocal("127.0.0.1", DataPortFor(hole.Port())));
    long long took = MsSince(start);
    EXPECT_GE(took, netclients::kProbeConnectLimitMs - 5);
    EXPECT_LT(took, netclients::kProbeConnectLimitMs + 500);
}

// Each unusable input gives false rather than an exception: an unresolvable host, a data port
// whose sum is past 65535, the largest int, and a negative port (-20000 + 10000 is still
// negative).
TEST(LanProbe, UnusableAddressOrPortIsFalse) {
    EXPECT_FALSE(netclients::ProbeServerLocal("host.invalid", 9399));
    EXPECT_FALSE(netclients::ProbeServerLocal("127.0.0.1", 65535));       // 75535 is no port
    EXPECT_FALSE(netclients::ProbeServerLocal("127.0.0.1", 2147483647));  // must not overflow
    EXPECT_FALSE(netclients::ProbeServerLocal("127.0.0.1", -20000));
}

// The default port is 7. A successful echo logs a write span, then a read span, each with its
// progress in bytes.
TEST(EchoClient, EchoTextWorkEventsAndPeerClose) {
    LoopbackPeer peer(peers::EchoBack());
    TNetEcho echo;
    EXPECT_EQ(echo.Port(), 7);
    echo.SetHost("127.0.0.1");
    echo.SetPort(peer.Port());
    std::vector<std::string> log;
    echo.OnWorkBegin = [&](TNetTCPConnection*, TWorkMode m, std::int64_t total) {
        log.push_back(std::string(m == wmRead ? "r" : "w") + " begin " + std::to_string(total));
    };
    echo.OnWork = [&](TNetTCPConnection*, TWorkMode m, std::int64_t p) {
        log.push_back(std::string(m == wmRead ? "r" : "w") + " " + std::to_string(p));
    };
    echo.OnWorkEnd = [&](TNetTCPConnection*, TWorkMode m) {
        log.push_back(std::string(m == wmRead ? "r" : "w") + " end");
    };
    echo.OpenConnection(-1);
    EXPECT_EQ(echo.EchoText("hello"), "hello");
    EXPECT_EQ(log,
              (std::vector<std::string>{"w begin 7", "w 5", "w end", "r begin 0", "r 5", "r end"}));
    echo.CloseConnection();

    // Reads what came, then closes in order without a word.
    LoopbackPeer closer([](LoopbackConnection& c) { c.ReceiveSome(3000); });
    echo.SetPort(closer.Port());
    echo.OpenConnection(-1);
    // A close with no reply yields an empty string, not an exception.
    EXPECT_EQ(echo.EchoText("anyone?"), "");
    // The work spans were closed even though nothing came back.
    EXPECT_EQ(echo.WorkLevel(wmRead), 0);
    EXPECT_EQ(echo.WorkLevel(wmWrite), 0);
}

// With a 100 ms read timeout, a silent peer makes EchoText throw ENetReadTimeout, and the read
// span is still closed.
TEST(EchoClient, ReadTimeoutRaisesAndKeepsWorkBalanced) {
    LoopbackPeer peer(peers::StaySilent(5000));
    TNetEcho echo;
    echo.SetHost("127.0.0.1");
    echo.SetPort(peer.Port());
    echo.SetReadTimeout(100);
    echo.OpenConnection(-1);
    EXPECT_THROW(echo.EchoText("hello"), ENetReadTimeout);
    EXPECT_EQ(echo.WorkLevel(wmRead), 0);
}

}  // namespace
