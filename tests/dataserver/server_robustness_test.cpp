// Clients that misbehave, many clients at once, and the server's own fault switches. First the
// byte level (ConnectionSession, no sockets), then the real server on loopback, where after each
// bad client the next one must still be served.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "dataclient/byte_order.h"
#include "dataclient/cookie_record.h"
#include "dataclient/param_list.h"
#include "dataserver/connection_session.h"
#include "dataserver/rda_server.h"
#include "protocol_helpers.h"
#include "support/raw_client.h"

namespace server {
namespace {

using namespace std::chrono_literals;
using testing::ClientRead;
using testing::RequestFrame;
using testing::RowsOf;
using testing::SelectFrame;

// Milliseconds to wait for each read or close in the loopback tests.
constexpr int kWaitMs = 5000;

// The four-byte little-endian length that starts a frame, built on its own so tests can send
// damaged or split headers.
std::string LengthField(std::int32_t n) {
    std::string out;
    rda::AppendInt32LE(out, n);
    return out;
}

// Splits concatenated reply frames and reads them as the client does.
std::vector<TRdaStringLine> ReadReplies(std::string_view bytes, TRdaTransforms& client) {
    // Each frame is a length n followed by n bytes. A negative or overrunning length records a
    // failure and stops the loop, and any bytes left over at the end fail the test.
    std::vector<TRdaStringLine> replies;
    while (bytes.size() >= 4) {
        const std::int32_t n = rda::GetInt32LE(bytes.data());
        EXPECT_GE(n, 0);
        EXPECT_LE(static_cast<std::size_t>(n) + 4, bytes.size());
        if (n < 0 || static_cast<std::size_t>(n) + 4 > bytes.size()) break;
        replies.push_back(
            ClientRead(std::string(bytes.substr(4, static_cast<std::size_t>(n))), client));
        bytes.remove_prefix(4 + static_cast<std::size_t>(n));
    }
    EXPECT_TRUE(bytes.empty());
    return replies;
}

// ---- byte level ------------------------------------------------------------------------------

class SessionTest : public ::testing::Test {
  protected:
    // Every session shares these settings: a test database in the temporary folder and the single
    // user the cookie tests log in as.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        auto s = std::make_shared<HandlerSettings>();
        s->database_path = testing::MakeTestDatabase(dir_);
        s->users = {{"QORVA", "GATEPASS"}};
        s->version_text = kServerVersionText;
        handler_settings_ = s;
        client_.SetEncryption(etRdaEncrypt);
    }

    // Each session gets fresh transforms from the options but shares cookies_, which is how a
    // second session can reach the cookie and cursor made through the first.
    ConnectionSession NewSession(SessionSettings settings = {},
                                 TRdaEncryption encryption = etRdaEncrypt, bool zlib = false) {
        ServerOptions options;
        options.encryption = encryption;
        options.zlib = zlib;
        options.des_key = "key";
        return ConnectionSession(handler_settings_, options.MakeTransforms(), settings, cookies_);
    }

    // A ping has token 15 and object id 0, and its reply also carries token 15.
    std::string Ping() { return RequestFrame(15, 0, {rda::coded::kPing, "ping"}, client_); }

    QTemporaryDir dir_;
    std::shared_ptr<const HandlerSettings> handler_settings_;
    std::shared_ptr<CookieSessions> cookies_ = std::make_shared<CookieSessions>();
    TRdaTransforms client_;
};

TEST_F(SessionTest, FramesSplitAnywhereOrJoinedGiveTheSameReplies) {
    // The stream holds three requests, but the select answers twice, with tokens 1 and 5, so four
    // replies are expected.
    const std::string stream =
        Ping() + RequestFrame(48, 0, {6, ""}, client_) + SelectFrame(4, "SELECT 1 AS X", client_);
    ConnectionSession whole = NewSession();
    SessionOutput expected = whole.Receive(stream);
    ASSERT_EQ(expected.close_reason, "");
    auto replies = ReadReplies(expected.bytes, client_);
    ASSERT_EQ(replies.size(), 4u);
    EXPECT_EQ(replies[0].Token(), 15);
    EXPECT_EQ(replies[1].Token(), 48);
    EXPECT_EQ(replies[2].Token(), 1);
    EXPECT_EQ(replies[3].Token(), 5);

    // Cutting every 7 bytes puts splits inside length fields and bodies alike; the joined output
    // must match the one-piece output byte for byte.
    for (std::size_t cut = 1; cut < stream.size(); cut += 7) {
        ConnectionSession split = NewSession();
        std::string bytes = split.Receive(stream.substr(0, cut)).bytes.ToString();
        bytes += split.Receive(stream.substr(cut)).bytes;
        EXPECT_EQ(bytes, expected.bytes) << "cut at " << cut;
    }
    ConnectionSession dribble = NewSession();
    std::string bytes;
    // One byte per Receive is the most extreme split, and nothing may stay buffered at the end.
    for (char c : stream) bytes += dribble.Receive(std::string(1, c)).bytes;
    EXPECT_EQ(bytes, expected.bytes);
    EXPECT_EQ(dribble.PendingBytes(), 0u);
}

TEST_F(SessionTest, EmptyFrameIsNoRequest) {
    ConnectionSession session = NewSession();
    // A zero length is skipped as a frame with no request, and the ping after it is still answered
    // exactly once.
    SessionOutput out = session.Receive(LengthField(0) + Ping());
    EXPECT_EQ(out.close_reason, "");
    EXPECT_EQ(ReadReplies(out.bytes, client_).size(), 1u);
}

TEST_F(SessionTest, DamagedLengthFieldClosesAfterTheFramesBeforeIt) {
    struct Case {
        std::int32_t length;
        std::int64_t limit;
        std::string reason;
    };
    // 104857600 is the fixed ceiling, so one byte more is refused with the generic message. A
    // lower max_frame_bytes gives the message that names both sizes instead.
    const std::vector<Case> cases = {
        {104857601, 104857600, "Invalid block size (104857601)!"},
        {-1, 104857600, "Invalid block size (-1)!"},
        {0x7FFFFFFF, 104857600, "Invalid block size (2147483647)!"},
        {5000, 1000, "Frame of 5000 bytes is larger than the limit of 1000 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        SessionSettings settings;
        settings.max_frame_bytes = c.limit;
        ConnectionSession session = NewSession(settings);
        // The length field arrives in two pieces, after a good frame and with body bytes behind.
        const std::string head = LengthField(c.length);
        // Feed's result is not read, yet the ping's reply still comes out in the next Receive, as
        // the count of one reply shows.
        session.Feed(Ping() + head.substr(0, 2));
        SessionOutput out = session.Receive(head.substr(2) + std::string(64, 'x'));
        EXPECT_EQ(out.close_reason, c.reason);
        EXPECT_EQ(ReadReplies(out.bytes, client_).size(), 1u);  // the ping before it
        // Nothing of the announced frame is held, and nothing after it is answered.
        EXPECT_LE(session.PendingBytes(), 4u);
        // Once closed, the session answers nothing more and keeps reporting the same reason.
        SessionOutput later = session.Receive(Ping());
        EXPECT_EQ(later.bytes, "");
        EXPECT_EQ(later.close_reason, c.reason);
    }
}

TEST_F(SessionTest, FrameThatDoesNotDecodeCloses) {
    struct Case {
        const char* name;
        TRdaEncryption encryption;
        bool zlib;
        std::string body;
        std::string reason_part;
    };
    // Each body fails a different decoding step: too short to be a message, not zlib data, and a
    // DES body of a size the decryption refuses.
    const std::vector<Case> cases = {
        {"shorter than a message", etRdaEncrypt, false, std::string(10, 'x'),
         "frame does not decode"},
        {"not zlib", etRdaEncrypt, true, std::string(60, 'x'), "Decompression error"},
        {"DES blocks", etDESEncrypt, false, std::string(4 + 7, '\0'), "Invalid buffer size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionSession session = NewSession({}, c.encryption, c.zlib);
        SessionOutput out = session.Receive(LengthField(static_cast<std::int32_t>(c.body.size())) +
                                            c.body + Ping());
        // Only part of the reason is checked, since the rest of it comes from the decoder.
        EXPECT_NE(out.close_reason.find(c.reason_part), std::string::npos) << out.close_reason;
        EXPECT_EQ(out.bytes, "");  // the ping after it is not answered
    }
}

// The web-server route: frames carry a cookie record in front of the message.
class CookieTest : public SessionTest {
  protected:
    // AddCookie makes the client put a cookie record in front of each message, carrying the user
    // name and the given password.
    TRdaTransforms GatewayClient(const std::string& password = "GATEPASS") {
        TRdaTransforms t;
        t.SetEncryption(etRdaEncrypt);
        t.AddCookie = true;
        t.UserName = "QORVA";
        t.Password = password;
        return t;
    }
    // kAuto is the mode in which a session decides for itself whether frames carry cookie records,
    // and CookieRecords reports what it decided.
    SessionSettings AutoCookies() {
        SessionSettings s;
        s.cookies = CookieMode::kAuto;
        return s;
    }
};

TEST_F(CookieTest, LoginRecordGetsAnIdThatLaterConnectionsUse) {
    // A select with packets of 10 answers with definitions and a first packet. The reply's record
    // gives the client an id, and a second session sharing cookies_ resumes the cursor under that
    // id.
    TRdaTransforms client = GatewayClient();
    ConnectionSession first = NewSession(AutoCookies());
    auto replies = ReadReplies(
        first.Receive(SelectFrame(1, "SELECT ID FROM ITEMS ORDER BY ID", client, 10)).bytes,
        client);
    EXPECT_TRUE(first.CookieRecords());
    ASSERT_EQ(replies.size(), 2u);
    const std::int32_t id = client.CookieId;  // taken from the reply's record
    ASSERT_NE(id, 0);
    const int cursor = replies[1].ReadInteger();
    ASSERT_GT(cursor, 0);

    // The next packet arrives through another connection, with the short record.
    ConnectionSession second = NewSession(AutoCookies());
    // Token 33 on object id 1 asks for the next packet of the cursor, with packet size 10 and
    // flags 4. The answer is token 5 with -1 for more rows, and row 11 comes first.
    auto next =
        ReadReplies(second.Receive(RequestFrame(33, 1, {cursor, 10, 4}, client)).bytes, client);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].Token(), 5);
    EXPECT_EQ(next[0].ReadInteger(), -1);
    EXPECT_EQ(RowsOf(next[0].ReadText()).front()[0], "11");
    EXPECT_EQ(client.CookieId, id);
}

TEST_F(CookieTest, RefusedLoginAndUnknownIdGetTheCookieException) {
    struct Case {
        const char* name;
        std::string password;
        std::int32_t id;
        CookieMode mode;
    };
    // A wrong password and an id the shared table never issued each get the same reply, whether
    // cookies are automatic or always on.
    const std::vector<Case> cases = {
        {"wrong password", "nope", 0, CookieMode::kAuto},
        {"unknown id", "GATEPASS", 12345, CookieMode::kAuto},
        {"unknown id, cookies always on", "GATEPASS", 777, CookieMode::kOn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRdaTransforms client = GatewayClient(c.password);
        client.CookieId = c.id;
        SessionSettings settings;
        settings.cookies = c.mode;
        ConnectionSession session = NewSession(settings);
        // The connection stays open. The refusal is a single reply with token 64 for the select's
        // object id 3, holding a one-entry parameter list and then the integer -75016, read in
        // that order.
        SessionOutput out = session.Receive(SelectFrame(3, "SELECT 1", client));
        EXPECT_EQ(out.close_reason, "");
        auto replies = ReadReplies(out.bytes, client);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].Token(), 64);
        EXPECT_EQ(replies[0].ObjectId(), 3);
        TRdaParamList list = TRdaParamList::CreateFromString(replies[0].ReadText());
        EXPECT_EQ(replies[0].ReadInteger(), -75016);
        EXPECT_EQ(list.Count(), 1);
        // The reply clears the client's id, and the refusal is logged.
        EXPECT_EQ(client.CookieId, 0);  // the client logs in again next time
        EXPECT_FALSE(out.log_lines.empty());
    }
}

TEST_F(CookieTest, PlainReleaseOfDataSet256IsNotTakenForALoginRecord) {
    // Token 34 with object id 256 begins with the same three bytes as a login record.
    ConnectionSession session = NewSession(AutoCookies());
    // Only the ping is answered, so the release itself sends no reply.
    SessionOutput out = session.Receive(RequestFrame(34, 256, {256, 0}, client_) + Ping());
    EXPECT_FALSE(session.CookieRecords());
    EXPECT_EQ(out.close_reason, "");
    auto replies = ReadReplies(out.bytes, client_);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].Token(), 15);
}

// ---- the server on loopback ------------------------------------------------------------------

class ServerRobustnessTest : public ::testing::Test {
  protected:
    // Here the database goes into the server options rather than HandlerSettings, and the server
    // builds its own sessions from those options.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        options_.database_path = testing::MakeTestDatabase(dir_);
        client_.SetEncryption(etRdaEncrypt);
    }

    // Port 0 leaves the choice of port to the system, and Port() reports the one taken.
    void Start() { server_.Start(0, options_); }

    // The server calls the log from its own threads, so lines are kept under mutex_. mutex_ and
    // lines_ are declared before server_, so they exist before the server can log and outlive it
    // on destruction.
    std::shared_ptr<ServerLog> Log() {
        return std::make_shared<ServerLog>([this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
    }
    int LinesWith(const std::string& part) {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& l : lines_) n += l.find(part) != std::string::npos ? 1 : 0;
        return n;
    }

    // One select on a fresh connection; the ID it returns, or -1.
    int SelectOne(int id, TRdaTransforms& client) {
        testsupport::RawClient c;
        if (!c.Connect(server_.Port())) return -1;
        c.Send(SelectFrame(id, "SELECT ID FROM ITEMS WHERE ID = " + std::to_string(id), client));
        auto defs = c.ReceiveFrame(kWaitMs);
        auto rows = c.ReceiveFrame(kWaitMs);
        if (!defs || !rows) return -1;
        TRdaStringLine reply = ClientRead(*rows, client);
        if (reply.Token() != 5 || reply.ObjectId() != id) return -1;
        reply.ReadInteger();
        auto parsed = RowsOf(reply.ReadText());
        return parsed.size() == 1 ? std::stoi(parsed[0][0]) : -1;
    }

    QTemporaryDir dir_;
    ServerOptions options_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
    RdaServer server_{Log()};
    TRdaTransforms client_;
};

TEST_F(ServerRobustnessTest, EachBadClientIsClosedAndTheNextOneIsServed) {
    Start();
    struct Case {
        const char* name;
        std::string bytes;
        bool client_closes;  // the client hangs up itself after sending
        std::string log_part;
    };
    const std::vector<Case> cases = {
        {"garbage", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", false, "Invalid block size"},
        {"truncated frame, then close", SelectFrame(1, "SELECT 1", client_).substr(0, 30), true,
         "inside a frame (30 bytes of it arrived)"},
        {"oversized length", LengthField(104857601) + "xxxx", false,
         "Invalid block size (104857601)!"},
        {"negative length", LengthField(-1), false, "Invalid block size (-1)!"},
        {"frame that does not decode", LengthField(10) + std::string(10, '\x7f'), false,
         "frame does not decode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The bad client lives in its own block, so its socket is closed before the good
            // client connects.
            testsupport::RawClient bad;
            ASSERT_TRUE(bad.Connect(server_.Port()));
            ASSERT_TRUE(bad.Send(c.bytes));
            if (!c.client_closes) {
                EXPECT_TRUE(bad.WaitForClose(kWaitMs));
            }
        }
        // Each bad client must leave the server able to serve a fresh connection.
        EXPECT_EQ(SelectOne(7, client_), 7);
        // The log line comes from a server thread and may land after the good reply, so it is
        // polled for up to two seconds. Exactly one match is expected; the broad "Invalid block
        // size" check runs first, before later cases add more lines holding those words.
        const auto until = std::chrono::steady_clock::now() + 2s;
        while (LinesWith(c.log_part) == 0 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_EQ(LinesWith(c.log_part), 1);
    }
    EXPECT_TRUE(server_.Running());
}

TEST_F(ServerRobustnessTest, FiftyConcurrentClientsEachGetTheirOwnReply) {
    Start();
    constexpr int kClients = 50;
    std::vector<int> got(kClients, 0);
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    for (int i = 0; i < kClients; ++i) {
        threads.emplace_back([&, i] {
            TRdaTransforms client;
            client.SetEncryption(etRdaEncrypt);
            // Ids cycle through the item rows, while the object ids i + 1 are all distinct, so a
            // reply that reached the wrong client would fail the object id check.
            const int id = i % testing::kItemRows + 1;
            testsupport::RawClient c;
            if (!c.Connect(server_.Port())) return;
            // All connect first, then all ask at once.
            ++ready;
            const auto until = std::chrono::steady_clock::now() + 5s;
            while (ready < kClients && std::chrono::steady_clock::now() < until) {
                std::this_thread::yield();
            }
            c.Send(SelectFrame(i + 1, "SELECT ID FROM ITEMS WHERE ID = " + std::to_string(id),
                               client));
            auto defs = c.ReceiveFrame(kWaitMs);
            auto rows = c.ReceiveFrame(kWaitMs);
            if (!defs || !rows) return;
            TRdaStringLine reply = ClientRead(*rows, client);
            if (reply.ObjectId() != i + 1) return;
            reply.ReadInteger();
            auto parsed = RowsOf(reply.ReadText());
            // Each thread sets only its own slot, and join makes those writes visible before they
            // are summed.
            if (parsed.size() == 1 && parsed[0][0] == std::to_string(id)) got[i] = 1;
        });
    }
    for (auto& t : threads) t.join();
    int served = 0;
    for (int g : got) served += g;
    EXPECT_EQ(served, kClients);
}

TEST_F(ServerRobustnessTest, ClientThatStopsReadingHoldsUpOnlyItself) {
    Start();
    testsupport::RawClient stuck;
    ASSERT_TRUE(stuck.Connect(server_.Port()));
    // Big answers the client never reads: the server's writes to it block once the socket
    // buffers are full, long before these 200 requests (~60 MB of answers) are all answered.
    const std::string big =
        SelectFrame(1,
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
                    "i < 20000) SELECT i, 'some text to fill the row' FROM n",
                    client_);
    std::string many;
    for (int i = 0; i < 200; ++i) many += big;
    std::thread sender([&] { stuck.Send(many); });
    // The pause gives the sender time to fill the stuck connection before the second client is
    // timed.
    std::this_thread::sleep_for(300ms);
    const auto started = std::chrono::steady_clock::now();
    // A separate client must still be answered within two seconds while the server's writes to the
    // stuck one are blocked.
    EXPECT_EQ(SelectOne(3, client_), 3);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    // The stuck client is closed before the sender is joined, since its Send may still be waiting
    // on full buffers.
    stuck.Close();
    sender.join();
}

TEST_F(ServerRobustnessTest, IdleClientsAndClientsBeyondTheLimitAreClosed) {
    // At most two connections, and 200 ms of silence allowed.
    options_.idle_timeout = 200ms;
    options_.max_connections = 2;
    Start();
    testsupport::RawClient a, b, c;
    ASSERT_TRUE(a.Connect(server_.Port()));
    ASSERT_TRUE(b.Connect(server_.Port()));
    const auto until = std::chrono::steady_clock::now() + 2s;
    // The third client connects only once the server counts both earlier ones, so the refusal is
    // sure to fall on c.
    while (server_.ActiveConnections() < 2 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(c.Connect(server_.Port()));
    EXPECT_TRUE(c.WaitForClose(kWaitMs));
    EXPECT_EQ(LinesWith("refused: 2 connections already served"), 1);
    // The two silent ones are closed after the idle time.
    EXPECT_TRUE(a.WaitForClose(kWaitMs));
    EXPECT_TRUE(b.WaitForClose(kWaitMs));
    EXPECT_EQ(LinesWith("idle"), 2);
}

TEST_F(ServerRobustnessTest, FaultSwitchesMisbehaveAsTold) {
    struct Case {
        const char* name;
        FaultSwitches faults;
        std::function<void(testsupport::RawClient&)> check;
    };
    // Each case runs its own server with a silent log and one fault switch set. The switch is set
    // after push_back because the brace initializer leaves faults at their defaults.
    std::vector<Case> cases;
    cases.push_back({"lie about the length", {}, [](testsupport::RawClient& c) {
                         // The first four bytes carry the false length -5.
                         EXPECT_EQ(c.ReceiveExactly(4, kWaitMs), LengthField(-5));
                     }});
    cases.back().faults.lie_length = -5;
    cases.push_back({"cut the reply", {}, [](testsupport::RawClient& c) {
                         // Only the first 10 bytes arrive before the server closes the connection.
                         EXPECT_EQ(c.ReceiveExactly(100, kWaitMs).size(), 10u);
                         EXPECT_TRUE(c.WaitForClose(kWaitMs));
                     }});
    cases.back().faults.cut_reply_after = 10;
    cases.push_back({"garbage", {}, [](testsupport::RawClient& c) {
                         std::string head = c.ReceiveExactly(64, kWaitMs);
                         ASSERT_EQ(head.size(), 64u);
                         // The first four of the 64 garbage bytes, read as a length, must fall
                         // outside 0 to 104857600, the ceiling above which the session refuses a
                         // frame.
                         const std::int32_t n = rda::GetInt32LE(head.data());
                         EXPECT_TRUE(n < 0 || n > 104857600);  // no client can take it
                     }});
    cases.back().faults.garbage_reply = 64;
    cases.push_back({"delay", {}, [](testsupport::RawClient& c) {
                         const auto started = std::chrono::steady_clock::now();
                         EXPECT_TRUE(c.ReceiveFrame(kWaitMs).has_value());
                         // The reply still arrives whole, but no sooner than the 300 ms delay.
                         EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
                     }});
    cases.back().faults.reply_delay = 300ms;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerOptions options = options_;
        options.faults = c.faults;
        RdaServer server(ServerLog::Silent());
        server.Start(0, options);
        testsupport::RawClient client;
        ASSERT_TRUE(client.Connect(server.Port()));
        client.Send(SelectFrame(1, "SELECT 1", client_));
        c.check(client);
    }
}

}  // namespace
}  // namespace server
