// The window (offscreen) behind tinyproxy asking for Basic credentials: the connection test's
// HTTP check shows the proxy's credentials prompt, goes on with right credentials, asks again
// after wrong ones, and fails the HTTP route when the prompt is cancelled; the proxy sees one
// request per attempt.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "app/installer_texts.h"
#include "app/main_window.h"
#include "dataserver/rda_server.h"
#include "gateway/http_gateway.h"
#include "platform/app_services.h"
#include "platform/proxy_credentials.h"
#include "platform/user_messages.h"
#include "serverbase/server_log.h"
#include "support/scoped_environment.h"
#include "support/tinyproxy_server.h"

namespace {

QApplication& EnsureApplication() {
    static int argc = 1;
    static char name[] = "proxy_window_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

constexpr char kPromptCaption[] = "Proxy Authentication Required";
constexpr int kLogWaitMs = 3000;

TEST(ProxyWindowTest, TheCredentialsPromptShowsAndItsAnswerDecides) {
    EnsureApplication();
    platform::SetApplicationTitle(installer::kApplicationTitle);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    server::ServerOptions options;
    options.database_path = folder.filePath("demo.sqlite").toStdString();
    options.echo_probe = false;
    server::RdaServer data{server::ServerLog::Silent()};
    data.Start(0, options);

    struct Case {
        const char* name;
        // The prompt's answers in order (user name, then password); a null text cancels.
        std::vector<const char*> answers;
        bool works;
        // Requests the proxy refused: the first one, which carries no credentials, and one for
        // each wrong pair.
        std::size_t refused;
    };
    const std::vector<Case> cases = {
        {"right credentials", {"user", "secret"}, true, 1},
        {"wrong, then right", {"user", "wrong", "user", "secret"}, true, 2},
        {"cancelled", {nullptr}, false, 1},
        {"wrong, then cancelled", {"user", "wrong", nullptr}, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ForgetProxyCredentials();
        testsupport::TinyproxyServer proxy("user", "secret");
        testsupport::ScopedVariable httpProxy("http_proxy", "http://" + proxy.Name());
        testsupport::ScopedVariable noProxy("no_proxy", "");
        testsupport::ScopedVariable upperNoProxy("NO_PROXY", "");
        server::HttpGateway gateway{server::GatewayOptions{}, [](const std::string&) {}};
        gateway.Start(0);
        platform::ScriptedUserMessages messages;
        platform::ScopedUserMessages scoped{messages};
        for (const char* answer : c.answers) {
            if (answer) {
                messages.QueuePrompt(answer);
            } else {
                messages.QueuePrompt("", false);
            }
        }
        TfrmCSIUMain window;
        // Nothing listens for the data server at 127.0.0.2: TCP/IP fails and HTTP is tried.
        window.RdaServerEdit->setText("127.0.0.2");
        window.RdaServerPort->setText(QString::number(data.Port()));
        window.WebServerEdit->setText("127.0.0.1");
        window.WebServerPort->setText(QString::number(gateway.Port()));

        window.btnTestConnection->click();

        std::size_t prompts = 0;
        for (const platform::ShownMessage& box : messages.Shown())
            prompts += box.caption == kPromptCaption ? 1 : 0;
        // A user name and a password per refused request, except where the user cancelled.
        std::size_t answered = 0;
        for (const char* answer : c.answers) answered += answer ? 1 : 0;
        EXPECT_EQ(prompts, c.works ? answered : answered + 1);
        EXPECT_EQ(window.lblHTTPStatus->text().toStdString(),
                  c.works ? installer::kSuccess : installer::kFailed);
        EXPECT_EQ(window.btnInstallClient->isEnabled(), c.works);
        ASSERT_FALSE(messages.Shown().empty());
        EXPECT_EQ(messages.Shown().back().text,
                  c.works ? installer::kTestSucceeded : installer::kTestFailed);
        // Every request reached the proxy once: those it refused, and those the gateway then
        // answered (the credentials once taken go with each of them at once).
        const std::vector<std::string> requests =
            proxy.WaitForRequests(c.refused + gateway.Requests().size(), kLogWaitMs);
        EXPECT_EQ(requests.size(), c.refused + gateway.Requests().size()) << proxy.Log();
        if (!c.works) {
            EXPECT_EQ(gateway.Requests().size(), 0u);
        }
        gateway.Stop();
    }
    platform::ForgetProxyCredentials();
    data.Stop();
}

}  // namespace
