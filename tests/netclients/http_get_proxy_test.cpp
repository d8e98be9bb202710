// The module's GET and the web proxy: the request bytes on the direct road and in the proxy's
// form, a proxy's 407 answered once for the run, and the failures that name the proxy. Scripted
// peers play the web server and the proxy, so that every byte sent can be compared.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "netclients/http_get_to_file.h"
#include "netclients/net_exceptions.h"
#include "platform/proxy_credentials.h"
#include "support/download_folder.h"
#include "support/http_peer.h"
#include "support/loopback_peer.h"
#include "support/scoped_environment.h"

namespace {

using testsupport::LoopbackConnection;
using testsupport::LoopbackPeer;
using testsupport::ScopedVariable;

constexpr int kPeerWaitMs = 5000;
constexpr char kPath[] = "DEMO-VynModules/WebTolm.exe";
constexpr char kAnswer[] = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
constexpr char kProxyAsks[] =
    "HTTP/1.0 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"lan\"\r\n"
    "Content-Length: 0\r\n\r\n";

// The proxy settings of one case; everything else unset.
struct ProxyEnvironment {
    ProxyEnvironment(const std::string& httpProxy, const std::string& noProxy)
        : httpProxy_("http_proxy", httpProxy),
          noProxy_("no_proxy", noProxy),
          upperNoProxy_("NO_PROXY", "") {}
    ScopedVariable httpProxy_, noProxy_, upperNoProxy_;
};

// A peer that keeps the heads it was sent and answers each with the next of `answers`.
class RecordingPeer {
  public:
    explicit RecordingPeer(std::vector<std::string> answers)
        : answers_(std::move(answers)),
          peer_(
              [this](LoopbackConnection& c) {
                  auto request = testsupport::ReadHttpRequest(c, kPeerWaitMs);
                  if (!request) return;
                  std::lock_guard lock(mutex_);
                  heads_.push_back(request->head);
                  c.Send(answers_.at(std::min(heads_.size(), answers_.size()) - 1));
              },
              static_cast<int>(answers_.size()) + 2) {}
    std::uint16_t Port() const { return peer_.Port(); }
    std::vector<std::string> Heads() const {
        std::lock_guard lock(mutex_);
        return heads_;
    }

  private:
    std::vector<std::string> answers_;
    mutable std::mutex mutex_;
    std::vector<std::string> heads_;
    LoopbackPeer peer_;
};

class HttpGetProxyTest : public ::testing::Test {
  protected:
    void SetUp() override { platform::ForgetProxyCredentials(); }
    void TearDown() override { platform::ForgetProxyCredentials(); }

    std::int64_t Get(const std::string& host, std::uint16_t port,
                     const TProxyCredentialsEvent& ask = {}) {
        HttpGetOptions options;
        options.limits.resume = false;
        options.askProxyCredentials = ask;
        return HttpGetToFile(host, kPath, folder_.Path("WebTolm.exe"), {}, port, options);
    }

    testsupport::DownloadFolder folder_;
};

TEST_F(HttpGetProxyTest, RequestBytesOnEachRoad) {
    testsupport::LoopbackClosedPort nobody;
    const std::string unused = "http://127.0.0.1:" + std::to_string(nobody.Port());
    struct Case {
        const char* name;
        // "PEER" stands for the peer's port.
        std::string httpProxy;
        std::string noProxy;
        // The server asked for; when a proxy applies, the peer plays the proxy and this name
        // is never looked up.
        std::string host;
        std::uint16_t port;  // 0: the peer's
        std::string head;
    };
    const std::vector<Case> cases = {
        {"no proxy set", "", "", "127.0.0.1", 0,
         "GET /DEMO-VynModules/WebTolm.exe HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
        {"no_proxy names the server", unused, "localhost,127.0.0.1", "127.0.0.1", 0,
         "GET /DEMO-VynModules/WebTolm.exe HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
        {"through the proxy", "http://127.0.0.1:PEER", "", "web.example", 8080,
         "GET http://web.example:8080/DEMO-VynModules/WebTolm.exe HTTP/1.1\r\n"
         "Host: web.example:8080\r\n\r\n"},
        {"port 80 through the proxy", "127.0.0.1:PEER/", "other.example", "web.example", 80,
         "GET http://web.example/DEMO-VynModules/WebTolm.exe HTTP/1.1\r\nHost: "
         "web.example\r\n\r\n"},
        {"credentials in the proxy URL", "http://us%65r:p%40ss@127.0.0.1:PEER", "", "web.example",
         8080,
         "GET http://web.example:8080/DEMO-VynModules/WebTolm.exe HTTP/1.1\r\n"
         "Host: web.example:8080\r\nProxy-Authorization: Basic dXNlcjpwQHNz\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPeer peer({kAnswer});
        std::string httpProxy = c.httpProxy;
        if (const auto at = httpProxy.find("PEER"); at != std::string::npos)
            httpProxy.replace(at, 4, std::to_string(peer.Port()));
        ProxyEnvironment environment(httpProxy, c.noProxy);
        EXPECT_EQ(Get(c.host, c.port ? c.port : peer.Port()), 43);
        EXPECT_EQ(folder_.Read("WebTolm.exe"), "hello");
        EXPECT_EQ(peer.Heads(), std::vector<std::string>{c.head});
    }
}

TEST_F(HttpGetProxyTest, AProxysQuestionIsAskedOnceForTheRun) {
    // The proxy wants base64("proxyuser:secret").
    const std::string accepted = "Proxy-Authorization: Basic cHJveHl1c2VyOnNlY3JldA==\r\n";
    RecordingPeer proxy({kProxyAsks, kAnswer, kAnswer});
    ProxyEnvironment environment("http://127.0.0.1:" + std::to_string(proxy.Port()), "");
    int asked = 0;
    const TProxyCredentialsEvent ask = [&](std::string& user, std::string& password) {
        ++asked;
        user = "proxyuser";
        password = "secret";
        return true;
    };
    EXPECT_EQ(Get("web.example", 8080, ask), 43);
    // The next GET of the run carries what the user typed from its first request on.
    EXPECT_EQ(Get("web.example", 8080, ask), 43);
    EXPECT_EQ(asked, 1);
    const std::vector<std::string> heads = proxy.Heads();
    ASSERT_EQ(heads.size(), 3u);
    EXPECT_EQ(heads[0].find("Proxy-Authorization"), std::string::npos);
    EXPECT_NE(heads[1].find(accepted), std::string::npos) << heads[1];
    EXPECT_NE(heads[2].find(accepted), std::string::npos) << heads[2];
}

TEST_F(HttpGetProxyTest, FailuresNameTheProxy) {
    testsupport::LoopbackClosedPort down;
    RecordingPeer asking({kProxyAsks});
    const std::string downName = "127.0.0.1:" + std::to_string(down.Port());
    const std::string askingName = "127.0.0.1:" + std::to_string(asking.Port());
    struct Case {
        std::string httpProxy;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"http://" + downName,
         "The proxy " + downName +
             " could not be reached (Windows socket error: Connection refused (10061), on API "
             "'connect')"},
        {"http://" + askingName, "The proxy " + askingName +
                                     " asked for credentials (407); none were given (GET /" +
                                     kPath + "); nothing was saved."},
        {"socks5://" + askingName,
         "The proxy setting http_proxy cannot be used: the proxy's scheme \"socks5\" is not "
         "supported (only http:// proxies are)"},
    };
    for (const Case& c : cases) {
        ProxyEnvironment environment(c.httpProxy, "");
        folder_.Write("WebTolm.exe", "old module");
        try {
            Get("web.example", 8080);
            ADD_FAILURE() << c.httpProxy << ": no error";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.httpProxy;
        }
        EXPECT_EQ(folder_.Read("WebTolm.exe"), "old module");
    }
    // The refusing proxy was asked once; the unusable setting reached nobody.
    EXPECT_EQ(asking.Heads().size(), 1u);
}

}  // namespace
