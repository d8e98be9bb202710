// The HTTP gateway in-process on loopback, between the real client socket (the installer's HTTP
// settings) and scripted data servers; its URL forms, reply rule, sessions, failures, HTTPS and
// command line.
#include "gateway/http_gateway.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "dataclient/client_socket.h"
#include "dataclient/dataset_link.h"
#include "dataclient/http_post.h"
#include "dataclient/http_request.h"
#include "gateway/gateway_frames.h"
#include "gateway/gateway_options.h"
#include "gateway/gateway_reply_rule.h"
#include "gateway/gateway_url.h"
#include "platform/app_services.h"
#include "platform/user_messages.h"
#include "support/frame_peer.h"
#include "support/qt_app.h"
#include "support/recording_data_set.h"

namespace server {
namespace {

using namespace std::chrono_literals;
using testsupport::LoopbackConnection;
using testsupport::LoopbackPeer;

// Wait limit in milliseconds for the scripted peers' reads and, in one test, for the socket's own
// waiter; long enough that a pass never depends on it.
constexpr int kPeerWaitMs = 5000;
// Extension path the socket puts in its URL; `IsExtensionPath` accepts it in any letter case, and
// any other DLL name gets 404 from the gateway.
constexpr char kDll[] = "isapi/RdaHttp.dll";

using testsupport::RecordingDataSet;

// A data server's replies on the direct route (no cookie record).
struct DirectServer {
    // The encryption matches the gateway's codec, but `AddCookie` stays off, so these frames equal
    // what the codec forwards and what it expects back from a data server.
    DirectServer() { transforms.SetEncryption(etRdaEncrypt); }
    // An empty result ends the `while` read loop of each scripted peer below.
    std::optional<TRdaStringLine> Read(LoopbackConnection& c) {
        return testsupport::ReadMessage(c, transforms, kPeerWaitMs);
    }
    // Token 1 (definitions) is `kMoreFollows` for the reply rule, so the gateway keeps the
    // exchange open; token 13 is `kOther`.
    std::string Text(int token, int objectId, const std::string& text) {
        TRdaStringLine line;
        line.SetToken(token);
        line.SetObjectId(objectId);
        line.AddText(text);
        return testsupport::ReplyFrame(std::move(line), transforms);
    }
    // Token 5 is `kEndsRequest`, so a `Rows` frame closes the exchange; the tests expect the
    // recording data set to log the text as `rows:0:<text>`.
    std::string Rows(int objectId, const std::string& rows) {
        TRdaStringLine line;
        line.SetToken(5);
        line.SetObjectId(objectId);
        line.AddInteger(0);
        line.AddText(rows);
        line.AddInteger(0);
        return testsupport::ReplyFrame(std::move(line), transforms);
    }
    // Shared by `Read` and the two reply builders, so one `DirectServer` serves one connection's
    // frames.
    TRdaTransforms transforms;
};

// What the installer's HTTP test sets on its socket, pointed at the gateway.
void SetupHttpTransport(TRdaClientSocket& socket, int rdaPort, int webPort) {
    socket.SetEncryption(etRdaEncrypt);
    socket.OnDisconnect = [](TRdaCustomClientSocket*) {};
    socket.AutoLoginDlg = ltNoChallenge;
    socket.SetAddress("127.0.0.1");
    socket.SetHost("");
    socket.SetPort(rdaPort);
    socket.WebServer().RdaServerAddress = "127.0.0.1";
    socket.WebServer().RdaServerPort = rdaPort;
    socket.WebServer().WebServerAddress = "127.0.0.1";
    socket.WebServer().WebServerPort = webPort;
    socket.WebServer().RdaHttpDll = kDll;
    socket.SetUserName("QORVA");
    socket.SetPassword("GATEPASS");
    socket.WebServer().SetAddCookie(true);
    // Sent as the third URL field, the gateway's wait in seconds for the data server; the failure
    // test lowers it to 1 and expects "within 1 s".
    socket.WebServer().Timeout = 20;
    // The WinInet form uses the `RDA?address&port&timeout` URL; turning it off selects the
    // socket's own HTTP/1.0 carrier and the `Rda?&address&port` form.
    socket.WebServer().SetWinInet(true);
    socket.WebServer().SetUseWebServer(true);
}

// Each test gets a fresh gateway on port 0, so the system picks a free port, read back with
// `Port()`; requests and sessions therefore start empty in every test.
class HttpGatewayTest : public ::testing::Test {
  protected:
    // A core application must exist before the gateway starts.
    void SetUp() override {
        testsupport::EnsureCoreApplication();
        gateway.Start(0);
    }
    // The gateway-down test has already stopped the gateway, so this second `Stop` must be
    // harmless.
    void TearDown() override { gateway.Stop(); }

    // Runs a select through the socket; the exception text when one is raised.
    std::string Select(TRdaClientSocket& s, RecordingDataSet& dataSet, const std::string& sql) {
        std::string error;
        try {
            s.SendSelect(&dataSet, "", error, "", 0, -1, sql);
        } catch (const Exception& e) {
            return e.Message();
        }
        return error;
    }

    // Filled by the gateway's log callback; the mutex guards it because the callback may run off
    // the test thread.
    std::vector<std::string> logLines;
    std::mutex logMutex;
    // Declared after `logLines` and `logMutex`, so the lambda's captures exist before the gateway
    // is built.
    HttpGateway gateway{GatewayOptions{}, [this](const std::string& line) {
                            std::lock_guard lock(logMutex);
                            logLines.push_back(line);
                        }};
    // The scoped guard installs these scripted messages for the fixture's lifetime and needs
    // `messages` declared first.
    platform::ScriptedUserMessages messages;
    platform::ScopedUserMessages scoped{messages};
    RecordingDataSet first, second;
    DirectServer server;
};

// ---------------------------------------------------------------------------------------------
// Pure parts

TEST(GatewayUrl, BothFormsAndTheExtensionPath) {
    // `parsed` is empty when the target is refused; a timeout of -1 means the URL gave none.
    struct Case {
        std::string target;
        bool extension;
        std::optional<std::tuple<std::string, int, int>> parsed;
    };
    // The parser does not check the path: `Other.dll` and `SQL` still parse, they just fail the
    // extension check. Port 70000 is above 65535 and refused; so are a missing port, a non-numeric
    // timeout, a space in the address and a missing query.
    const std::vector<Case> cases = {
        {"/isapi/RdaHttp.dll/RDA?127.0.0.1&9406&20", true, std::make_tuple("127.0.0.1", 9406, 20)},
        {"/isapi/RdaHttp.dll/Rda?&127.0.0.1&9406", true, std::make_tuple("127.0.0.1", 9406, -1)},
        {"/scripts/Rdahttp.dll/rda?&localhost&9000", true, std::make_tuple("localhost", 9000, -1)},
        {"/ISAPI/RDAHTTP.DLL/RDA?127.0.0.1&1&5", true, std::make_tuple("127.0.0.1", 1, 5)},
        {"/isapi/RdaHttp.dll/RDA?127.0.0.1&70000&5", true, std::nullopt},
        {"/isapi/RdaHttp.dll/RDA?127.0.0.1", true, std::nullopt},
        {"/isapi/RdaHttp.dll/RDA?127.0.0.1&9406&x", true, std::nullopt},
        {"/isapi/RdaHttp.dll/RDA?a b&9406", true, std::nullopt},
        {"/isapi/RdaHttp.dll/RDA", true, std::nullopt},
        {"/isapi/Other.dll/RDA?127.0.0.1&9406&20", false, std::make_tuple("127.0.0.1", 9406, 20)},
        {"/isapi/RdaHttp.dll/SQL?127.0.0.1&9406&20", false, std::make_tuple("127.0.0.1", 9406, 20)},
        {"/RdaHttp.dll?127.0.0.1&9406", false, std::make_tuple("127.0.0.1", 9406, -1)},
    };
    for (const auto& c : cases) {
        // Only the part before `?` is the path; without a `?`, `find` gives `npos` and the whole
        // target is kept.
        const std::string path = c.target.substr(0, c.target.find('?'));
        EXPECT_EQ(IsExtensionPath(path), c.extension) << c.target;
        auto target = ParseGatewayTarget(c.target);
        ASSERT_EQ(target.has_value(), c.parsed.has_value()) << c.target;
        if (target) {
            EXPECT_EQ(target->address, std::get<0>(*c.parsed)) << c.target;
            EXPECT_EQ(target->port, std::get<1>(*c.parsed)) << c.target;
            EXPECT_EQ(target->timeoutSeconds, std::get<2>(*c.parsed)) << c.target;
        }
    }
    // Any 127.x.x.x address and "localhost" in any case count as loopback.
    EXPECT_TRUE(IsLoopbackTarget("127.0.0.1"));
    EXPECT_TRUE(IsLoopbackTarget("127.9.8.7"));
    EXPECT_TRUE(IsLoopbackTarget("LocalHost"));
    EXPECT_FALSE(IsLoopbackTarget("10.0.0.1"));
    EXPECT_FALSE(IsLoopbackTarget("example.com"));
}

TEST(GatewayFrames, RequestsLoseTheirRecordAndRepliesGainOne) {
    GatewayFrameCodec codec(etRdaEncrypt, false);
    TRdaTransforms client;
    client.SetEncryption(etRdaEncrypt);
    // With `AddCookie` and a user and password, the client frame gets the same cookie record the
    // socket sends through the gateway.
    client.AddCookie = true;
    client.UserName = "QORVA";
    client.Password = "GATEPASS";
    TRdaStringLine select;
    select.SetToken(3);
    select.SetObjectId(7);
    select.AddText("select 1");
    select.AddInteger(-1);
    // The encoded message starts with a four-byte length, which `substr(4)` drops, because
    // `DecodeRequest` takes only the body.
    const std::string frame = rda::EncodeMessage(select, client);
    GatewayRequest request = codec.DecodeRequest(frame.substr(4));
    EXPECT_TRUE(request.cookie.Login);
    EXPECT_EQ(request.cookie.UserName, "QORVA");
    EXPECT_EQ(request.token, 3);
    EXPECT_EQ(request.objectId, 7);
    // What the data server gets is what a direct client would have sent.
    TRdaTransforms direct;
    direct.SetEncryption(etRdaEncrypt);
    TRdaStringLine same;
    same.SetToken(3);
    same.SetObjectId(7);
    same.AddText("select 1");
    same.AddInteger(-1);
    // The cookie record is removed, and the rest is re-encoded exactly as a direct client would
    // encode it.
    EXPECT_EQ(request.forward, rda::EncodeMessage(same, direct));
    // A body without a cookie record is refused; the gateway answers such a request with 400.
    EXPECT_THROW(codec.DecodeRequest(request.forward.substr(4)), Exception);

    const std::string reply = DirectServer().Rows(7, "r");
    EXPECT_EQ(codec.ReplyToken(reply), 5);
    // Adds a cookie record carrying session id 4321. `CookieId` is reset to 0 first, so the check
    // below proves the id came from this reply.
    const std::string toClient = codec.ClientReply(reply, 4321);
    client.CookieId = 0;
    auto decoded = rda::DecodeMessage(toClient.substr(4), client);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->Token(), 5);
    EXPECT_EQ(client.CookieId, 4321);

    // The length field says 5 but only 3 bytes follow, so the split fails; the explicit 7 keeps
    // the embedded zero bytes in the string.
    EXPECT_FALSE(SplitFrames(std::string("\x05\x00\x00\x00"
                                         "abc",
                                         7))
                     .has_value());
    EXPECT_EQ(SplitFrames(reply + reply)->size(), 2u);
}

// Token 133 is 128 + 5, so it ends a request like 5. Token 34 never expects a reply, while token
// 48 depends on its second argument: 6 expects one and 19 does not.
TEST(GatewayReplyRule, TokensThatEndARequest) {
    EXPECT_EQ(ClassifyReply(1), ReplyKind::kMoreFollows);
    EXPECT_EQ(ClassifyReply(5), ReplyKind::kEndsRequest);
    EXPECT_EQ(ClassifyReply(133), ReplyKind::kEndsRequest);  // high bit ignored
    EXPECT_EQ(ClassifyReply(6), ReplyKind::kEndsRequest);
    EXPECT_EQ(ClassifyReply(64), ReplyKind::kEndsRequest);
    EXPECT_EQ(ClassifyReply(13), ReplyKind::kOther);
    EXPECT_TRUE(ExpectsNoReply(34, 0));
    EXPECT_FALSE(ExpectsNoReply(48, 6));
    EXPECT_TRUE(ExpectsNoReply(48, 19));
    EXPECT_FALSE(ExpectsNoReply(3, 0));
}

// `--user` splits at the first colon only, so `A:b:c` gives user A with password `b:c`; `--cipher
// none` selects no encryption.
TEST(GatewayCommandLine, Arguments) {
    auto line = ParseGatewayCommandLine({"--http-port", "8080", "--user", "A:b:c", "--user", "X:y",
                                         "--cipher", "none", "--quiet-ms", "50"});
    ASSERT_EQ(line.error, "");
    EXPECT_EQ(line.port, 8080);
    ASSERT_EQ(line.options.users.size(), 2u);
    EXPECT_EQ(line.options.users[0].name, "A");
    EXPECT_EQ(line.options.users[0].password, "b:c");
    EXPECT_EQ(line.options.encryption, etNoEncryption);
    EXPECT_EQ(line.options.quietTime, 50ms);
    // The error texts are compared exactly: the port must be 0 to 65535, the certificate and key
    // come as a pair, and `--cipher` accepts only `rda` or `none`.
    const std::vector<std::pair<std::vector<std::string>, std::string>> bad = {
        {{}, "--http-port is required"},
        {{"--http-port", "70000"}, "--http-port needs a port number from 0 to 65535"},
        {{"--http-port", "1", "--https-cert", "c.pem"}, "--https-cert and --https-key go together"},
        {{"--http-port", "1", "--cipher", "des"}, "--cipher needs rda or none, got des"},
        {{"--http-port", "1", "--frobnicate"}, "unknown argument --frobnicate"},
    };
    for (const auto& [args, error] : bad) EXPECT_EQ(ParseGatewayCommandLine(args).error, error);
    // `--help` sets `showHelp` even without the otherwise required `--http-port`.
    EXPECT_TRUE(ParseGatewayCommandLine({"--help"}).showHelp);
}

// ---------------------------------------------------------------------------------------------
// Between the client socket and a scripted data server

TEST_F(HttpGatewayTest, SessionsCarryRequestsToOneDataServerConnection) {
    // Filled on the peer's thread; it is read only after both selects have returned.
    std::vector<int> tokens;
    LoopbackPeer data([&](LoopbackConnection& c) {
        while (auto request = server.Read(c)) {
            tokens.push_back(request->Token());
            const int id = request->ObjectId();
            // Definitions, a pause longer than the quiet time, then the rows: the definitions
            // announce them, so the gateway waits.
            c.Send(server.Text(1, id, "ID,3,0"));
            // A token 1 frame is `kMoreFollows`, so this pause, longer than the default quiet
            // time, must not end the exchange; `replyFrames` of 2 confirms both frames went out in
            // one reply.
            c.Pause(300);
            c.Send(server.Rows(id, "rows" + std::to_string(id)));
        }
    });
    TRdaClientSocket socket;
    SetupHttpTransport(socket, data.Port(), gateway.Port());
    // The first select logs in through the copy. After `CopySettingsTo`, the second select carries
    // the session id instead of logging in again, and the original socket reports the same id.
    auto copy = socket.CreateCopy();
    EXPECT_EQ(Select(*copy, first, "select 1"), "");
    socket.CopySettingsTo(*copy);
    EXPECT_EQ(Select(*copy, second, "select 2"), "");
    EXPECT_EQ(first.events, (std::vector<std::string>{"defs:ID,3,0", "rows:0:rows1"}));
    EXPECT_EQ(second.events, (std::vector<std::string>{"defs:ID,3,0", "rows:0:rows2"}));
    EXPECT_EQ(tokens, (std::vector<int>{3, 3}));
    // Both sessions' requests travel over a single data-server connection.
    EXPECT_EQ(data.Accepted(), 1);

    auto requests = gateway.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].login);
    EXPECT_EQ(requests[0].userName, "QORVA");
    EXPECT_EQ(requests[0].replyFrames, 2);
    EXPECT_FALSE(requests[1].login);
    EXPECT_NE(requests[0].sessionId, 0);
    EXPECT_EQ(requests[1].cookieId, requests[0].sessionId);
    EXPECT_EQ(socket.CookieId(), requests[0].sessionId);
    EXPECT_EQ(gateway.Sessions(), 1u);
}

TEST_F(HttpGatewayTest, UnknownSessionsAndRefusedLoginsAreServerExceptions) {
    LoopbackPeer data([&](LoopbackConnection& c) {
        while (auto request = server.Read(c)) c.Send(server.Rows(request->ObjectId(), "r"));
    });
    {
        TRdaClientSocket s;
        SetupHttpTransport(s, data.Port(), gateway.Port());
        // 999 is a session the fresh gateway never issued.
        s.SetCookieId(999);
        EXPECT_EQ(Select(s, first, "select 1"), "\rUnknown session 999: log in again");
        EXPECT_EQ(s.CookieId(), 0) << "the exception's record carries id 0: the next one logs in";
        // The next select logs in again and gets a new nonzero session.
        EXPECT_EQ(Select(s, first, "select 1"), "");
        EXPECT_NE(s.CookieId(), 0);
        s.RemoveDataSet(&first);
    }
    {
        TRdaClientSocket s;
        SetupHttpTransport(s, data.Port(), gateway.Port());
        // The gateway refuses the login itself, without contacting the data server.
        s.SetPassword("WRONG");
        EXPECT_EQ(Select(s, second, "select 1"),
                  "\rLogin refused for user QORVA: wrong user name or password");
        s.RemoveDataSet(&second);
    }
    // The one accepted connection comes from the successful retry in the first block.
    EXPECT_EQ(data.Accepted(), 1) << "neither failure reaches the data server";
}

TEST_F(HttpGatewayTest, DataServerFailuresNameTheDataServer) {
    // A closed port gives "Connection refused". The silent peer accepts the connection but never
    // answers for 5 s, longer than the 1 s limit.
    testsupport::LoopbackClosedPort closed;
    LoopbackPeer silent(testsupport::peers::StaySilent(5000));
    const std::vector<std::pair<int, std::string>> cases = {
        {closed.Port(), "\rCannot reach the data server at 127.0.0.1:" +
                            std::to_string(closed.Port()) + " (Connection refused)"},
        {silent.Port(), "\rThe data server at 127.0.0.1:" + std::to_string(silent.Port()) +
                            " did not answer within 1 s"},
    };
    for (const auto& [port, text] : cases) {
        RecordingDataSet dataSet;
        TRdaClientSocket s;
        SetupHttpTransport(s, port, gateway.Port());
        // Travels in the URL as the gateway's wait for the data server.
        s.WebServer().Timeout = 1;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(Select(s, dataSet, "select 1"), text);
        // Under 4 s shows the gateway used the 1 s from the URL rather than the default 20 s or
        // the peer's 5 s.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
        // The failed frame is not left waiting in the socket's queue.
        EXPECT_EQ(s.OutQueueCount(), 0u);
        s.RemoveDataSet(&dataSet);
    }
}

// These requests are posted with `TRdaHttpPost` directly, bypassing the socket, so each failure
// reaches the gateway unchanged.
TEST_F(HttpGatewayTest, RequestsTheGatewayCannotServeAreHttpErrors) {
    const std::string frame = rda::FrameOutgoing(std::string(60, '\x04'));
    struct Case {
        std::string path;
        std::string body;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"/isapi/Other.dll/RDA?127.0.0.1&9406&20", frame, "Not Found (404)"},
        {"/isapi/RdaHttp.dll/RDA?127.0.0.1", frame, "Bad Request (400)"},
        {"/isapi/RdaHttp.dll/RDA?0.0.0.0&9406&20", frame, "Forbidden (403)"},
        {"/isapi/RdaHttp.dll/RDA?127.0.0.1&9406&20", "not frames", "Bad Request (400)"},
        // Sixty bytes of zeros once decrypted: no cookie record in front.
        {"/isapi/RdaHttp.dll/RDA?127.0.0.1&9406&20", frame, "Bad Request (400)"},
    };
    for (const auto& c : cases) {
        TRdaHttpPost get;
        get.Server = "127.0.0.1";
        get.Port = gateway.Port();
        get.Path = c.path;
        get.Body = c.body;
        get.Perform();
        // `ErrorText` holds the reason phrase and the status of the gateway's answer.
        EXPECT_EQ(get.ErrorText, c.error) << c.path;
    }
}

TEST_F(HttpGatewayTest, TheSocketsOwnHttpCarrierUsesTheOtherUrlForm) {
    LoopbackPeer data([&](LoopbackConnection& c) {
        while (auto request = server.Read(c)) {
            // A frame of a token the rule does not know, then quiet: the reply ends.
            c.Send(server.Text(13, 0, "broadcast") + server.Rows(request->ObjectId(), "r"));
        }
    });
    TRdaClientSocket s;
    SetupHttpTransport(s, data.Port(), gateway.Port());
    s.WebServer().SetWinInet(false);
    std::vector<std::string> broadcasts;
    s.OnServerBroadcast = [&](TRdaClientSocket*, const std::string& text) {
        broadcasts.push_back(text);
    };
    // Gives the socket's own carrier the same 5 s limit as the scripted peer.
    s.Waiter().TimeLimit = kPeerWaitMs;
    EXPECT_EQ(Select(s, first, "select 1"), "");
    EXPECT_EQ(Select(s, first, "select 2"), "");
    // Each exchange delivers both its broadcast and its rows, and the second request reuses the
    // first one's session.
    EXPECT_EQ(first.events, (std::vector<std::string>{"rows:0:r", "rows:0:r"}));
    EXPECT_EQ(broadcasts, (std::vector<std::string>{"broadcast", "broadcast"}));
    auto requests = gateway.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].cookieId, requests[0].sessionId);
    // The own carrier may leave a connection open, so it is closed before the data set is removed.
    if (s.Active()) s.DisconnectAndWait();
    s.RemoveDataSet(&first);
}

TEST_F(HttpGatewayTest, ARequestWithoutReplyIsAnsweredAfterTheQuietTime) {
    LoopbackPeer data([&](LoopbackConnection& c) {
        while (auto request = server.Read(c)) {
            // Only selects (token 3) are answered; the release cursor request (token 34) gets
            // nothing back.
            if (request->Token() == 3) c.Send(server.Rows(request->ObjectId(), "r"));
        }
    });
    TRdaClientSocket s;
    SetupHttpTransport(s, data.Port(), gateway.Port());
    EXPECT_EQ(Select(s, first, "select 1"), "");
    // The release is never answered: its exchange ends after the quiet time, not the 20 s.
    s.SendReleaseCursor(&first);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Select(s, first, "select 2"), "");
    // The timing covers the select that follows the unanswered release, which must finish in under
    // a second.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    EXPECT_EQ(first.events, (std::vector<std::string>{"rows:0:r", "rows:0:r"}));
    auto requests = gateway.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // Token 34 is logged with zero reply frames, and the following select keeps the same session
    // and data-server connection.
    EXPECT_EQ(requests[1].token, 34);
    EXPECT_EQ(requests[1].replyFrames, 0);
    EXPECT_EQ(requests[2].sessionId, requests[0].sessionId);
    EXPECT_EQ(data.Accepted(), 1);
    s.RemoveDataSet(&first);
}

TEST_F(HttpGatewayTest, WithTheGatewayDownTheErrorIsClearAndTheFrameIsGone) {
    // The port stays known but is closed once the gateway stops; data port 9406 is never reached.
    const int port = gateway.Port();
    gateway.Stop();
    TRdaClientSocket s;
    SetupHttpTransport(s, 9406, port);
    // This message has no leading `\r`: it comes from the socket, not as a server exception.
    EXPECT_EQ(Select(s, first, "select 1"),
              "A connection with the web server 127.0.0.1:" + std::to_string(port) +
                  " could not be established (Connection refused)");
    EXPECT_EQ(s.OutQueueCount(), 0u);
    s.RemoveDataSet(&first);
}

// ---------------------------------------------------------------------------------------------
// HTTPS

// Certificates made with the openssl program for one test run.
class Certificates {
  public:
    Certificates() {
        if (!dir_.isValid()) return;
        const std::string d = dir_.path().toStdString();
        std::ofstream(d + "/ip.ext") << "subjectAltName=IP:127.0.0.1\n";
        std::ofstream(d + "/other.ext") << "subjectAltName=DNS:otherhost\n";
        const std::string key =
            "openssl ecparam -name prime256v1 -genkey -noout -out " + d + "/key.pem";
        auto cert = [&](const std::string& name, const std::string& ext, int days) {
            return "openssl req -new -key " + d + "/key.pem -subj /CN=test -out " + d + "/" + name +
                   ".csr && openssl x509 -req -in " + d + "/" + name + ".csr -signkey " + d +
                   "/key.pem -days " + std::to_string(days) + " -extfile " + d + "/" + ext +
                   " -out " + d + "/" + name + ".pem";
        };
        const std::string all = "(" + key + " && " + cert("good", "ip.ext", 2) + " && " +
                                cert("expired", "ip.ext", 0) + " && " +
                                cert("other", "other.ext", 2) + ") >/dev/null 2>&1";
        made_ = std::system(all.c_str()) == 0;
    }
    bool Made() const { return made_; }
    // Also gives the key's path, as `Path("key")`.
    std::string Path(const std::string& name) const {
        return dir_.path().toStdString() + "/" + name + ".pem";
    }

  private:
    // `QTemporaryDir` removes the directory and its files when the object is destroyed.
    QTemporaryDir dir_;
    bool made_ = false;
};

TEST(HttpGatewayHttps, CertificateChecksAndTheirRelaxations) {
    testsupport::EnsureCoreApplication();
    Certificates certs;
    if (!certs.Made()) GTEST_SKIP() << "the openssl program is not available";
    // "expired" ends the second it was made.
    std::this_thread::sleep_for(1100ms);
    platform::ScriptedUserMessages messages;
    platform::ScopedUserMessages scoped{messages};
    LoopbackPeer data(
        [&](LoopbackConnection& c) {
            // One `DirectServer` per connection, so each connection has its own transforms.
            DirectServer server;
            while (auto request = server.Read(c))
                c.Send(server.Rows(request->ObjectId(), "secure"));
        },
        20);

    struct Case {
        std::string cert;
        // The HTTPS client's trusted authorities, swapped per case.
        bool trust;  // the certificate is trusted as its own authority
        unsigned options;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"good", false, 0, false},
        {"good", false, soIgnoreInvalidCertCA, true},
        {"good", true, 0, true},
        {"expired", true, 0, false},
        {"expired", true, soIgnoreInvalidCertDate, true},
        {"expired", true, soIgnoreInvalidCertName, false},
        {"other", true, 0, false},
        {"other", true, soIgnoreInvalidCertName, true},
        {"other", false, soIgnoreInvalidCertCA, false},
        {"other", false, soIgnoreInvalidCertCA | soIgnoreInvalidCertName, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cert + " trusted " + std::to_string(c.trust) + " options " +
                     std::to_string(c.options));
        GatewayOptions options;
        options.certFile = certs.Path(c.cert);
        options.keyFile = certs.Path("key");
        // A new HTTPS gateway per case, built with that case's certificate and the shared key.
        HttpGateway gateway(options, [](const std::string&) {});
        gateway.Start(0);
        TRdaHttpPost::SetConnectTo({"127.0.0.1:443:127.0.0.1:" + std::to_string(gateway.Port())});
        TRdaHttpPost::SetTrustedCertificates(c.trust ? certs.Path(c.cert) : "");
        RecordingDataSet dataSet;
        TRdaClientSocket s;
        SetupHttpTransport(s, data.Port(), 8080);
        s.WebServer().UseSSL = true;
        s.WebServer().SSLOptions = c.options;
        std::string error;
        std::string raised;
        try {
            s.SendSelect(&dataSet, "", error, "", 0, -1, "select 1");
        } catch (const Exception& e) {
            raised = e.Message();
        }
        // These are process-wide settings, reset before the checks so that a failing case cannot
        // affect the next case or test.
        TRdaHttpPost::SetConnectTo({});
        TRdaHttpPost::SetTrustedCertificates("");
        if (c.accepted) {
            EXPECT_EQ(raised, "");
            EXPECT_EQ(dataSet.events, (std::vector<std::string>{"rows:0:secure"}));
        } else {
            // `find` rather than equality, because the message goes on after this text.
            EXPECT_NE(raised.find("The certificate of the web server 127.0.0.1:443 was refused"),
                      std::string::npos)
                << raised;
            EXPECT_TRUE(dataSet.events.empty());
        }
        s.RemoveDataSet(&dataSet);
    }
}

}  // namespace
}  // namespace server
