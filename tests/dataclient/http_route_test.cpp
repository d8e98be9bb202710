// The web-server route of the client socket against scripted loopback web servers: the HTTP
// stack's carrier (one POST per exchange on a worker thread), the socket's own HTTP/1.0
// carrier, the cookie record end to end, the speed floor of an exchange against a web server
// that trickles, and the pure request and reply forms.
#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <regex>

#include "dataclient/client_errors.h"
#include "dataclient/client_socket.h"
#include "dataclient/dataset_link.h"
#include "dataclient/http_post.h"
#include "dataclient/http_reply_reader.h"
#include "dataclient/http_request.h"
#include "dataclient/http_stage.h"
#include "dataclient/param_list.h"
#include "dataclient/status_bar.h"
#include "platform/app_services.h"
#include "platform/timer.h"
#include "platform/user_messages.h"
#include "support/frame_peer.h"
#include "support/http_peer.h"
#include "support/loopback_peer.h"
#include "support/pump_events.h"
#include "support/qt_app.h"
#include "support/recording_data_set.h"
#include "support/scoped_environment.h"
#include "support/trickle_peer.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// Each peer passes this to ReadHttpRequest as its wait; a peer loop written as `while (auto
// request = ReadHttpRequest(...))` ends once no request arrives within it.
constexpr int kPeerWaitMs = 5000;
// Written without a leading slash. The forms below add one ("/isapi/RdaHttp.dll/..."), and the
// same constant feeds both the socket's settings and the expected request lines.
constexpr char kDll[] = "isapi/RdaHttp.dll";

// Records every text with the thread it was shown on.
class RecordingStatusBar : public TRdaStatusBar {
  public:
    // Keeps panel, text and calling thread for each call, in call order, so tests can check that
    // every stage text lands on panel 1 and on the application's thread.
    void SetPanelText(int panel, const std::string& text) override {
        shown.push_back({panel, text, QThread::currentThread()});
    }
    struct Shown {
        int panel;
        std::string text;
        QThread* thread;
    };
    // Tests clear this after setup steps, because those steps write to panel 0 themselves.
    std::vector<Shown> shown;
};

// The data server's side of the cookie record: replies carry the 7-byte record in clear in
// front of the encrypted body.
struct ServerSide {
    // Matches the fixture socket's etRdaEncrypt. AddCookie makes Decode expect the cookie record
    // and makes replies put the 7-byte record in front of the body.
    ServerSide() {
        transforms.SetEncryption(etRdaEncrypt);
        transforms.AddCookie = true;
    }
    // Decodes one request frame as the extension sees it; the cookie record comes out apart.
    std::optional<TRdaStringLine> Decode(const std::string& frame, TRdaCookieRecord& cookie) {
        // The first four bytes of a request body are dropped before decoding. A body shorter than
        // that yields nothing, and a peer treats that as an undecodable request.
        if (frame.size() < 4) return std::nullopt;
        return rda::ServerDecodeMessage(frame.substr(4), transforms, &cookie);
    }
    // CookieId is set on the shared transforms before framing. The id then travels in this reply's
    // 7-byte record and stays set for later replies built by the same ServerSide.
    std::string Reply(TRdaStringLine line, std::int32_t cookieId) {
        transforms.CookieId = cookieId;
        return ReplyFrame(std::move(line), transforms);
    }
    // A token-1 reply: the object id, then one definition text. The recording dataset turns it
    // into a "defs:<text>" event.
    std::string Defs(int objectId, const std::string& text, std::int32_t cookieId) {
        TRdaStringLine line;
        line.SetToken(1);
        line.SetObjectId(objectId);
        line.AddText(text);
        return Reply(std::move(line), cookieId);
    }
    // A token-5 reply: the object id, an integer, the rows text and another integer. The recording
    // dataset reports it as "rows:0:<text>".
    std::string Rows(int objectId, const std::string& rows, std::int32_t cookieId) {
        TRdaStringLine line;
        line.SetToken(5);
        line.SetObjectId(objectId);
        line.AddInteger(0);
        line.AddText(rows);
        line.AddInteger(0);
        return Reply(std::move(line), cookieId);
    }
    // Shared by every reply this helper builds, so the last CookieId given stays in force.
    TRdaTransforms transforms;
};

// What the installer's HTTP test sets on its socket.
void SetupHttpTransport(TRdaClientSocket& socket, int rdaPort, int webPort) {
    // The data server's address and port are given both to the socket itself and to the web-server
    // settings. UseWebServer is switched on last: switching it on copies the web server's address
    // and port into the socket's Host and Port (see the route-switching test), so every field must
    // already be set.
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
    socket.WebServer().Timeout = 20;
    // Turning this on installs the socket's OnWinInetStatus handler, which the copy test asserts.
    socket.WebServer().WinInetToStatusBar = true;
    // True selects the HTTP stack's carrier. OwnCarrierTest switches it back off after this setup
    // to get the socket's own HTTP/1.0 carrier.
    socket.WebServer().SetWinInet(true);
    socket.WebServer().SetUseWebServer(true);
}

class HttpRouteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Makes sure an application instance exists before any socket work, since the tests pump
        // events and compare threads against the application's thread.
        EnsureCoreApplication();
        socket.SetEncryption(etRdaEncrypt);
        // A no-op handler, so a disconnect during a test has a handler to call.
        socket.OnDisconnect = [](TRdaCustomClientSocket*) {};
    }

    // Returns whether done became true within the bound. The default bound is five seconds.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = 5s) {
        return testsupport::PumpUntil(done, bound);
    }

    // Records every message shown and answers prompts from a queue. Tests read Shown() and call
    // QueuePrompt before an exchange.
    platform::ScriptedUserMessages messages;
    // Puts the scripted messages in place for the lifetime of the fixture.
    platform::ScopedUserMessages scoped{messages};
    // Before the sockets: a socket tells its registered datasets when it goes away.
    RecordingDataSet first, second;
    TRdaClientSocket socket;
    // One instance serves every peer in a test, so a cookie id set by one reply carries over to
    // the next.
    ServerSide server;
};

// ---------------------------------------------------------------------------------------------
// Pure forms

TEST(HttpForms, UrlPathAndTunnelRequestAreExact) {
    // The stack's form: uppercase "RDA", then data server address, port and timeout joined by "&",
    // with no leading "&".
    EXPECT_EQ(rda::HttpPostPath(kDll, "127.0.0.1", 9406, 20),
              "/isapi/RdaHttp.dll/RDA?127.0.0.1&9406&20");
    // The frame holds zero bytes, so it needs the length-taking constructor. Content-Length counts
    // all 6 bytes.
    const std::string frame("\x02\x00\x00\x00\x00\x01", 6);
    // The tunnel form differs from the path above: "Rda", a leading "&", no timeout, HTTP/1.0, and
    // a fixed set of headers before the body.
    EXPECT_EQ(rda::HttpTunnelRequest(kDll, "127.0.0.1", 9406, frame),
              "POST /isapi/RdaHttp.dll/Rda?&127.0.0.1&9406 HTTP/1.0\r\n"
              "Accept: */*\r\n"
              "Accept-Language: en-us\r\n"
              "Content-Type: application/x-www-form-urlencoded\r\n"
              "User-Agent: Mozilla/4.0 \r\n"
              "Connection: Keep-Alive\r\n"
              "Content-Length: 6\r\n"
              "\r\n" +
                  frame);
}

// A proxy needs the absolute URL and a Host header. Proxy-Authorization is added only when an
// authorization string is given, and an IPv6 host is bracketed in both places.
TEST(HttpForms, TheTunnelRequestThroughAProxyNamesTheWebServerAndItsCredentials) {
    const std::string frame("\x02\x00\x00\x00\x00\x01", 6);
    // Every case shares this tail after the request line and the proxy-only headers.
    const std::string rest =
        "Accept: */*\r\n"
        "Accept-Language: en-us\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\n"
        "User-Agent: Mozilla/4.0 \r\n"
        "Connection: Keep-Alive\r\n"
        "Content-Length: 6\r\n"
        "\r\n" +
        frame;
    struct Case {
        const char* name;
        std::optional<rda::HttpTunnelProxyForm> proxy;
        std::string head;
    };
    const std::vector<Case> cases = {
        {"straight to the web server", std::nullopt,
         "POST /isapi/RdaHttp.dll/Rda?&127.0.0.1&9406 HTTP/1.0\r\n"},
        {"through a proxy, no credentials known",
         rda::HttpTunnelProxyForm{.webHost = "web.example", .webPort = 80, .authorization = ""},
         "POST http://web.example:80/isapi/RdaHttp.dll/Rda?&127.0.0.1&9406 HTTP/1.0\r\n"
         "Host: web.example:80\r\n"},
        {"through a proxy with credentials",
         rda::HttpTunnelProxyForm{
             .webHost = "127.0.0.1", .webPort = 8080, .authorization = "Basic dXNlcjpzZWNyZXQ="},
         "POST http://127.0.0.1:8080/isapi/RdaHttp.dll/Rda?&127.0.0.1&9406 HTTP/1.0\r\n"
         "Host: 127.0.0.1:8080\r\n"
         "Proxy-Authorization: Basic dXNlcjpzZWNyZXQ=\r\n"},
        {"an IPv6 web server in brackets",
         rda::HttpTunnelProxyForm{.webHost = "::1", .webPort = 81, .authorization = ""},
         "POST http://[::1]:81/isapi/RdaHttp.dll/Rda?&127.0.0.1&9406 HTTP/1.0\r\n"
         "Host: [::1]:81\r\n"},
    };
    // The no-proxy case goes through HttpTunnelRequest, so the table also checks that both forms
    // share the same tail.
    for (const Case& c : cases) {
        const std::string request =
            c.proxy ? rda::HttpTunnelProxyRequest(*c.proxy, kDll, "127.0.0.1", 9406, frame)
                    : rda::HttpTunnelRequest(kDll, "127.0.0.1", 9406, frame);
        EXPECT_EQ(request, c.head + rest) << c.name;
    }
}

TEST(HttpForms, ReplyReaderTakesTheBodyOverSeveralReadsAndNeverReadsPastIt) {
    rda::HttpReplyReader reader;
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n";
    // The blank line arrives split over two reads.
    reader.Feed(head.substr(0, head.size() - 2));
    // The head is not complete until its final CRLF has arrived.
    EXPECT_FALSE(reader.HeadComplete());
    // The rest of the head and six body bytes come in one read, so 10 - 6 = 4 bytes are still
    // wanted.
    reader.Feed(head.substr(head.size() - 2) + "012345");
    ASSERT_TRUE(reader.HeadComplete());
    EXPECT_FALSE(reader.Complete());
    EXPECT_EQ(reader.Wanted(), 4u);
    // Feeding exactly the wanted bytes completes the body and brings Wanted to 0.
    reader.Feed("6789");
    ASSERT_TRUE(reader.Complete());
    EXPECT_EQ(reader.Wanted(), 0u);
    EXPECT_EQ(reader.TakeBody(), "0123456789");
    EXPECT_EQ(reader.StatusCode(), 200);
}

// The header name matches regardless of case and spaces around the value are trimmed ("  7 " gives
// 7). A missing or malformed length gives -1, which is exactly when the body runs until the
// connection closes.
TEST(HttpForms, ReplyHeadsParse) {
    struct Case {
        std::string head;
        int status;
        std::string reason;
        std::int64_t length;
    };
    const std::vector<Case> cases = {
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", 404, "Not Found", 0},
        {"HTTP/1.0 200 OK\r\ncontent-length:  7 \r\n\r\n", 200, "OK", 7},
        {"HTTP/1.0 200 OK\r\nServer: x\r\n\r\n", 200, "OK", -1},
        {"HTTP/1.0 200 OK\r\nContent-Length: 12abc\r\n\r\n", 200, "OK", -1},
        {"HTTP/1.1 502 Cannot reach the data server\r\n\r\n", 502, "Cannot reach the data server",
         -1},
    };
    for (const auto& c : cases) {
        rda::HttpReplyReader reader;
        reader.Feed(c.head);
        ASSERT_TRUE(reader.HeadComplete()) << c.head;
        EXPECT_EQ(reader.StatusCode(), c.status) << c.head;
        EXPECT_EQ(reader.ReasonPhrase(), c.reason) << c.head;
        EXPECT_EQ(reader.ContentLength(), c.length) << c.head;
        EXPECT_EQ(reader.UntilClose(), c.length < 0) << c.head;
    }
    rda::HttpReplyReader endless;
    // A head longer than kMaxHead with no blank line raises instead of buffering further.
    EXPECT_THROW(endless.Feed(std::string(rda::HttpReplyReader::kMaxHead + 1, 'x')), Exception);
    // A length of 17 digits is a number like any other, far above what a reply may carry.
    rda::HttpReplyReader huge;
    EXPECT_THROW(huge.Feed("HTTP/1.0 200 OK\r\nContent-Length: 12345678901234567\r\n\r\n"),
                 Exception);
}

// Codes 20 and 60 share a text, 70 maps to an empty text, and a code not in the list, such as 99,
// gives "Unknown State".
TEST(HttpForms, StatusTexts) {
    const std::vector<std::pair<unsigned, std::string>> cases = {{10, "Resolving..."},
                                                                 {20, "Connecting..."},
                                                                 {60, "Connecting..."},
                                                                 {21, "Connected"},
                                                                 {31, "Request Sent"},
                                                                 {43, "Invalid"},
                                                                 {70, ""},
                                                                 {100, "Request Complete"},
                                                                 {99, "Unknown State"}};
    for (const auto& [code, text] : cases) EXPECT_EQ(rda::HttpStageText(code), text) << code;
}

// ---------------------------------------------------------------------------------------------
// The HTTP stack's carrier

TEST_F(HttpRouteTest, PostCarriesTheCookieRecordAndEveryReplyFrameIsDispatched) {
    std::vector<SeenHttpRequest> requests;
    std::vector<TRdaCookieRecord> cookies;
    // The peer serves requests on one connection until none arrives within the wait.
    LoopbackPeer peer(
        [&](LoopbackConnection& c) {
            while (auto request = ReadHttpRequest(c, kPeerWaitMs)) {
                TRdaCookieRecord cookie;
                auto select = server.Decode(request->body, cookie);
                requests.push_back(*request);
                cookies.push_back(cookie);
                // An undecodable body ends the connection without a reply.
                if (!select) return;
                const int id = select->ObjectId();
                // Each reply body carries definitions and rows for the request's own object id,
                // both stamped with cookie id 1234. The first dataset therefore sees "r1" and the
                // second "r2".
                c.Send(HttpReply(200, "OK",
                                 server.Defs(id, "ID,3,0", 1234) +
                                     server.Rows(id, "r" + std::to_string(id), 1234)));
            }
        },
        4);
    SetupHttpTransport(socket, 9406, peer.Port());
    // Sets the route directly with the same values the setup gave, before the copy is made from
    // the socket.
    socket.SetWebServerRoute("127.0.0.1", "127.0.0.1", 9406, peer.Port(), kDll);
    // Both selects go through the copy, which carries the socket's route settings.
    auto copy = socket.CreateCopy();
    std::string error;
    copy->SendSelect(&first, "", error, "", 0, -1, "select 1");
    // Between the two selects, the id 1234 learned by the copy moves back to the socket, and the
    // socket's settings go to the copy again.
    socket.CopySettingsTo(*copy);
    copy->SendSelect(&second, "", error, "", 0, -1, "select 2");

    EXPECT_EQ(first.events, (std::vector<std::string>{"defs:ID,3,0", "rows:0:r1"}));
    EXPECT_EQ(second.events, (std::vector<std::string>{"defs:ID,3,0", "rows:0:r2"}));
    ASSERT_EQ(requests.size(), 2u);
    // The stack's carrier posts to the HttpPostPath form over HTTP/1.1, unlike the tunnel form the
    // socket's own carrier uses.
    EXPECT_EQ(requests[0].RequestLine(), "POST /isapi/RdaHttp.dll/RDA?127.0.0.1&9406&20 HTTP/1.1");
    EXPECT_EQ(requests[0].Header("User-Agent"), "Rda 2");
    EXPECT_EQ(requests[0].Header("Accept"), "application/octet-stream");
    // The first request logs in with the 34-byte record; the reply's id comes back in the
    // 7-byte record of the next one, and the copy hands it back to the socket.
    EXPECT_TRUE(cookies[0].Login);
    EXPECT_EQ(cookies[0].UserName, "QORVA");
    EXPECT_EQ(cookies[0].Password, "GATEPASS");
    // The sum fixes the size of the login request. The leading 4 is what ServerSide::Decode skips,
    // and 34 is the login record.
    EXPECT_EQ(requests[0].body.size(), 4u + 34u + 50u + 8u + 2u + 1u + 1u);
    // Only the first request logs in. The second carries the id from the first reply.
    EXPECT_FALSE(cookies[1].Login);
    EXPECT_EQ(cookies[1].CookieId, 1234);
    EXPECT_EQ(socket.CookieId(), 1234);
    // Both frames left the copy's queue once their replies were handled.
    EXPECT_EQ(copy->OutQueueCount(), 0u);
    EXPECT_EQ(copy->Route(), TRdaRoute::kWebServer);
    EXPECT_TRUE(messages.Shown().empty());
}

TEST_F(HttpRouteTest, TheGuiThreadKeepsTurningAndStagesShowInPanelOne) {
    LoopbackPeer peer([&](LoopbackConnection& c) {
        auto request = ReadHttpRequest(c, kPeerWaitMs);
        if (!request) return;
        TRdaCookieRecord cookie;
        auto select = server.Decode(request->body, cookie);
        // The 300 ms pause keeps the worker waiting long enough for the 20 ms timer to tick well
        // over five times, but only if the GUI thread keeps running events.
        c.Pause(300);
        // With an undecodable request the peer still answers, with object id 0.
        c.Send(HttpReply(200, "OK", server.Rows(select ? select->ObjectId() : 0, "late", 7)));
    });
    RecordingStatusBar bar;
    socket.SetStatusBar(&bar);
    SetupHttpTransport(socket, 9406, peer.Port());
    // Setup wrote route texts to the bar. Only the exchange's stages are to be compared.
    bar.shown.clear();
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    std::vector<QThread*> progressThreads;
    socket.ProgressBar = true;
    // Each call records the expected and received counts and the calling thread, which must be the
    // application's thread.
    socket.OnReadProgress = [&](TRdaClientSocket*, std::int64_t expected, std::int64_t received) {
        progress.emplace_back(expected, received);
        progressThreads.push_back(QThread::currentThread());
    };
    auto copy = socket.CreateCopy();
    bar.shown.clear();  // making the copy applied the route to the socket again (panel 0)
    int ticks = 0;
    platform::Timer timer;
    timer.SetInterval(20);
    // The timer ticks only while events are processed, so the tick count shows whether SendSelect
    // blocked the GUI thread.
    timer.SetOnTimer([&] { ++ticks; });
    RecordingDataSet& dataSet = first;
    std::string error;
    copy->SendSelect(&dataSet, "", error, "", 0, -1, "select 1");
    timer.SetEnabled(false);
    // The bar is a local that dies before the fixture's socket, so the socket must drop its
    // pointer before the test ends.
    socket.SetStatusBar(nullptr);

    EXPECT_EQ(dataSet.events, (std::vector<std::string>{"rows:0:late"}));
    EXPECT_GE(ticks, 5) << "timers must keep firing while the worker waits for the reply";
    std::vector<std::string> texts;
    // Every stage text comes from the worker's exchange, yet each must be shown on panel 1 and on
    // the application's thread.
    for (const auto& s : bar.shown) {
        EXPECT_EQ(s.panel, 1);
        EXPECT_EQ(s.thread, QCoreApplication::instance()->thread());
        texts.push_back(s.text);
    }
    // The sequence ends with an empty text, which clears panel 1 after the exchange.
    const std::vector<std::string> expected = {
        "Resolving...",       "Resolved",           "Connecting...",         "Connected",
        "Sending Request...", "Request Sent",       "Receiving Response...", "Response Received",
        "Request Complete",   "Closing Connection", "Connection Closed",     ""};
    EXPECT_EQ(texts, expected);
    ASSERT_FALSE(progress.empty());
    for (QThread* t : progressThreads) EXPECT_EQ(t, QCoreApplication::instance()->thread());
    // Rebuilt the same way as the peer's reply (rows "late", cookie 7) to get the body's byte
    // count.
    const std::int64_t length = static_cast<std::int64_t>(server.Rows(1, "late", 7).size());
    // A (length, length) pair means the announced Content-Length was received in full.
    auto whole = std::find(progress.begin(), progress.end(), std::make_pair(length, length));
    EXPECT_NE(whole, progress.end()) << "the body's length is announced from Content-Length";
    // The last report is (0, 0), after the whole-body pair.
    EXPECT_EQ(progress.back(), std::make_pair(std::int64_t{0}, std::int64_t{0}));
}

TEST_F(HttpRouteTest, AnErrorStatusRaisesItsReasonAndDropsTheQueuedFrame) {
    // The raised text is the reason phrase followed by the status code in parentheses. A 404's
    // HTML body plays no part in it.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {HttpReply(404, "Not Found", "<html>no</html>"), "Not Found (404)"},
        {HttpReply(502, "Cannot reach the data server at 127.0.0.1:9406", ""),
         "Cannot reach the data server at 127.0.0.1:9406 (502)"},
    };
    for (const auto& [reply, text] : cases) {
        // The structured binding is copied into the closure through an init-capture, because the
        // peer's thread runs it.
        LoopbackPeer peer([&, reply = reply](LoopbackConnection& c) {
            if (ReadHttpRequest(c, kPeerWaitMs)) c.Send(reply);
        });
        RecordingDataSet dataSet;
        // A fresh socket per case, so neither the queue nor a cookie carries over from the
        // previous reply.
        TRdaClientSocket s;
        SetupHttpTransport(s, 9406, peer.Port());
        s.SetEncryption(etRdaEncrypt);
        std::string error;
        try {
            s.SendSelect(&dataSet, "", error, "", 0, -1, "select 1");
            // Reached only if SendSelect returned without raising.
            ADD_FAILURE() << "expected " << text;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), text);
        }
        // On an error status the frame is dropped rather than left queued for a retry.
        EXPECT_EQ(s.OutQueueCount(), 0u);
        EXPECT_TRUE(dataSet.events.empty());
    }
}

TEST_F(HttpRouteTest, AWebServerThatCannotBeReachedGivesAClearTextAndDropsTheFrame) {
    // Nothing accepts on this port, so the connection is refused.
    LoopbackClosedPort closed;
    SetupHttpTransport(socket, 9406, closed.Port());
    RecordingDataSet& dataSet = first;
    std::string error;
    try {
        socket.SendSelect(&dataSet, "", error, "", 0, -1, "select 1");
        ADD_FAILURE() << "a refused connection must raise";
    } catch (const Exception& e) {
        // The text names the web server's address and port, then the system's reason in
        // parentheses.
        EXPECT_EQ(e.Message(),
                  "A connection with the web server 127.0.0.1:" + std::to_string(closed.Port()) +
                      " could not be established (Connection refused)");
    }
    EXPECT_EQ(socket.OutQueueCount(), 0u);
}

TEST_F(HttpRouteTest, AnErrorRaisedByAReplyReachesTheCallerAsItsOwnType) {
    // The first reply's handler raises; the reply behind it in the same body is still handled,
    // and the caller gets the first failure as the type it was raised with.
    TRdaStringLine blob;
    // The blob line's handler raises an SQL exception built from this token's text and the line's
    // own text.
    blob.SetToken(rda::token::kBlobNotUpdated);
    blob.AddText("field locked");
    TRdaParamList texts;
    texts.Add().AsString("later");
    // A server exception line: its texts as a saved parameter list, then the code 77, which
    // reaches OnServerAsyncException.
    TRdaStringLine later;
    later.SetToken(rda::token::kServerException);
    later.AddText(texts.SaveToString(false));
    later.AddInteger(77);
    // Both replies sit in one body, each with its own cookie record for id 5.
    const std::string twoReplies = server.Reply(blob, 5) + server.Reply(later, 5);
    // A damaged length field is the protocol's own failure.
    const std::string damaged = std::string("\x01\x00\x40\x06", 4) + "x";
    // The flag shadows the fixture's dataset named first within this loop.
    for (const bool first : {true, false}) {
        const std::string body = first ? twoReplies : damaged;
        LoopbackPeer peer([&](LoopbackConnection& c) {
            if (ReadHttpRequest(c, kPeerWaitMs)) c.Send(HttpReply(200, "OK", body));
        });
        TRdaClientSocket s;
        s.SetEncryption(etRdaEncrypt);
        SetupHttpTransport(s, 9406, peer.Port());
        std::vector<int> laterCodes;
        // Marks each code as handled, so the later reply is dealt with here rather than raised.
        s.OnServerAsyncException = [&](TRdaClientSocket*, int code, TRdaParamList&, bool& handled) {
            laterCodes.push_back(code);
            handled = true;
        };
        // The exception is kept and rethrown so the catch clauses below test its dynamic type.
        // Catching the base Exception would hide which type arrived.
        std::exception_ptr raised;
        try {
            s.SendCodedMessage(1, "go");
        } catch (...) {
            raised = std::current_exception();
        }
        ASSERT_TRUE(raised);
        try {
            std::rethrow_exception(raised);
        } catch (const ERdaSQLException& e) {
            EXPECT_TRUE(first) << e.what();
            EXPECT_EQ(e.Message(), "Blob Did Not Update On the Server\rfield locked");
        } catch (const ERdaProtocolError& e) {
            EXPECT_FALSE(first) << "an SQL error re-wrapped: " << e.what();
            EXPECT_EQ(e.Message(), "Invalid block size (104857601)!");
        }
        // Code 77 is seen only when the body was readable past the first reply.
        EXPECT_EQ(laterCodes, first ? std::vector<int>{77} : std::vector<int>{});
    }
}

TEST_F(HttpRouteTest, FramesQueuedWithoutWaitGoOutAheadOfTheWaitingOne) {
    std::vector<int> tokens;
    LoopbackPeer peer(
        [&](LoopbackConnection& c) {
            while (auto request = ReadHttpRequest(c, kPeerWaitMs)) {
                TRdaCookieRecord cookie;
                auto message = server.Decode(request->body, cookie);
                tokens.push_back(message ? message->Token() : -1);
                std::string body;
                // Only a select (token 3) gets rows. Any other request gets an empty 200 body.
                if (message && message->Token() == 3)
                    body = server.Rows(message->ObjectId(), "r", 5);
                c.Send(HttpReply(200, "OK", body));
            }
        },
        4);
    SetupHttpTransport(socket, 9406, peer.Port());
    RecordingDataSet& dataSet = first;
    // Queued without waiting for a reply, so it stays in the queue until the next exchange.
    socket.SendReleaseCursor(&dataSet);
    EXPECT_EQ(socket.OutQueueCount(), 1u);
    std::string error;
    // The select sends the queued release (token 34) first, then itself (token 3), and waits only
    // for the select's rows.
    socket.SendSelect(&dataSet, "", error, "", 0, -1, "select 1");
    EXPECT_EQ(tokens, (std::vector<int>{34, 3}));
    EXPECT_EQ(dataSet.events, (std::vector<std::string>{"rows:0:r"}));
    EXPECT_EQ(socket.OutQueueCount(), 0u);
}

TEST_F(HttpRouteTest, AProxyAskingForCredentialsIsAnsweredAfterAPrompt) {
    std::vector<std::optional<std::string>> authorizations;
    std::vector<std::string> requestLines;
    LoopbackPeer proxy(
        [&](LoopbackConnection& c) {
            // A proxy may not keep a connection for other credentials: one request each.
            auto request = ReadHttpRequest(c, kPeerWaitMs);
            // Each connection serves one request, so a retry with credentials arrives on a new
            // connection.
            if (!request) return;
            requestLines.push_back(request->RequestLine());
            auto auth = request->Header("Proxy-Authorization");
            authorizations.push_back(auth);
            // A request without credentials is refused with 407 and a Basic challenge, and the
            // connection ends.
            if (!auth) {
                c.Send(HttpReply(407, "Proxy Authentication Required", "",
                                 "Proxy-Authenticate: Basic realm=\"lan\"\r\n"));
                return;
            }
            TRdaCookieRecord cookie;
            auto select = server.Decode(request->body, cookie);
            c.Send(
                HttpReply(200, "OK", server.Rows(select ? select->ObjectId() : 0, "via proxy", 9)));
        },
        4);
    // http_proxy is changed for this test and restored afterwards. no_proxy and NO_PROXY are
    // cleared so the loopback web server is not exempted from the proxy.
    const char* saved = std::getenv("http_proxy");
    const std::string savedValue = saved ? saved : "";
    ::setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.Port())).c_str(), 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    // Answered in order: first the user name prompt, then the password prompt.
    messages.QueuePrompt("proxyuser");
    messages.QueuePrompt("secret");
    // The web server's address is never reached: the proxy answers for it.
    SetupHttpTransport(socket, 9406, 8080);
    RecordingDataSet& dataSet = first;
    std::string error;
    socket.SendSelect(&dataSet, "", error, "", 0, -1, "select 1");
    // Restored before the assertions, so an ASSERT that ends the test early cannot leave the
    // variable changed.
    if (saved) {
        ::setenv("http_proxy", savedValue.c_str(), 1);
    } else {
        ::unsetenv("http_proxy");
    }
    EXPECT_EQ(dataSet.events, (std::vector<std::string>{"rows:0:via proxy"}));
    ASSERT_EQ(authorizations.size(), 2u);
    EXPECT_FALSE(authorizations[0].has_value());
    // base64("proxyuser:secret")
    EXPECT_EQ(authorizations[1], "Basic cHJveHl1c2VyOnNlY3JldA==");
    EXPECT_EQ(requestLines[0],
              "POST http://127.0.0.1:8080/isapi/RdaHttp.dll/RDA?127.0.0.1&9406&20 HTTP/1.1");
}

TEST_F(HttpRouteTest, StoredProxyCredentialsAreOfferedBeforeTheUserIsAsked) {
    // The proxy lets through only this pair: base64("proxyuser:secret").
    const std::string accepted = "Basic cHJveHl1c2VyOnNlY3JldA==";
    struct Case {
        const char* name;
        std::string storedUser, storedPassword;
        bool promptAnswered;  // the user gives proxyuser / secret when asked
        std::vector<std::optional<std::string>> authorizations;
        // How many messages were shown, the prompts included.
        std::size_t prompts;
    };
    const std::vector<Case> cases = {
        {"stored pair accepted", "proxyuser", "secret", false, {std::nullopt, accepted}, 0},
        // base64("proxyuser:old"): refused, so the user is asked, with the stored name shown.
        {"stored pair refused",
         "proxyuser",
         "old",
         true,
         {std::nullopt, "Basic cHJveHl1c2VyOm9sZA==", accepted},
         2},
    };
    const char* saved = std::getenv("http_proxy");
    const std::string savedValue = saved ? saved : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The message record is shared by all cases, so it is cleared at the start of each.
        messages.ClearShown();
        std::vector<std::optional<std::string>> authorizations;
        LoopbackPeer proxy(
            [&](LoopbackConnection& conn) {
                auto request = ReadHttpRequest(conn, kPeerWaitMs);
                if (!request) return;
                auto auth = request->Header("Proxy-Authorization");
                authorizations.push_back(auth);
                // Anything but the accepted pair, including a request without the header, gets
                // 407.
                if (auth != accepted) {
                    conn.Send(HttpReply(407, "Proxy Authentication Required", "",
                                        "Proxy-Authenticate: Basic realm=\"lan\"\r\n"));
                    return;
                }
                TRdaCookieRecord cookie;
                auto select = server.Decode(request->body, cookie);
                conn.Send(HttpReply(200, "OK",
                                    server.Rows(select ? select->ObjectId() : 0, "via proxy", 9)));
            },
            4);
        ::setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.Port())).c_str(), 1);
        ::unsetenv("no_proxy");
        ::unsetenv("NO_PROXY");
        // Prompt answers are queued only for the case where the stored pair is refused.
        if (c.promptAnswered) {
            messages.QueuePrompt("proxyuser");
            messages.QueuePrompt("secret");
        }
        RecordingDataSet dataSet;
        // A fresh socket per case, so one case's stored or prompted pair cannot carry into the
        // next.
        TRdaClientSocket s;
        s.SetEncryption(etRdaEncrypt);
        SetupHttpTransport(s, 9406, 8080);
        s.WebServer().ProxyUserName = c.storedUser;
        s.WebServer().ProxyPassword = c.storedPassword;
        // Datasets send through a private copy, which must carry the stored pair too.
        auto copy = s.CreateCopy();
        std::string error;
        copy->SendSelect(&dataSet, "", error, "", 0, -1, "select 1");
        // Restored within each iteration. The next iteration sets its own proxy port.
        if (saved) {
            ::setenv("http_proxy", savedValue.c_str(), 1);
        } else {
            ::unsetenv("http_proxy");
        }
        EXPECT_EQ(dataSet.events, (std::vector<std::string>{"rows:0:via proxy"}));
        // The first request is always bare, the stored pair goes next, and a prompted pair only
        // after the stored one is refused.
        EXPECT_EQ(authorizations, c.authorizations);
        EXPECT_EQ(messages.Shown().size(), c.prompts);
    }
}

TEST(HttpGetTest, SecureRequestsGoToPort443WhateverTheWebServerPortSays) {
    std::atomic<bool> contacted{false};
    LoopbackPeer peer([&](LoopbackConnection& c) {
        // Any bytes received count as contact. Returning closes the connection, so the TLS
        // handshake fails and ErrorText is filled.
        contacted = !c.ReceiveSome(kPeerWaitMs).empty();  // a TLS hello, answered by a close
    });
    TRdaHttpPost::SetConnectTo({"127.0.0.1:443:127.0.0.1:" + std::to_string(peer.Port())});
    TRdaHttpPost get;
    get.Server = "127.0.0.1";
    // Ignored once UseSSL is set: the URL uses 443.
    get.Port = 8080;
    get.Path = rda::HttpPostPath(kDll, "127.0.0.1", 9406, 20);
    get.Body = "x";
    get.UseSSL = true;
    get.Perform();
    // A setting of the class, not of this object, so it is cleared before other tests run.
    TRdaHttpPost::SetConnectTo({});
    EXPECT_EQ(get.Url(), "https://127.0.0.1:443/isapi/RdaHttp.dll/RDA?127.0.0.1&9406&20");
    EXPECT_EQ(get.EffectiveUrl, get.Url());
    EXPECT_TRUE(contacted.load());
    EXPECT_NE(get.ErrorText.find("127.0.0.1:443"), std::string::npos) << get.ErrorText;
}

TEST(HttpGetTest, ASilentWebServerEndsInATimeOut) {
    // The peer stays silent for 8 s, far longer than the 1 s silence timeout below.
    LoopbackPeer peer(peers::StaySilent(8000));
    TRdaHttpPost get;
    get.Server = "127.0.0.1";
    get.Port = peer.Port();
    get.Path = "/isapi/RdaHttp.dll/RDA?127.0.0.1&9406&20";
    get.Body = "x";
    get.SilenceTimeoutMs = 1000;
    const auto started = std::chrono::steady_clock::now();
    get.Perform();
    // Under 6 s shows the request ended on its own silence timeout, not when the peer let go at 8
    // s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 6s);
    // rfind from position 0 checks that the error text starts with this prefix.
    EXPECT_EQ(get.ErrorText.rfind("The request to the web server 127.0.0.1:" +
                                      std::to_string(peer.Port()) + " timed out",
                                  0),
              0u)
        << get.ErrorText;
}

// ---------------------------------------------------------------------------------------------
// The socket's own HTTP/1.0 carrier

// Records every reply text the carrier hands on to the receive path.
class RecordingSocket : public TRdaClientSocket {
  public:
    // Each non-empty chunk the carrier passed to the receive path, in order.
    std::vector<std::string> replies;

  protected:
    // Records the bytes before the base class processes them, so tests see exactly what the
    // carrier handed on.
    void ProcessReceived(std::string& bytes) override {
        if (!bytes.empty()) replies.push_back(bytes);
        TRdaClientSocket::ProcessReceived(bytes);
    }
};

class OwnCarrierTest : public HttpRouteTest {
  protected:
    void SetUp() override {
        HttpRouteTest::SetUp();
        own.SetEncryption(etRdaEncrypt);
        own.OnDisconnect = [](TRdaCustomClientSocket*) {};
    }
    // SetupHttpTransport switches the HTTP stack on, so turning it off must come after the setup.
    void Route(int webPort) {
        SetupHttpTransport(own, 9406, webPort);
        own.WebServer().SetWinInet(false);
    }
    RecordingSocket own;
};

TEST_F(OwnCarrierTest, RequestsGoOutByteForByteAndRepliesArriveInPieces) {
    std::vector<std::string> wire;
    LoopbackPeer peer([&](LoopbackConnection& c) {
        // Two requests on the same accepted connection test the keep-alive.
        for (int i = 0; i < 2; ++i) {
            auto request = ReadHttpRequest(c, kPeerWaitMs);
            if (!request) return;
            // Head and body are compared as one string of raw bytes.
            wire.push_back(request->head + request->body);
            TRdaCookieRecord cookie;
            auto select = server.Decode(request->body, cookie);
            const std::string reply =
                HttpReply(200, "OK", server.Rows(select->ObjectId(), "r" + std::to_string(i), 42));
            // The body comes in two writes: the reply is read over two events.
            const std::size_t cut = reply.find("\r\n\r\n") + 4 + 6;
            c.Send(reply.substr(0, cut));
            // The pause makes the second write arrive as a read of its own.
            c.Pause(60);
            c.Send(reply.substr(cut));
        }
        // Keeps the connection open so the client, not the peer, decides when it ends.
        c.HoldOpen(1000);
    });
    Route(peer.Port());
    RecordingDataSet& dataSet = first;
    std::string error;
    own.SendSelect(&dataSet, "", error, "", 0, -1, "select 1");
    // The second request goes out on the connection kept alive and still waits for its reply.
    own.SendSelect(&dataSet, "", error, "", 0, -1, "select 1");
    EXPECT_EQ(dataSet.events, (std::vector<std::string>{"rows:0:r0", "rows:0:r1"}));
    ASSERT_EQ(wire.size(), 2u);
    // Builds the expected first request independently: the select line for object id 1,
    // transformed with the login credentials because the first request carries the login record.
    TRdaStringLine select;
    select.SetToken(3);
    select.SetObjectId(1);
    select.AddText("select 1");
    select.AddInteger(-1);
    select.AddInteger(0);
    select.AddText("\x05");
    std::string body = select.Serialize();
    TRdaTransforms client;
    client.SetEncryption(etRdaEncrypt);
    client.AddCookie = true;
    client.UserName = "QORVA";
    client.Password = "GATEPASS";
    client.TransformOutgoing(body);
    // Adds the frame prefix, which Content-Length counts together with the body.
    const std::string frame = rda::FrameOutgoing(body);
    EXPECT_EQ(wire[0],
              "POST /isapi/RdaHttp.dll/Rda?&127.0.0.1&9406 HTTP/1.0\r\n"
              "Accept: */*\r\n"
              "Accept-Language: en-us\r\n"
              "Content-Type: application/x-www-form-urlencoded\r\n"
              "User-Agent: Mozilla/4.0 \r\n"
              "Connection: Keep-Alive\r\n"
              "Content-Length: " +
                  std::to_string(frame.size()) + "\r\n\r\n" + frame);
    // Each reply reached the assembler once, whole, without its head.
    ASSERT_EQ(own.replies.size(), 2u);
    // The receive path got only the body: no HTTP head, and both pieces joined.
    EXPECT_EQ(own.replies[0], server.Rows(1, "r0", 42));
    // The id comes from the cookie record of a reply.
    EXPECT_EQ(own.CookieId(), 42);
    // One accepted connection carried both requests.
    EXPECT_EQ(peer.Accepted(), 1);
}

TEST_F(OwnCarrierTest, AReplyCutShortIsAnErrorNotAFrame) {
    LoopbackPeer peer([&](LoopbackConnection& c) {
        if (!ReadHttpRequest(c, kPeerWaitMs)) return;
        // Promises 10 bytes, sends 6, then the peer returns and the connection closes.
        c.Send("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n012345");
    });
    Route(peer.Port());
    RecordingDataSet& dataSet = first;
    std::string error;
    own.SendSelect(&dataSet, "", error, "", 0, -1, "select 1");
    // This error is shown as a message rather than raised from SendSelect, so events are pumped
    // until it appears.
    ASSERT_TRUE(PumpUntil([&] { return !messages.Shown().empty(); }));
    EXPECT_EQ(messages.Shown()[0].text,
              "The web server closed the connection after 6 of the 10 bytes of its reply");
    // The partial body never reached the receive path.
    EXPECT_TRUE(own.replies.empty());
    EXPECT_TRUE(dataSet.events.empty());
    EXPECT_FALSE(own.Waiter().InProgress());
}

TEST_F(OwnCarrierTest, ErrorRepliesOfTheWebServer) {
    struct Case {
        std::string reply;
        std::string text;
        bool custom;
    };
    // A 500 reply maps to the connection-refused text. With OnCustomSQLError set, that text goes
    // to the handler instead of a message. A 404 gives its reason and status.
    const std::vector<Case> cases = {
        {HttpReply(500, "Internal Server Error", "x"),
         "10061: Connection refused.  Verify that a server is available.", false},
        {HttpReply(500, "Internal Server Error", "x"),
         "10061: Connection refused.  Verify that a server is available.", true},
        {HttpReply(404, "Not Found", "x"), "Not Found (404)", false},
    };
    for (const auto& c : cases) {
        messages.ClearShown();
        LoopbackPeer peer([&](LoopbackConnection& conn) {
            if (ReadHttpRequest(conn, kPeerWaitMs)) conn.Send(c.reply);
            // Held open so the closed connection checked below was closed by the client.
            conn.HoldOpen(2000);
        });
        RecordingDataSet dataSet;
        RecordingSocket s;
        s.SetEncryption(etRdaEncrypt);
        s.OnDisconnect = [](TRdaCustomClientSocket*) {};
        SetupHttpTransport(s, 9406, peer.Port());
        s.WebServer().SetWinInet(false);
        std::vector<std::string> custom;
        // The handler exists only in the custom case, so the other cases fall back to a shown
        // message.
        if (c.custom) {
            s.OnCustomSQLError = [&](TRdaClientSocket*, TRdaParamList& list) {
                custom.push_back(list[0].AsString());
            };
        }
        std::string error;
        s.SendSelect(&dataSet, "", error, "", 0, -1, "select 1");
        EXPECT_FALSE(s.Waiter().InProgress());
        if (c.custom) {
            EXPECT_EQ(custom, (std::vector<std::string>{c.text}));
            EXPECT_TRUE(messages.Shown().empty());
        } else {
            ASSERT_TRUE(PumpUntil([&] { return !messages.Shown().empty(); })) << c.text;
            EXPECT_EQ(messages.Shown()[0].text, c.text);
        }
        EXPECT_FALSE(s.Active()) << "the connection of an error reply is closed";
    }
}

TEST_F(OwnCarrierTest, QueuedRequestsSurviveADisconnectAndGoOutAfterTheReconnect) {
    std::vector<int> tokens;
    std::chrono::steady_clock::time_point closedAt, reopenedAt;
    std::atomic<int> connection{0};
    LoopbackPeer peer(
        [&](LoopbackConnection& c) {
            const int n = ++connection;
            // Marks when the second connection came in, for the gap measured below.
            if (n == 2) reopenedAt = std::chrono::steady_clock::now();
            auto request = ReadHttpRequest(c, kPeerWaitMs);
            if (!request) return;
            TRdaCookieRecord cookie;
            auto message = server.Decode(request->body, cookie);
            tokens.push_back(message ? message->Token() : -1);
            // The first connection reads the release request and ends without answering.
            if (n == 1) {
                closedAt = std::chrono::steady_clock::now();
                return;  // closes without a reply
            }
            c.Send(HttpReply(200, "OK", server.Rows(message->ObjectId(), "after reconnect", 3)));
            c.HoldOpen(1000);
        },
        2);
    Route(peer.Port());
    RecordingDataSet& dataSet = first;
    own.SendReleaseCursor(&dataSet);
    std::string error;
    own.SendSelect(&dataSet, "", error, "", 0, -1, "select 1");
    // The release went out on the first connection, and the select went out after the reconnect.
    EXPECT_EQ(tokens, (std::vector<int>{34, 3}));
    EXPECT_EQ(dataSet.events, (std::vector<std::string>{"rows:0:after reconnect"}));
    // The reconnect came no sooner than 400 ms after the first connection closed.
    EXPECT_GE(reopenedAt - closedAt, 400ms);
    // The dropped connection produced no message.
    EXPECT_TRUE(messages.Shown().empty());
}

TEST_F(OwnCarrierTest, ARefusedConnectionEndsTheWaitAndGivesUpTheQueue) {
    LoopbackClosedPort closed;
    Route(closed.Port());
    RecordingDataSet& dataSet = first;
    std::string error;
    own.SendSelect(&dataSet, "", error, "", 0, -1, "select 1");
    ASSERT_TRUE(PumpUntil([&] { return !messages.Shown().empty(); }));
    // The shown text contains the connection-refused text.
    EXPECT_NE(messages.Shown()[0].text.find("10061: Connection refused."), std::string::npos);
    EXPECT_EQ(own.OutQueueCount(), 0u);
    // No reconnect loop: the refusal is reported once.
    std::this_thread::sleep_for(700ms);
    platform::ProcessMessages();
    EXPECT_EQ(messages.Shown().size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// The speed floor: a web server that keeps the exchange busy with a trickle

// What an exchange of the speed-floor tests ended with.
struct SpeedEnding {
    std::string text;
    bool raised = false;
    bool connectException = false;
    // Measured also when SendSelect returns normally.
    std::chrono::steady_clock::duration took{};
};

SpeedEnding SelectThrough(TRdaClientSocket& s, RecordingDataSet& dataSet) {
    SpeedEnding ending;
    const auto started = std::chrono::steady_clock::now();
    try {
        std::string error;
        s.SendSelect(&dataSet, "", error, "", 0, -1, "select 1");
    } catch (const Exception& e) {
        ending.text = e.Message();
        ending.raised = true;
        // Tells a connect exception apart from any other Exception, since the two carriers end a
        // slow exchange differently.
        ending.connectException = dynamic_cast<const ERdaConnectException*>(&e) != nullptr;
    }
    ending.took = std::chrono::steady_clock::now() - started;
    return ending;
}

// Whole seconds: the HTTP stack counts its own window in seconds.
constexpr int kFloorWindowMs = 2000;

TEST_F(HttpRouteTest, ATrickleBelowTheFloorEndsTheExchangeOnEitherCarrierAsSilenceWould) {
    struct Case {
        bool httpStack;
        std::int64_t announced;  // 0: a body without a length
    };
    // 8 << 20 announces 8388608 bytes, far more than the trickle can send in the window. 0 makes
    // the body run until close.
    const std::vector<Case> cases = {{false, 8 << 20}, {false, 0}, {true, 8 << 20}, {true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.httpStack ? "HTTP stack, " : "own HTTP/1.0, ") +
                     (c.announced ? "announced length" : "body until close"));
        messages.ClearShown();
        TrickleOptions trickle;
        trickle.announcedLength = c.announced;
        TricklingWebServer peer(trickle);
        RecordingDataSet dataSet;
        TRdaClientSocket s;
        s.SetEncryption(etRdaEncrypt);
        s.OnDisconnect = [](TRdaCustomClientSocket*) {};
        // The silence timeout sets the window over which the speed floor is judged.
        s.SetSilenceTimeoutMs(kFloorWindowMs);
        SetupHttpTransport(s, 9406, peer.Port());
        // Without the cookie record, the zero bytes of a body without a length dispatch nothing.
        s.WebServer().SetAddCookie(false);
        // True takes the HTTP stack's carrier, false the socket's own HTTP/1.0 carrier.
        s.WebServer().SetWinInet(c.httpStack);

        const SpeedEnding ending = SelectThrough(s, dataSet);

        EXPECT_TRUE(ending.raised);
        // The same way out as a silent web server on that carrier.
        EXPECT_EQ(ending.connectException, !c.httpStack);
        // The own carrier's text adds that it closed the connection. Both texts give the bytes
        // moved and the seconds taken, to one decimal.
        const std::regex expected(
            "The web server at 127\\.0\\.0\\.1:" + std::to_string(peer.Port()) +
            " moved ([0-9]+) bytes in ([0-9]+\\.[0-9]) s, less than the "
            "floor of 2048 bytes per second" +
            (c.httpStack ? "" : "; the connection was closed\\."));
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(ending.text, parts, expected)) << ending.text;
        const long long moved = std::stoll(parts[1]);
        const double seconds = std::stod(parts[2]);
        // The measured time lies between 2.0 s and 3.0 s.
        EXPECT_GE(seconds, kFloorWindowMs / 1000.0);
        EXPECT_LT(seconds, kFloorWindowMs / 1000.0 + 1.0);
        // Some of the trickle was counted, and the average really is below the floor.
        EXPECT_GT(moved, 1024);
        // For example, over 2.0 s at most 4095 bytes fit below 2048 bytes a second.
        EXPECT_LT(static_cast<double>(moved), 2048 * seconds);
        // Not before the window is full (the HTTP stack times it by a clock of its own, which
        // may run a hair apart from ours), and soon after.
        EXPECT_GE(ending.took, std::chrono::milliseconds(kFloorWindowMs) - 20ms);
        EXPECT_LT(ending.took, std::chrono::milliseconds(kFloorWindowMs) + 1s);
        // Printed so the timing of each carrier shows in the test log.
        std::printf("[ measured ] %s, %s: ended after %lld ms: %s\n",
                    c.httpStack ? "HTTP stack" : "own HTTP/1.0",
                    c.announced ? "announced" : "until close",
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(ending.took).count()),
                    ending.text.c_str());
        // After the cut, the socket is inactive, not waiting, has an empty queue, and nothing was
        // dispatched.
        EXPECT_FALSE(s.Active());
        EXPECT_FALSE(s.Waiter().InProgress());
        EXPECT_EQ(s.OutQueueCount(), 0u);
        EXPECT_TRUE(dataSet.events.empty());
        // The client let go of the connection: the peer's next pieces find it gone.
        EXPECT_TRUE(PumpUntil([&] { return peer.ClientLeft(); }, 2s));
        // One request in total means the cut exchange was not retried.
        EXPECT_EQ(peer.Requests(), 1) << "the request is not tried again";
        // The failure was raised to the caller and not also shown as a message.
        EXPECT_TRUE(messages.Shown().empty());
    }
}

TEST_F(HttpRouteTest, AReplyAboveTheFloorIsNotCutThoughItTakesLongerThanTheWindow) {
    // 12 KiB at 4 KiB a second: twice the floor, over one and a half windows.
    const std::string rows(12000, 'r');
    constexpr std::size_t kPiece = 512;
    constexpr int kPieceMs = 125;
    for (bool httpStack : {false, true}) {
        SCOPED_TRACE(httpStack ? "HTTP stack" : "own HTTP/1.0");
        messages.ClearShown();
        std::atomic<long long> sendingMs{-1};
        LoopbackPeer peer([&](LoopbackConnection& c) {
            auto request = ReadHttpRequest(c, kPeerWaitMs);
            if (!request) return;
            TRdaCookieRecord cookie;
            auto select = server.Decode(request->body, cookie);
            if (!select) return;
            const std::string reply =
                HttpReply(200, "OK", server.Rows(select->ObjectId(), rows, 9));
            const auto started = std::chrono::steady_clock::now();
            for (std::size_t at = 0; at < reply.size(); at += kPiece) {
                // Pause and Send return false once the client is gone, and the peer stops early.
                if (!c.Pause(kPieceMs) || !c.Send(reply.substr(at, kPiece))) return;
            }
            // Stored in an atomic, because the peer thread writes it while the test thread reads
            // it.
            sendingMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - started)
                            .count();
            c.HoldOpen(1000);
        });
        RecordingDataSet dataSet;
        TRdaClientSocket s;
        s.SetEncryption(etRdaEncrypt);
        s.OnDisconnect = [](TRdaCustomClientSocket*) {};
        s.SetSilenceTimeoutMs(kFloorWindowMs);
        SetupHttpTransport(s, 9406, peer.Port());
        s.WebServer().SetWinInet(httpStack);

        const SpeedEnding ending = SelectThrough(s, dataSet);

        EXPECT_FALSE(ending.raised) << ending.text;
        EXPECT_EQ(dataSet.events, (std::vector<std::string>{"rows:0:" + rows}));
        // The client may finish before the peer records its time, so the test waits for the value.
        ASSERT_TRUE(PumpUntil([&] { return sendingMs.load() >= 0; }, 2s));
        // 2500 ms shows that the reply took longer than one window yet was not cut.
        EXPECT_GT(sendingMs.load(), kFloorWindowMs + 500) << "the reply outlasted the window";
        EXPECT_TRUE(messages.Shown().empty());
    }
}

// ---------------------------------------------------------------------------------------------
// Switching routes

TEST_F(HttpRouteTest, SwitchingTheRouteOnAndOffAndSettingItDirectly) {
    TRdaWebServer& web = socket.WebServer();
    // These are the defaults before any setting is made.
    EXPECT_EQ(web.WebServerPort, 80);
    EXPECT_EQ(web.RdaServerPort, 9000);
    EXPECT_EQ(web.RdaHttpDll, "scripts/Rdahttp.dll");
    EXPECT_EQ(web.Timeout, 5);
    EXPECT_TRUE(web.WinInet());
    EXPECT_FALSE(web.AddCookie());

    // On: the data server is named from the socket's own address when the settings name none.
    socket.SetAddress("127.0.0.5");
    socket.SetPort(9406);
    web.WebServerAddress = "web.example";
    web.WebServerPort = 8080;
    web.SetUseWebServer(true);
    EXPECT_EQ(socket.Route(), TRdaRoute::kWebServer);
    EXPECT_FALSE(socket.DirectRoute());
    EXPECT_EQ(socket.RouteServerAddress(), "127.0.0.5");
    // The port comes from the settings' RdaServerPort (default 9000), not the socket's 9406. Only
    // the address falls back to the socket's own.
    EXPECT_EQ(socket.RouteServerPort(), 9000);
    EXPECT_EQ(socket.Host(), "web.example");
    EXPECT_EQ(socket.Port(), 8080);
    // With the web server route on, the socket's Address is cleared and Host names the web server.
    EXPECT_EQ(socket.Address(), "");

    // Off: the data server of the settings becomes the target, a name as Host.
    web.RdaServerAddress = "data.example";
    socket.SetHost("");
    web.SetUseWebServer(false);
    EXPECT_EQ(socket.Route(), TRdaRoute::kDirect);
    EXPECT_TRUE(socket.DirectRoute());
    // The direct route clears the route's data server address and port.
    EXPECT_EQ(socket.RouteServerAddress(), "");
    EXPECT_EQ(socket.RouteServerPort(), 0);
    EXPECT_EQ(socket.Host(), "data.example");

    // The arguments are the web server host, the data server address and port, the web server
    // port, and the extension path, as the checks below show.
    socket.SetWebServerRoute("gw.example", "127.0.0.7", 9399, 81, "isapi/RdaHttp.dll");
    EXPECT_EQ(socket.Route(), TRdaRoute::kWebServer);
    EXPECT_FALSE(web.UseWebServer()) << "setting the route leaves the switch as it is";
    EXPECT_EQ(socket.Host(), "gw.example");
    EXPECT_EQ(socket.Port(), 81);
    EXPECT_EQ(socket.RouteServerAddress(), "127.0.0.7");
    EXPECT_EQ(socket.RouteServerPort(), 9399);
    EXPECT_EQ(web.RdaHttpDll, "isapi/RdaHttp.dll");
}

// ---------------------------------------------------------------------------------------------
// The private copy

TEST_F(HttpRouteTest, TheCopyTakesTheRouteSettingsAndTheCookieTravelsBothWays) {
    RecordingStatusBar bar;
    socket.SetStatusBar(&bar);
    SetupHttpTransport(socket, 9406, 8080);
    // DES and a key are set after the transport, so the copy must carry a DES key as well.
    socket.SetEncryption(etDESEncrypt);
    socket.SetEncryptKeyIn("k3y");
    socket.ApplicationName = "VynTolmInstall";
    socket.SQLErrorHandling = seAsExceptions | seToStatusBar;
    socket.DateMaskForSQL = "yyyy-mm-dd";
    int errors = 0;
    // The socket's handler is counted, so calling the copy's handler shows it is the same one.
    socket.OnSQLError = [&](TRdaClientSocket*, const std::string&) { ++errors; };
    socket.WebServer().UseSSL = true;
    socket.WebServer().SSLOptions = soIgnoreInvalidCertCA;
    // The handler is needed below to route the copy's stages to the socket's bar.
    ASSERT_TRUE(socket.OnWinInetStatus) << "WinInetToStatusBar installs the status-text handler";

    auto copy = socket.CreateCopy();
    EXPECT_EQ(copy->Host(), "127.0.0.1");
    EXPECT_EQ(copy->Port(), 8080);
    EXPECT_EQ(copy->Address(), "");
    EXPECT_EQ(copy->Route(), TRdaRoute::kWebServer);
    EXPECT_FALSE(copy->DirectRoute());
    EXPECT_EQ(copy->RouteServerAddress(), "127.0.0.1");
    EXPECT_EQ(copy->RouteServerPort(), 9406);
    EXPECT_EQ(copy->UserName(), "QORVA");
    EXPECT_EQ(copy->Password(), "GATEPASS");
    EXPECT_EQ(copy->Encryption(), etDESEncrypt);
    EXPECT_EQ(copy->EncryptKeyOut(), "k3y");
    EXPECT_TRUE(copy->Transforms().HasDesKey());
    EXPECT_EQ(copy->SQLErrorHandling, socket.SQLErrorHandling);
    EXPECT_EQ(copy->DateMaskForSQL, "yyyy-mm-dd");
    EXPECT_TRUE(copy->WebServer().AddCookie());
    EXPECT_TRUE(copy->WebServer().WinInet());
    EXPECT_TRUE(copy->WebServer().UseSSL);
    EXPECT_EQ(copy->WebServer().SSLOptions, unsigned{soIgnoreInvalidCertCA});
    EXPECT_EQ(copy->WebServer().Timeout, 20);
    // The application name and the status bar are not copied, yet stages still reach the socket's
    // bar through the handler.
    EXPECT_EQ(copy->ApplicationName, "");
    EXPECT_EQ(copy->StatusBar(), nullptr);
    ASSERT_TRUE(copy->OnSQLError);
    copy->OnSQLError(copy.get(), "x");
    EXPECT_EQ(errors, 1);
    // The copy's stages show in the socket's status bar.
    bar.shown.clear();
    // Stage 21 is "Connected", as in the stage table.
    copy->OnWinInetStatus(copy.get(), 21, nullptr, 0);
    ASSERT_EQ(bar.shown.size(), 1u);
    EXPECT_EQ(bar.shown[0].text, "Connected");

    // An id the copy learned comes back; a socket's own id wins.
    copy->SetCookieId(55);
    bar.shown.clear();
    // The socket had no id of its own, so the copy's 55 came back.
    socket.CopySettingsTo(*copy);
    EXPECT_EQ(socket.CookieId(), 55);
    ASSERT_FALSE(bar.shown.empty());
    // Copying the settings applies the route to the socket again, which writes an empty text to
    // panel 0.
    EXPECT_EQ(bar.shown[0].panel, 0)
        << "copying the settings applies the route to the socket again";
    EXPECT_EQ(bar.shown[0].text, "");
    socket.SetCookieId(77);
    // Once the socket has an id of its own, it overrides the copy's.
    socket.CopySettingsTo(*copy);
    EXPECT_EQ(copy->CookieId(), 77);
    // The bar is a local, and the fixture's socket outlives it.
    socket.SetStatusBar(nullptr);
}

}  // namespace

TEST_F(HttpRouteTest, TheHttpStackRoutesConnectionGoesWhereItsRequestsGo) {
    // The web server sits behind a firewall that drops a direct connection; only the proxy
    // answers. With no_proxy naming the web server, the direct road is taken (and here, open).
    struct Case {
        bool webServerInNoProxy;
        int proxyAccepts;
        int webAccepts;
    };
    for (const Case& c : {Case{false, 1, 0}, Case{true, 0, 1}}) {
        SCOPED_TRACE(c.webServerInNoProxy ? "no_proxy names the web server" : "through the proxy");
        LoopbackPeer proxy([](LoopbackConnection& connection) { connection.HoldOpen(2000); });
        LoopbackBlackhole dropped;
        LoopbackPeer open([](LoopbackConnection& connection) { connection.HoldOpen(2000); });
        // The through-proxy case proves the route only if a direct attempt to the dropped port
        // would hang, so it is skipped where that port cannot be made silent.
        if (!c.webServerInNoProxy && !dropped.Silent()) GTEST_SKIP() << "no silent port here";
        const std::uint16_t web = c.webServerInNoProxy ? open.Port() : dropped.Port();
        // Both variables are held only for this case's scope.
        ScopedVariable httpProxy("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.Port()));
        ScopedVariable noProxy("no_proxy", c.webServerInNoProxy ? "127.0.0.1" : "");
        TRdaClientSocket s;
        s.OnDisconnect = [](TRdaCustomClientSocket*) {};
        s.SetSilenceTimeoutMs(5000);
        SetupHttpTransport(s, 9406, web);
        const auto started = std::chrono::steady_clock::now();
        s.ConnectAndWait();
        EXPECT_TRUE(s.Active());
        // Under 2 s, well inside the 5 s silence timeout, so the connect did not wait on the
        // dropped port.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
        // The peers count a connection once their thread took it.
        PumpUntil([&] { return proxy.Accepted() + open.Accepted() > 0; }, 2s);
        EXPECT_EQ(proxy.Accepted(), c.proxyAccepts);
        EXPECT_EQ(open.Accepted(), c.webAccepts);
        // Disconnects while the peers are still alive, before they go out of scope.
        s.DisconnectAndWait();
    }
}
