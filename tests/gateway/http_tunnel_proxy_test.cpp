// The socket's own HTTP/1.0 carrier of the web-server route behind a web proxy (tinyproxy), with
// the gateway and the reference data server in-process: the requests take the road the proxy
// settings give them, a proxy asking for credentials has the socket's user asked, and a proxy
// that cannot be passed or reached ends the request with a text naming it.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dataclient/client_socket.h"
#include "dataclient/socket_user.h"
#include "dataserver/protocol_helpers.h"
#include "dataserver/rda_server.h"
#include "gateway/http_gateway.h"
#include "platform/app_services.h"
#include "platform/proxy_credentials.h"
#include "platform/proxy_settings.h"
#include "platform/user_messages.h"
#include "support/loopback_peer.h"
#include "support/qt_app.h"
#include "support/recording_data_set.h"
#include "support/scoped_environment.h"
#include "support/tinyproxy_server.h"

namespace server {
namespace {

using namespace std::chrono_literals;
using testsupport::ScopedVariable;
using testsupport::TinyproxyServer;

// Unlike the route test's query, this one has no trailing CRLF; kRow is the only rows event it
// should produce.
constexpr char kQuery[] = "SELECT \"Comp_Name\" FROM SY_MASTR";
// The rows text of the one row, as the dataset receives it.
constexpr char kRow[] = "rows:0:Demo Company\x02\x04";
// Bounds every wait of the socket; a request that takes longer has failed.
constexpr int kWaitLimitMs = 10000;
// Bounds how long the test waits for the proxy's log to show the expected requests.
constexpr int kLogWaitMs = 3000;

// Answers the proxy's questions from a script; an exhausted script cancels.
class ScriptedProxyUser : public TRdaDefaultSocketUser {
  public:
    struct Answer {
        std::string userName;
        std::string password;
    };
    // Records the name the socket offers before answering. The table below shows "" on the first
    // question and the refused name on a retry. Answers are used front first, and an empty list
    // returns false, which is the cancel.
    bool AskProxyCredentials(std::string& userName, std::string& password) override {
        askedWith.push_back(userName);
        if (answers.empty()) return false;
        userName = answers.front().userName;
        password = answers.front().password;
        answers.erase(answers.begin());
        return true;
    }
    std::vector<Answer> answers;
    // The user name each question started with.
    std::vector<std::string> askedWith;
};

// How one select ended.
struct Outcome {
    // The dataset's rows packets.
    std::vector<std::string> rows;
    // Raised by the select, or shown as a notification's error.
    std::string error;
    // Measured around the whole select, including any exception.
    std::chrono::steady_clock::duration took{};
};

class HttpTunnelProxyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::EnsureCoreApplication();
        // Credentials a proxy accepted last for the rest of a run (the credential test relies on
        // this), so they are forgotten at both ends of each test to keep them from leaking into
        // the next one.
        platform::ForgetProxyCredentials();
        ASSERT_TRUE(dir_.isValid());
        ServerOptions options;
        options.database_path = testing::MakeTestDatabase(dir_);
        options.echo_probe = false;
        data_.Start(0, options);
        gateway_.Start(0);
    }
    void TearDown() override { platform::ForgetProxyCredentials(); }

    // The proxy settings of the run; everything not given is unset.
    void UseProxy(const std::string& httpProxy, const std::string& noProxy = {}) {
        // Each call replaces the whole set. The other spellings are set empty, so only http_proxy
        // and no_proxy decide the route, whatever the machine's own environment holds.
        environment_.clear();
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "NO_PROXY", "HTTP_PROXY"})
            environment_.push_back(std::make_unique<ScopedVariable>(name, ""));
        environment_.push_back(std::make_unique<ScopedVariable>("http_proxy", httpProxy));
        environment_.push_back(std::make_unique<ScopedVariable>("no_proxy", noProxy));
    }

    // The installer's HTTP transport, on the socket's own carrier.
    std::unique_ptr<TRdaClientSocket> NewSocket() {
        auto socket = std::make_unique<TRdaClientSocket>();
        socket->SetUser(&user_);
        socket->SetEncryption(etRdaEncrypt);
        socket->OnDisconnect = [](TRdaCustomClientSocket*) {};
        socket->AutoLoginDlg = ltNoChallenge;
        socket->SetAddress("127.0.0.1");
        socket->SetHost("");
        socket->SetPort(data_.Port());
        socket->WebServer().RdaServerAddress = "127.0.0.1";
        socket->WebServer().RdaServerPort = data_.Port();
        socket->WebServer().WebServerAddress = "127.0.0.1";
        socket->WebServer().WebServerPort = gateway_.Port();
        socket->WebServer().RdaHttpDll = "isapi/RdaHttp.dll";
        socket->SetUserName("QORVA");
        socket->SetPassword("GATEPASS");
        socket->WebServer().SetAddCookie(true);
        socket->WebServer().SetWinInet(false);
        socket->WebServer().SetUseWebServer(true);
        // Every wait of the socket is bounded, so a hanging request fails the test within
        // kWaitLimitMs.
        socket->Waiter().TimeLimit = kWaitLimitMs;
        return socket;
    }

    Outcome Select(TRdaClientSocket& socket) {
        // Cleared first, so that only a notification raised by this select can supply the error
        // below.
        messages_.ClearShown();
        testsupport::RecordingDataSet dataSet;
        Outcome outcome;
        const auto started = std::chrono::steady_clock::now();
        try {
            std::string error;
            // A failure can come back three ways: the error text, a thrown Exception, or a shown
            // notification. All three end up in outcome.error, with the notification used only
            // when the other two are empty.
            socket.SendSelect(&dataSet, "", error, "", 0, -1, kQuery);
            outcome.error = error;
        } catch (const Exception& e) {
            outcome.error = e.Message();
        }
        outcome.took = std::chrono::steady_clock::now() - started;
        // An error of a notification is shown, as the application shows it.
        if (outcome.error.empty() && !messages_.Shown().empty())
            outcome.error = messages_.Shown().front().text;
        // rfind with position 0 is a prefix test, so only rows packets are kept and other events
        // are dropped.
        for (const std::string& event : dataSet.events)
            if (event.rfind("rows:", 0) == 0) outcome.rows.push_back(event);
        // The dataset is a local, so it must be taken off the socket before it goes out of scope.
        socket.RemoveDataSet(&dataSet);
        return outcome;
    }

    // The request line a proxy sees for the tunnel's POST.
    std::string ProxiedLine() const {
        return "POST http://127.0.0.1:" + std::to_string(gateway_.Port()) +
               "/isapi/RdaHttp.dll/Rda?&127.0.0.1&" + std::to_string(data_.Port()) + " HTTP/1.0";
    }

    QTemporaryDir dir_;
    RdaServer data_{ServerLog::Silent()};
    HttpGateway gateway_{GatewayOptions{}, [](const std::string&) {}};
    platform::ScriptedUserMessages messages_;
    platform::ScopedUserMessages scoped_{messages_};
    ScriptedProxyUser user_;
    std::vector<std::unique_ptr<ScopedVariable>> environment_;
};

TEST_F(HttpTunnelProxyTest, TheSelectGoesThroughTheProxyUnlessNoProxyNamesTheWebServer) {
    TinyproxyServer proxy;
    UseProxy("http://" + proxy.Name());
    auto socket = NewSocket();
    // Both selects of the same socket must pass through the proxy, so the setting holds beyond the
    // first request.
    for (int i = 0; i < 2; ++i) {
        const Outcome outcome = Select(*socket);
        EXPECT_EQ(outcome.error, "") << proxy.Log();
        EXPECT_EQ(outcome.rows, std::vector<std::string>{kRow});
    }
    EXPECT_EQ(proxy.WaitForRequests(2, kLogWaitMs),
              (std::vector<std::string>{ProxiedLine(), ProxiedLine()}));
    EXPECT_EQ(gateway_.Requests().size(), 2u);

    UseProxy("http://" + proxy.Name(), "localhost,127.0.0.1");
    auto direct = NewSocket();
    const Outcome outcome = Select(*direct);
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.rows, std::vector<std::string>{kRow});
    EXPECT_EQ(gateway_.Requests().size(), 3u);
    // A direct request leaves nothing for the test to await at the proxy, so a short sleep gives
    // any stray proxied request time to be logged before the count is checked.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(proxy.Requests().size(), 2u) << "no_proxy goes around the proxy";
    EXPECT_TRUE(user_.askedWith.empty());
}

TEST_F(HttpTunnelProxyTest, CredentialsInTheProxyUrlPassWithoutAQuestion) {
    // The proxy demands user and secret; with the same pair in the URL, the user is never asked.
    TinyproxyServer proxy("user", "secret");
    UseProxy("http://user:secret@" + proxy.Name());
    auto socket = NewSocket();
    const Outcome outcome = Select(*socket);
    EXPECT_EQ(outcome.error, "") << proxy.Log();
    EXPECT_EQ(outcome.rows, std::vector<std::string>{kRow});
    EXPECT_EQ(proxy.WaitForRequests(1, kLogWaitMs), std::vector<std::string>{ProxiedLine()});
    EXPECT_TRUE(user_.askedWith.empty());
}

TEST_F(HttpTunnelProxyTest, AProxyAskingForCredentialsHasTheUserAsked) {
    struct Case {
        const char* name;
        std::vector<ScriptedProxyUser::Answer> answers;
        // Empty: the select returns its row.
        std::string error;
        std::vector<std::string> askedWith;
        // The proxy sees one unauthenticated POST plus one per answer given. So the right answer
        // gives 2, wrong then right gives 3, a cancel gives 1, and wrong then cancel gives 2.
        std::size_t proxyRequests;
    };
    const std::string refusedText =
        "asked for credentials (407); the credentials given were "
        "refused";
    const std::vector<Case> cases = {
        {"the right answer", {{"user", "secret"}}, "", {""}, 2},
        {"a wrong answer, then the right one",
         {{"user", "wrong"}, {"user", "secret"}},
         "",
         {"", "user"},
         3},
        {"a cancel", {}, "asked for credentials (407); none were given", {""}, 1},
        {"a wrong answer, then a cancel", {{"user", "wrong"}}, refusedText, {"", "user"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgotten per case, so an earlier case's accepted answer cannot satisfy this proxy.
        platform::ForgetProxyCredentials();
        TinyproxyServer proxy("user", "secret");
        UseProxy("http://" + proxy.Name());
        user_.answers = c.answers;
        user_.askedWith.clear();
        auto socket = NewSocket();
        const Outcome outcome = Select(*socket);
        if (c.error.empty()) {
            EXPECT_EQ(outcome.error, "") << proxy.Log();
            EXPECT_EQ(outcome.rows, std::vector<std::string>{kRow});
        } else {
            // Every failure text starts with "The proxy", the proxy's name and a blank, then the
            // case's text.
            EXPECT_EQ(outcome.error, "The proxy " + proxy.Name() + " " + c.error);
            EXPECT_TRUE(outcome.rows.empty());
            // A failed select leaves nothing waiting in the socket's outgoing queue.
            EXPECT_EQ(socket->OutQueueCount(), 0u);
        }
        EXPECT_EQ(user_.askedWith, c.askedWith);
        EXPECT_EQ(proxy.WaitForRequests(c.proxyRequests, kLogWaitMs),
                  std::vector<std::string>(c.proxyRequests, ProxiedLine()))
            << proxy.Log();
        if (!c.error.empty()) continue;
        // What the proxy took serves the rest of the run: the next request is not asked.
        auto next = NewSocket();
        EXPECT_EQ(Select(*next).error, "");
        EXPECT_EQ(user_.askedWith, c.askedWith);
    }
}

TEST_F(HttpTunnelProxyTest, AProxyThatIsDownFailsAtOnceNamingIt) {
    // Nothing listens on this port, so the connect to the proxy is refused at once.
    testsupport::LoopbackClosedPort closed;
    const std::string proxyName = "127.0.0.1:" + std::to_string(closed.Port());
    UseProxy("http://" + proxyName);
    auto socket = NewSocket();
    const Outcome outcome = Select(*socket);
    EXPECT_EQ(outcome.error, "The proxy " + proxyName +
                                 " could not be reached (10061: Connection refused.  Verify that "
                                 "a server is available.)");
    // Well under the 10 s wait limit: a refused connect ends the request rather than being waited
    // out.
    EXPECT_LT(outcome.took, 2s);
    EXPECT_EQ(socket->OutQueueCount(), 0u);
    // The gateway saw nothing, so the request did not go around the proxy.
    EXPECT_TRUE(gateway_.Requests().empty());
}

TEST_F(HttpTunnelProxyTest, AnUnusableProxySettingFailsRatherThanGoingAroundIt) {
    const std::string setting = "socks5://127.0.0.1:1080";
    UseProxy(setting);
    // The expected text comes from the same decision the socket makes. The ASSERT guards the
    // premise that this setting is unusable.
    const platform::ProxyDecision decision =
        platform::ProxyForRequest("http", "127.0.0.1", gateway_.Port());
    ASSERT_FALSE(decision.problem.empty()) << "the setting is meant to be unusable";
    auto socket = NewSocket();
    const Outcome outcome = Select(*socket);
    EXPECT_EQ(outcome.error, decision.problem);
    EXPECT_EQ(socket->OutQueueCount(), 0u);
    // No fallback to a direct request: the gateway receives nothing.
    EXPECT_TRUE(gateway_.Requests().empty());
}

}  // namespace
}  // namespace server
