// The HTTP gateway in front of the reference data server, both in-process with their default
// settings, under the load of many logins: sessions are capped well below what the data server
// allows one address, idle ones end and give their connection back, and neither direct clients
// nor later logins are locked out. Also the gateway's log sink, called one line at a time.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <set>
#include <thread>

#include "dataclient/frame.h"
#include "dataserver/protocol_helpers.h"
#include "dataserver/rda_server.h"
#include "gateway/gateway_options.h"
#include "gateway/gateway_sessions.h"
#include "gateway/http_gateway.h"
#include "platform/ascii.h"
#include "serverbase/random_ids.h"
#include "support/raw_client.h"

namespace server {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::RequestFrame;
using testsupport::RawClient;

constexpr int kWaitMs = 5000;

struct HttpAnswer {
    int status = 0;
    std::string body;
};

// One POST on its own connection, read to the end of its body.
std::optional<HttpAnswer> Post(std::uint16_t port, const std::string& target,
                               const std::string& body, int timeoutMs = kWaitMs) {
    // Each call opens its own connection and asks for it to be closed, so no state carries over
    // between posts except what the caller keeps in its transforms.
    RawClient c;
    if (!c.Connect(port)) return std::nullopt;
    c.Send("POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    std::string data;
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t headEnd;
    // The head is read one byte at a time so the loop stops exactly at the blank line and takes no
    // body bytes; the body is then read by length.
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        const int left = static_cast<int>((until - Clock::now()) / 1ms);
        if (left <= 0) return std::nullopt;
        std::string piece = c.ReceiveExactly(1, left);
        if (piece.empty()) return std::nullopt;
        data += piece;
    }
    HttpAnswer answer;
    // The status is the number after the first space, e.g. "HTTP/1.1 200 OK" gives 200; atoi stops
    // at the following space.
    answer.status = std::atoi(data.c_str() + data.find(' ') + 1);
    const std::string head = platform::ToLowerAscii(data.substr(0, headEnd));
    const std::size_t at = head.find("content-length:");
    // Fifteen is the length of "content-length:", and stoul skips the spaces after the colon; a
    // head without the field means an empty body.
    const std::size_t length = at == std::string::npos ? 0 : std::stoul(head.substr(at + 15));
    // Even when the deadline has passed, the body read still gets at least 1 ms, so a body that
    // has already arrived is not lost.
    const int left = std::max(1, static_cast<int>((until - Clock::now()) / 1ms));
    answer.body = c.ReceiveExactly(length, left);
    // A body shorter than announced, whether from a timeout or a close, counts as no answer at
    // all, the same as a failed connect.
    if (answer.body.size() != length) return std::nullopt;
    return answer;
}

// A client of the web-server route: frames with the cookie record, the login record first.
struct RouteClient {
    // Every new RouteClient starts with these credentials and no cookie id, so its first request
    // through the gateway makes a new session.
    RouteClient() {
        transforms.SetEncryption(etRdaEncrypt);
        transforms.AddCookie = true;
        transforms.UserName = "QORVA";
        transforms.Password = "GATEPASS";
    }
    // Asks the data server for its version through the gateway; the reply's token, or -1.
    int AskVersion(std::uint16_t gatewayPort, std::uint16_t dataPort) {
        // The query names the data server's host and port, which lets the gateway route this
        // request to the in-process data server.
        const std::string target =
            "/isapi/RdaHttp.dll/RDA?127.0.0.1&" + std::to_string(dataPort) + "&5";
        auto answer = Post(gatewayPort, target, RequestFrame(48, 0, {6, ""}, transforms));
        // The first four bytes of the body are skipped before decoding, so a body of fewer than
        // four bytes is treated as a failure.
        if (!answer || answer->status != 200 || answer->body.size() < 4) return -1;
        auto reply = rda::DecodeMessage(answer->body.substr(4), transforms);
        if (!reply) return -1;
        // Text is read only from a token 64 reply; any other reply clears lastText, so it never
        // shows text from an earlier call.
        lastText = reply->Token() == 64 ? reply->ReadText() : std::string();
        return reply->Token();
    }
    TRdaTransforms transforms;
    std::string lastText;
};

class FairGatewayTest : public ::testing::Test {
  protected:
    // A failed ASSERT in SetUp stops the test before its body runs, so no test starts without a
    // test database.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        options_.database_path = testing::MakeTestDatabase(dir_);
    }
    // Both servers bind port 0 so the system picks free ports, and the log sink given to the
    // gateway drops every line.
    void StartAll(GatewayOptions gatewayOptions = {}) {
        data_.Start(0, options_);
        gateway_ = std::make_unique<HttpGateway>(gatewayOptions, [](const std::string&) {});
        gateway_->Start(0);
    }
    std::uint16_t GatewayPort() const { return static_cast<std::uint16_t>(gateway_->Port()); }

    // This goes straight to the data server with no gateway and no cookie; it passes only if a
    // definitions frame and then a rows frame arrive and the second decodes to token 5.
    bool DirectClientServed() {
        RawClient c;
        if (!c.Connect(data_.Port())) return false;
        TRdaTransforms client;
        client.SetEncryption(etRdaEncrypt);
        c.Send(testing::SelectFrame(1, "SELECT ID FROM ITEMS WHERE ID = 3", client));
        auto defs = c.ReceiveFrame(kWaitMs);
        auto rows = c.ReceiveFrame(kWaitMs);
        return defs && rows && testing::ClientRead(*rows, client).Token() == 5;
    }

    // Members are destroyed in reverse order, so gateway_ goes before data_ and the temporary
    // directory holding the database goes last.
    QTemporaryDir dir_;
    ServerOptions options_;
    RdaServer data_{ServerLog::Silent()};
    std::unique_ptr<HttpGateway> gateway_;
};

TEST_F(FairGatewayTest, ThreeHundredLoginsLeaveRoomForDirectClientsAndNewLogins) {
    StartAll();
    // Each iteration is a fresh client with no cookie, so all 300 are new logins, far more than
    // the session cap.
    for (int i = 0; i < 300; ++i) {
        RouteClient login;
        ASSERT_EQ(login.AskVersion(GatewayPort(), data_.Port()), 48) << i << ": " << login.lastText;
    }
    // Once the cap is reached, each new login takes the place of an older session rather than
    // being refused, so the count settles exactly at the cap.
    EXPECT_EQ(gateway_->Sessions(), GatewayOptions().maxSessions);
    // The sessions that gave way closed their data-server connections.
    const auto until = Clock::now() + 5s;
    // Connections that are given up close asynchronously, so the data server's count is polled for
    // up to five seconds instead of being read once.
    while (data_.ActiveConnections() > static_cast<int>(GatewayOptions().maxSessions) &&
           Clock::now() < until) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_LE(data_.ActiveConnections(), static_cast<int>(GatewayOptions().maxSessions));
    // No refusals means the gateway never went over the data server's per-address limit, which the
    // defaults test shows is above maxSessions.
    EXPECT_EQ(data_.ConnectionsRefused(), 0);

    EXPECT_TRUE(DirectClientServed());
    RouteClient late;
    // The first call creates a session and stores its cookie id in late.transforms; the second
    // call sends that id and must be served by the same session.
    EXPECT_EQ(late.AskVersion(GatewayPort(), data_.Port()), 48) << late.lastText;
    // The latest session goes on with its cookie id.
    EXPECT_EQ(late.AskVersion(GatewayPort(), data_.Port()), 48) << late.lastText;
}

TEST_F(FairGatewayTest, AnIdleSessionEndsAndGivesItsDataServerConnectionBack) {
    GatewayOptions o;
    // With a 300 ms limit, two requests 150 ms apart each land inside the limit, even though their
    // total span reaches 300 ms.
    o.sessionIdleLimit = 300ms;
    StartAll(o);
    RouteClient client;
    ASSERT_EQ(client.AskVersion(GatewayPort(), data_.Port()), 48);
    ASSERT_EQ(data_.ActiveConnections(), 1);
    const std::int32_t id = client.transforms.CookieId;
    ASSERT_NE(id, 0);
    // Used again within the limit, it lives on.
    std::this_thread::sleep_for(150ms);
    ASSERT_EQ(client.AskVersion(GatewayPort(), data_.Port()), 48);
    std::this_thread::sleep_for(150ms);
    ASSERT_EQ(client.AskVersion(GatewayPort(), data_.Port()), 48);
    EXPECT_EQ(client.transforms.CookieId, id);
    // Unused, it ends without any further request coming in.
    const auto until = Clock::now() + 5s;
    // No request is sent while polling: the gateway must end the idle session and close its
    // data-server connection by itself.
    while ((gateway_->Sessions() > 0 || data_.ActiveConnections() > 0) && Clock::now() < until)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(gateway_->Sessions(), 0u);
    EXPECT_EQ(data_.ActiveConnections(), 0);
    // Its client is told to log in again, and does.
    EXPECT_EQ(client.AskVersion(GatewayPort(), data_.Port()), 64);
    EXPECT_EQ(client.lastText.find("Unknown session " + std::to_string(id) + ": log in again") !=
                  std::string::npos,
              true)
        << client.lastText;
    EXPECT_EQ(client.transforms.CookieId, 0);
    EXPECT_EQ(client.AskVersion(GatewayPort(), data_.Port()), 48);
}

// ---- HTTP clients that stall, trickle or lie about their length --------------------------------

// What arrives on c within timeoutMs, up to the end of the first answer's head.
std::string AnswerHead(RawClient& c, int timeoutMs) {
    // Unlike Post, a timeout or a close returns whatever arrived so far, so callers can test the
    // prefix of a partial or absent answer.
    std::string data;
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (data.find("\r\n\r\n") == std::string::npos) {
        const int left = static_cast<int>((until - Clock::now()) / 1ms);
        if (left <= 0) break;
        std::string piece = c.ReceiveExactly(1, left);
        if (piece.empty()) break;
        data += piece;
    }
    return data;
}

TEST_F(FairGatewayTest, FiftyStalledConnectionsDoNotDelayAGoodPost) {
    StartAll();
    const std::string target =
        "/isapi/RdaHttp.dll/RDA?127.0.0.1&" + std::to_string(data_.Port()) + "&5";
    std::vector<std::unique_ptr<RawClient>> stalled;
    // The stalled clients stay in the vector, with their connections open, until the test ends, so
    // they occupy the gateway throughout the good posts.
    for (int i = 0; i < 50; ++i) {
        auto c = std::make_unique<RawClient>();
        ASSERT_TRUE(c->Connect(GatewayPort()));
        // Half stop inside the head, half inside a body they announced.
        if (i % 2 == 0) {
            c->Send("POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Le");
        } else {
            c->Send("POST " + target +
                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n" +
                    std::string(10, 'x'));
        }
        stalled.push_back(std::move(c));
    }
    // The pause gives the gateway time to accept and start reading all 50 stalled connections
    // before the good posts are timed.
    std::this_thread::sleep_for(100ms);
    for (int i = 0; i < 3; ++i) {
        RouteClient good;
        const auto started = Clock::now();
        EXPECT_EQ(good.AskVersion(GatewayPort(), data_.Port()), 48) << good.lastText;
        const auto took = Clock::now() - started;
        EXPECT_LT(took, 1s);
        // The time is printed in microseconds for inspection; only the one-second bound is
        // checked.
        std::cout << "good POST answered in " << took / 1us
                  << " us beside 50 stalled connections\n";
    }
}

TEST_F(FairGatewayTest, ABadContentLengthIsRefusedAtOnce) {
    StartAll();
    struct Case {
        std::string length;
        int status;
    };
    // 1052673 is 1048576 + 4097, one byte over the default maxBodyBytes of 1052672, so it gets
    // 413; the twenty-digit value overflows 64 bits and must still get 413 rather than 400.
    const std::vector<Case> cases = {
        {"-5", 400},        {"abc", 400},     {"1e9", 400},  {"12 34", 400},
        {"+12", 400},       {"", 400},        {"0x10", 400}, {"99999999999999999999", 413},
        {"104857600", 413}, {"1052673", 413},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("Content-Length: " + c.length);
        RawClient client;
        ASSERT_TRUE(client.Connect(GatewayPort()));
        const auto started = Clock::now();
        // No body follows the head, so an answer within 500 ms shows the refusal comes from the
        // length field alone and not from a timeout.
        client.Send(
            "POST /isapi/RdaHttp.dll/RDA?127.0.0.1&9406&5 HTTP/1.1\r\nHost: x\r\n"
            "Content-Length: " +
            c.length + "\r\n\r\n");
        const std::string head = AnswerHead(client, 3000);
        EXPECT_LT(Clock::now() - started, 500ms);
        // rfind with position 0 only matches at the start, so this checks that the answer's status
        // line begins with the expected code.
        EXPECT_EQ(head.rfind("HTTP/1.1 " + std::to_string(c.status) + " ", 0), 0u) << head;
        EXPECT_TRUE(client.WaitForClose(3000));
    }
    // Two lengths that disagree, a chunked body, a POST without a length.
    const std::vector<std::pair<std::string, int>> heads = {
        {"Content-Length: 5\r\nContent-Length: 6\r\n", 400},
        {"Transfer-Encoding: chunked\r\n", 501},
        {"", 411},
    };
    // These heads cover two conflicting lengths, a chunked body and a POST with no length; only
    // the status line is checked, not the timing or the close.
    for (const auto& [fields, status] : heads) {
        RawClient client;
        ASSERT_TRUE(client.Connect(GatewayPort()));
        client.Send("POST /isapi/RdaHttp.dll/RDA?127.0.0.1&9406&5 HTTP/1.1\r\nHost: x\r\n" +
                    fields + "\r\n");
        EXPECT_EQ(AnswerHead(client, 3000).rfind("HTTP/1.1 " + std::to_string(status) + " ", 0), 0u)
            << fields;
    }
}

TEST_F(FairGatewayTest, HeadAndBodyMustArriveWithinTheirTime) {
    GatewayOptions o;
    // Both limits at 400 ms let the test see a 408 quickly; the checks on timing allow 50 ms of
    // slack below the limit.
    o.headTimeout = 400ms;
    o.bodyTimeout = 400ms;
    StartAll(o);
    const std::string head =
        "POST /isapi/RdaHttp.dll/RDA?127.0.0.1&9406&5 HTTP/1.1\r\nHost: x\r\n"
        "Content-Length: 100\r\n\r\n";
    struct Case {
        const char* name;
        std::function<void(RawClient&)> behave;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"stalls in the head", [&](RawClient& c) { c.Send(head.substr(0, 30)); },
         "the request head did not arrive within 400 ms"},
        // A byte every 50 ms: busy, but the head's time counts from its start.
        {"trickles the head",
         [&](RawClient& c) {
             // Twenty bytes at 50 ms take about a second, well past 400 ms, so a head that keeps
             // arriving must still time out when measured from its first byte.
             for (std::size_t i = 0; i < 20 && i < head.size(); ++i) {
                 c.Send(head.substr(i, 1));
                 std::this_thread::sleep_for(50ms);
             }
         },
         "the request head did not arrive within 400 ms"},
        {"stalls in the body", [&](RawClient& c) { c.Send(head + std::string(10, 'x')); },
         "the request body did not arrive within 400 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client;
        ASSERT_TRUE(client.Connect(GatewayPort()));
        const auto started = Clock::now();
        c.behave(client);
        const std::string answer = AnswerHead(client, 5000);
        const auto took = Clock::now() - started;
        EXPECT_EQ(answer.rfind("HTTP/1.1 408 Request Timeout\r\n", 0), 0u) << answer;
        EXPECT_GE(took, 350ms);
        EXPECT_LT(took, 2s);
        EXPECT_TRUE(client.WaitForClose(3000));
    }
}

// Pending bytes are counted from announced lengths: two heads announcing 1,000,000 each hold
// 2,000,000 of the 2,097,152 cap, although only seven body bytes were sent.
TEST_F(FairGatewayTest, StalledBodiesCannotMakeTheGatewayHoldMoreThanItsCap) {
    GatewayOptions o;
    o.maxPendingBodyBytes = 2 * 1048576;
    StartAll(o);
    const std::string head =
        "POST /isapi/RdaHttp.dll/RDA?127.0.0.1&9406&5 HTTP/1.1\r\nHost: x\r\n"
        "Content-Length: 1000000\r\n\r\n";
    std::vector<std::unique_ptr<RawClient>> stalled;
    for (int i = 0; i < 2; ++i) {
        auto c = std::make_unique<RawClient>();
        ASSERT_TRUE(c->Connect(GatewayPort()));
        c->Send(head + "partial");
        stalled.push_back(std::move(c));
    }
    const auto until = Clock::now() + 3s;
    // The count is polled because the gateway reads both heads asynchronously after the connects
    // return.
    while (gateway_->PendingBodyBytes() < 2000000 && Clock::now() < until)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(gateway_->PendingBodyBytes(), 2000000);
    // A third large body would pass the cap: refused at once.
    RawClient third;
    ASSERT_TRUE(third.Connect(GatewayPort()));
    // A third 1,000,000 would bring the total to 3,000,000, over the 2,097,152 cap; it is still
    // under maxBodyBytes, so the answer is 503 and not 413.
    third.Send(head);
    const std::string answer = AnswerHead(third, 3000);
    EXPECT_EQ(answer.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << answer;
    // Small requests are not counted and go on being served.
    RouteClient good;
    EXPECT_EQ(good.AskVersion(GatewayPort(), data_.Port()), 48) << good.lastText;
    // What a connection announced is given back when it goes.
    stalled.clear();
    while (gateway_->PendingBodyBytes() > 0 && Clock::now() < until + 3s)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(gateway_->PendingBodyBytes(), 0);
}

TEST_F(FairGatewayTest, AClientThatAsksForContinueGetsItAndIsServed) {
    StartAll();
    RouteClient route;
    const std::string body = RequestFrame(48, 0, {6, ""}, route.transforms);
    RawClient c;
    ASSERT_TRUE(c.Connect(GatewayPort()));
    c.Send("POST /isapi/RdaHttp.dll/RDA?127.0.0.1&" + std::to_string(data_.Port()) +
           "&5 HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n");
    // The interim head must come by itself before any body is sent; AnswerHead stops at its blank
    // line, so the next call reads the final head.
    EXPECT_EQ(AnswerHead(c, 3000), "HTTP/1.1 100 Continue\r\n\r\n");
    c.Send(body);
    EXPECT_EQ(AnswerHead(c, 3000).rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
}

TEST(GatewaySessionsTest, AFullRegistryGivesWayWithItsOldestIdleSessionOnly) {
    // An idle limit of an hour means no session here ends by time, so only the cap of 3 decides
    // who is removed.
    GatewaySessions sessions(3, std::chrono::hours(1));
    auto a = sessions.Create("a");
    auto b = sessions.Create("b");
    auto c = sessions.Create("c");
    ASSERT_TRUE(a && b && c);
    // Touching a leaves b as the least recently used of the three sessions.
    sessions.Find(a->id);  // b is now the one unused for longest
    // Holding c's busy lock marks it as running a request, which keeps it from being removed even
    // if it were the oldest.
    std::unique_lock busyC(c->busy);
    auto d = sessions.Create("d");
    ASSERT_TRUE(d);
    EXPECT_EQ(sessions.Find(b->id), nullptr);
    EXPECT_NE(sessions.Find(a->id), nullptr);
    EXPECT_NE(sessions.Find(c->id), nullptr);
    // With every session running a request, a login is refused rather than break one.
    std::unique_lock busyA(a->busy), busyD(d->busy);
    EXPECT_EQ(sessions.Create("e"), nullptr);
    EXPECT_EQ(sessions.Size(), 3u);
}

TEST(GatewayLimitsTest, DefaultsAndCommandLine) {
    const GatewayOptions defaults;
    EXPECT_EQ(defaults.maxSessions, 32u);
    EXPECT_LT(defaults.maxSessions,
              static_cast<std::size_t>(ServerOptions().max_connections_per_peer));
    EXPECT_EQ(defaults.sessionIdleLimit, 300s);
    // 1048576 + 4096 is 1,052,672 bytes, which the bad-length test relies on for its one-over
    // case.
    EXPECT_EQ(defaults.maxBodyBytes, 1048576 + 4096);
    EXPECT_EQ(defaults.headTimeout, 10s);
    EXPECT_EQ(defaults.bodyTimeout, 30s);
    EXPECT_EQ(defaults.maxConnections, 512u);
    // 64 << 20 is 67,108,864 bytes.
    EXPECT_EQ(defaults.maxPendingBodyBytes, 64 << 20);
    // Durations are given on the command line as whole seconds, e.g. "--session-idle 60" becomes
    // 60 s.
    auto line =
        ParseGatewayCommandLine({"--http-port", "80", "--max-sessions", "8", "--session-idle", "60",
                                 "--max-body", "2000000", "--head-timeout", "5", "--body-timeout",
                                 "20", "--write-timeout", "7", "--max-connections", "100"});
    ASSERT_EQ(line.error, "");
    EXPECT_EQ(line.options.maxSessions, 8u);
    EXPECT_EQ(line.options.sessionIdleLimit, 60s);
    EXPECT_EQ(line.options.maxBodyBytes, 2000000);
    EXPECT_EQ(line.options.headTimeout, 5s);
    EXPECT_EQ(line.options.bodyTimeout, 20s);
    EXPECT_EQ(line.options.writeTimeout, 7s);
    EXPECT_EQ(line.options.maxConnections, 100u);
    // A count of zero is out of range, and a non-number for a duration gives its own error naming
    // the range.
    EXPECT_EQ(ParseGatewayCommandLine({"--http-port", "80", "--max-sessions", "0"}).error,
              "--max-sessions needs a number of sessions from 1 to 10000");
    EXPECT_EQ(ParseGatewayCommandLine({"--http-port", "80", "--head-timeout", "x"}).error,
              "--head-timeout needs a number of seconds from 1 to 3600");
    EXPECT_NE(GatewayHelpText().find("--max-sessions N"), std::string::npos);
}

TEST(RandomIdsTest, IdsArePositiveAndEveryBitVaries) {
    std::set<std::int32_t> seen;
    std::uint32_t ones = 0;
    std::uint32_t zeros = 0;
    for (int i = 0; i < 2000; ++i) {
        const std::int32_t id = RandomPositiveId();
        ASSERT_GT(id, 0);
        seen.insert(id);
        // ORing the ids sets every bit that was ever 1, and ORing their complements sets every bit
        // that was ever 0, so both masks together show each bit both ways.
        ones |= static_cast<std::uint32_t>(id);
        zeros |= ~static_cast<std::uint32_t>(id);
    }
    // 2000 draws of 31 bits collide with a probability of about one in a thousand.
    EXPECT_GE(seen.size(), 1998u);
    // Every one of the low 31 bits was 1 at least once; the top bit never was, since every id is
    // positive.
    EXPECT_EQ(ones, 0x7FFFFFFFu);
    EXPECT_EQ(zeros, 0xFFFFFFFFu);
}

TEST_F(FairGatewayTest, TheLogSinkIsCalledOneLineAtATime) {
    data_.Start(0, options_);
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::vector<std::string> lines;  // no lock of its own: the gateway's keeps it sound
    // This gateway is built here, not through StartAll, so the test can give it a sink that counts
    // callers inside it at the same moment.
    HttpGateway gateway(GatewayOptions{}, [&](const std::string& line) {
        // inside goes above one only if a second call starts before the first has returned, which
        // counts as an overlap.
        if (++inside > 1) ++overlaps;
        lines.push_back(line);
        std::this_thread::sleep_for(1ms);  // widens the window for a second caller
        --inside;
    });
    gateway.Start(0);
    std::vector<std::thread> clients;
    // Eight threads each make five logins, forty requests in all, so their log lines can come from
    // many gateway threads at once.
    for (int t = 0; t < 8; ++t) {
        clients.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                RouteClient client;
                client.AskVersion(static_cast<std::uint16_t>(gateway.Port()), data_.Port());
            }
        });
    }
    for (auto& t : clients) t.join();
    // Stopping the gateway first means no sink call can still be running while lines and overlaps
    // are checked.
    gateway.Stop();
    EXPECT_EQ(overlaps, 0);
    // Forty requests must give at least forty lines, so the check assumes at least one line for
    // each request.
    EXPECT_GE(lines.size(), 40u);
}

}  // namespace
}  // namespace server
