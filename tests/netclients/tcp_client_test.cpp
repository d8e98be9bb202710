/*
 * Exercises the TCP client against loopback peers that echo, send and close, stay silent or refuse
 * connections, checking connect timing, error types and messages, line and exact-length reads and
 * work progress counts. Each test builds a client and aims it at a peer through the fixture's
 * Point helper. Point also records each status change and each connect or disconnect event as a
 * string in statuses_. Tests then compare that record with the sequence they expect. Timings are
 * measured on a steady clock, so changes to the wall clock cannot disturb them.
 */
#include "netclients/tcp_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "netclients/net_exceptions.h"
#include "support/loopback_peer.h"

namespace {

using testsupport::LoopbackBlackhole;
using testsupport::LoopbackClosedPort;
using testsupport::LoopbackConnection;
using testsupport::LoopbackPeer;
namespace peers = testsupport::peers;
using Clock = std::chrono::steady_clock;

// Elapsed milliseconds since start; duration_cast truncates toward zero, and the steady clock
// keeps the result non-negative.
long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Maps each status to a short name so recorded sequences compare as plain strings; any value
// outside the five listed states becomes "other", which then shows up as a mismatch.
std::string StatusName(TNetStatus s) {
    switch (s) {
        case hsResolving:
            return "resolving";
        case hsConnecting:
            return "connecting";
        case hsConnected:
            return "connected";
        case hsDisconnecting:
            return "disconnecting";
        case hsDisconnected:
            return "disconnected";
        default:
            return "other";
    }
}

class TcpClientTest : public ::testing::Test {
  protected:
    // Sets host and port and installs handlers that append to statuses_, so status callbacks and
    // connect events land in one ordered sequence; the host defaults to the dotted loopback
    // address.
    void Point(TNetTCPClient& c, std::uint16_t port, const std::string& host = "127.0.0.1") {
        c.SetHost(host);
        c.SetPort(port);
        c.OnStatus = [this](TNetTCPConnection*, TNetStatus s, const std::string&) {
            statuses_.push_back(StatusName(s));
        };
        c.OnConnected = [this](TNetTCPConnection*) { statuses_.push_back("OnConnected"); };
        c.OnDisconnected = [this](TNetTCPConnection*) { statuses_.push_back("OnDisconnected"); };
    }
    // Shared by every handler Point installs; tests clear it between phases so only the events of
    // the next call are compared.
    std::vector<std::string> statuses_;
};

TEST_F(TcpClientTest, LimitedConnectTakesOneStepThenRefusesSecondOpen) {
    LoopbackPeer peer(peers::EchoBack());
    TNetTCPClient client;
    Point(client, peer.Port());

    auto start = Clock::now();
    // With a 2000 ms limit the connect is expected to wait at least one kConnectStepMs step and to
    // return well before the limit once the connection is up.
    client.OpenConnection(2000);
    long long took = MsSince(start);
    EXPECT_GE(took, TNetTCPClient::kConnectStepMs);
    EXPECT_LT(took, 1000);  // stopped after the step in which it finished, not at the limit
    EXPECT_TRUE(client.Connected());
    EXPECT_EQ(statuses_, (std::vector<std::string>{"connecting", "connected", "OnConnected"}));

    try {
        // A second open on a connected client must throw ENetAlreadyConnected instead of
        // reconnecting.
        client.OpenConnection(2000);
        FAIL() << "second open succeeded";
    } catch (const ENetAlreadyConnected& e) {
        EXPECT_EQ(e.Message(), "Already connected.");
    }
    // The refused second open left the first connection working.
    client.WriteLine("ping");
    // The echo peer sends the line back, and ReadLn returns it without the line end that WriteLine
    // added.
    EXPECT_EQ(client.ReadLn(), "ping");

    statuses_.clear();
    // On close, the OnDisconnected event comes between the disconnecting and disconnected
    // statuses.
    client.CloseConnection();
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(statuses_,
              (std::vector<std::string>{"disconnecting", "OnDisconnected", "disconnected"}));

    // A closed client connects again.
    LoopbackPeer second(peers::EchoBack());
    client.SetPort(second.Port());
    // A limit of -1 connects without a time bound; ConnectFailuresCloseTheSocket treats it like 0.
    client.OpenConnection(-1);
    EXPECT_TRUE(client.Connected());
}

TEST_F(TcpClientTest, UnlimitedConnectDoesNotSleep) {
    LoopbackPeer peer(peers::EchoBack());
    TNetTCPClient client;
    Point(client, peer.Port(), "LocalHost");  // LOCALHOST in any case means 127.0.0.1
    auto start = Clock::now();
    // Limit 0 means no limit, so the connect must not sleep even one step; the mixed-case host
    // checks the localhost handling.
    client.OpenConnection(0);
    EXPECT_LT(MsSince(start), TNetTCPClient::kConnectStepMs);
    EXPECT_TRUE(client.Connected());
}

TEST_F(TcpClientTest, ConnectFailuresCloseTheSocket) {
    LoopbackClosedPort closed;
    struct Case {
        int limit;
        long long minMs, maxMs;
    };
    // Limits 0 and -1 must fail fast on a refused port; a 500 ms limit is expected to take between
    // 120 and 480 ms, at least one step but ending on the refusal before the limit.
    for (const Case& c : {Case{0, 0, 500}, Case{-1, 0, 500}, Case{500, 120, 480}}) {
        SCOPED_TRACE(c.limit);
        TNetTCPClient client;
        Point(client, closed.Port());
        auto start = Clock::now();
        try {
            client.OpenConnection(c.limit);
            FAIL() << "connected to a closed port";
        } catch (const ENetConnectException& e) {
            // The message carries the code in brackets before the text, and Code() returns the
            // same number.
            EXPECT_EQ(e.Message(), "[10061] Connection refused");
            EXPECT_EQ(e.Code(), 10061);
        }
        long long took = MsSince(start);
        EXPECT_GE(took, c.minMs);
        EXPECT_LT(took, c.maxMs);
        // Whatever the limit, a failed connect leaves the client not connected.
        EXPECT_FALSE(client.Connected());
    }
}

TEST_F(TcpClientTest, SilentHostTimesOutAtTheLimit) {
    LoopbackBlackhole hole;
    // A timeout needs connection attempts that go unanswered; if the kernel answers them, the test
    // is skipped instead of failed.
    if (!hole.Silent()) GTEST_SKIP() << "this kernel answers connection attempts to a full queue";
    TNetTCPClient client;
    Point(client, hole.Port());
    auto start = Clock::now();
    try {
        client.OpenConnection(300);
        FAIL() << "connected to a silent port";
    } catch (const ENetConnectTimeout& e) {
        EXPECT_EQ(e.Message(), "Connect timed out.");
    }
    long long took = MsSince(start);
    // The lower bound leaves a few milliseconds of slack under the 300 ms limit; the upper bound
    // of 800 checks that the wait ends near that limit.
    EXPECT_GE(took, 295);
    EXPECT_LT(took, 800);
    EXPECT_FALSE(client.Connected());
}

TEST_F(TcpClientTest, NameAndPortErrors) {
    TNetTCPClient client;
    // The reserved .invalid name fails during resolving, so only the resolving status is recorded
    // and no connecting status follows.
    Point(client, 7, "nowhere.invalid");
    try {
        client.OpenConnection(500);
        FAIL() << "resolved a reserved name";
    } catch (const ENetSocketError& e) {
        EXPECT_EQ(e.Message(), "[11001] Host not found");
    }
    EXPECT_EQ(statuses_, std::vector<std::string>{"resolving"});

    // A port that does not fit in 16 bits must not wrap around to another port.
    LoopbackPeer peer(peers::EchoBack());
    // Ports 0 and -1 and the peer's port plus 65536 must each be refused; the last one equals the
    // peer's port when cut to 16 bits, so peer.Accepted() staying at 0 shows nothing reached the
    // peer.
    for (int port : {0, -1, peer.Port() + 65536}) {
        SCOPED_TRACE(port);
        client.SetHost("127.0.0.1");
        client.SetPort(port);
        EXPECT_THROW(client.OpenConnection(-1), ENetConnectException);
        EXPECT_FALSE(client.Connected());
    }
    EXPECT_EQ(peer.Accepted(), 0);
}

TEST_F(TcpClientTest, LineReads) {
    const std::string longLine(40, 'x');
    // The peer sends a CRLF line, an LF-only line, an empty CRLF line, a 40-byte line and an
    // unterminated tail, then closes.
    LoopbackPeer peer(peers::SendAndClose("220 ready\r\nplain\n\r\n" + longLine + "\nlast"));
    TNetTCPClient client;
    Point(client, peer.Port());
    // Allows at most 16 bytes per line, which the 40-byte line exceeds.
    client.SetMaxLineLength(16);
    client.OpenConnection(-1);
    EXPECT_EQ(client.ReadLn(), "220 ready");
    EXPECT_EQ(client.ReadLn(), "plain");
    EXPECT_EQ(client.ReadLn(), "");
    // The default action throws on an overlong line; after switching to maSplit the same line
    // comes back as 16 + 16 + 8 bytes, so the failed read left the data buffered.
    EXPECT_THROW(client.ReadLn(), ENetMaxLineLengthExceeded);
    client.SetMaxLineAction(maSplit);
    EXPECT_EQ(client.ReadLn(), std::string(16, 'x'));
    EXPECT_EQ(client.ReadLn(), std::string(16, 'x'));
    EXPECT_EQ(client.ReadLn(), std::string(8, 'x'));
    EXPECT_EQ(client.ReadLn(), "last");  // the unterminated rest at the peer's close
    try {
        client.ReadLn();
        FAIL() << "read past the close";
    } catch (const ENetConnClosedGracefully& e) {
        EXPECT_EQ(e.Message(), "Connection Closed Gracefully.");
    }
    // Reading past the peer's close throws ENetConnClosedGracefully and leaves the client
    // disconnected.
    EXPECT_FALSE(client.Connected());
}

TEST_F(TcpClientTest, ReadTimeoutAndExactReads) {
    // The peer sends 3 bytes, waits 300 ms, sends 5 more and then keeps the socket open, so the
    // client never sees a close.
    LoopbackPeer peer([](LoopbackConnection& c) {
        c.Send("abc");
        c.Pause(300);
        c.Send("defgh");
        c.HoldOpen(3000);
    });
    TNetTCPClient client;
    Point(client, peer.Port());
    client.SetReadTimeout(100);
    client.OpenConnection(-1);
    EXPECT_EQ(client.ReadString(2), "ab");
    auto start = Clock::now();
    try {
        // Only "c" is buffered after the first read, so a 4-byte read must time out at about 100
        // ms; the 280 ms bound shows it did not wait for the second part at 300 ms.
        client.ReadString(4);
        FAIL() << "no time-out";
    } catch (const ENetReadTimeout& e) {
        EXPECT_EQ(e.Message(), "Read Timeout");
    }
    EXPECT_LT(MsSince(start), 280);
    client.SetReadTimeout(0);  // no limit: waits for the second part
    // The "c" buffered before the timeout is kept and joined with "def", and the leftover "gh"
    // stays in the read buffer.
    EXPECT_EQ(client.ReadString(4), "cdef");
    EXPECT_EQ(client.CurrentReadBuffer(), "gh");
}

TEST_F(TcpClientTest, ReadUntilDisconnectCountsFullBlocksOnly) {
    // The first size is two full 32768-byte blocks plus 100 bytes, the second exactly two blocks;
    // both expect OnWork positions 32768 and 65536 only, so the partial tail is not reported and
    // an exact fit adds no extra report.
    for (size_t size : {size_t{2 * 32768 + 100}, size_t{2 * 32768}}) {
        SCOPED_TRACE(size);
        std::string payload(size, '\0');
        // A repeating byte pattern that includes zero bytes, so any loss, truncation at a NUL or
        // reordering shows in the comparison.
        for (size_t i = 0; i < size; ++i) payload[i] = static_cast<char>(i * 7);
        LoopbackPeer peer(peers::SendAndClose(payload));
        TNetTCPClient client;
        Point(client, peer.Port());
        std::vector<std::int64_t> positions;
        client.OnWork = [&](TNetTCPConnection*, TWorkMode m, std::int64_t p) {
            if (m == wmRead) positions.push_back(p);
        };
        client.OpenConnection(-1);
        std::string received;
        // StartWork opens the span that OnWork reports need; without an open span, counts fire no
        // events.
        client.StartWork(wmRead, 0);
        client.ReadUntilDisconnect([&](std::string_view block) { received.append(block); });
        client.FinishWork(wmRead);
        EXPECT_EQ(received, payload);
        EXPECT_EQ(positions, (std::vector<std::int64_t>{32768, 65536}));
    }
}

TEST_F(TcpClientTest, WritesAreCountedPerSend) {
    std::string got;
    std::vector<std::int64_t> positions;
    {
        // The peer reads exactly 9 bytes, "ABCDEFG" plus CRLF, within 3 s and then closes.
        LoopbackPeer peer([&](LoopbackConnection& c) { got = c.ReceiveExactly(9, 3000); });
        TNetTCPClient client;
        Point(client, peer.Port());
        client.OnWork = [&](TNetTCPConnection*, TWorkMode m, std::int64_t p) {
            if (m == wmWrite) positions.push_back(p);
        };
        // A 4-byte send buffer splits the 9-byte line into sends of 4, 4 and 1, which gives the
        // running positions 4, 8 and 9.
        client.SetSendBufferSize(4);
        client.OpenConnection(-1);
        client.StartWork(wmWrite, 9);
        client.WriteLine("ABCDEFG");
        client.FinishWork(wmWrite);
        // The peer closes once it has read everything; then its thread is joined.
        client.SetReadTimeout(3000);
        // Expected to return 0 once the peer has closed; this waits for the peer to finish reading
        // before the scope ends and its thread is joined.
        EXPECT_EQ(client.ReadFromStack(false), 0);
    }
    EXPECT_EQ(got, "ABCDEFG\r\n");
    EXPECT_EQ(positions, (std::vector<std::int64_t>{4, 8, 9}));
}

TEST_F(TcpClientTest, CloseOnUnconnectedClientOnlyReports) {
    TNetTCPClient client;
    // Port 1 is set but never connected to: closing a client that never connected still reports
    // the full close sequence, and a later write throws ENetNotConnected.
    Point(client, 1);
    client.CloseConnection();
    EXPECT_EQ(statuses_,
              (std::vector<std::string>{"disconnecting", "OnDisconnected", "disconnected"}));
    EXPECT_THROW(client.WriteText("x"), ENetNotConnected);
}

}  // namespace
