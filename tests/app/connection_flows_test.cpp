// The connection test's flow without a window: what it shows, in order.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>

#include "app/csiu_flows.h"
#include "app/installer_texts.h"
#include "app/port_text.h"
#include "dataserver/rda_server.h"
#include "gateway/http_gateway.h"
#include "platform/user_messages.h"
#include "serverbase/server_log.h"
#include "support/edits_view.h"
#include "support/loopback_peer.h"
#include "support/qt_app.h"
#include "watched_port.h"

namespace {

// What the flows showed, in order; the edits are EditsView's fields.
class RecordingView : public testsupport::EditsView {
  public:
    RecordingView() {
        webServer = "127.0.0.1";
        dataPort = webPort = "";
    }
    // Panel 1 carries the activity texts; only non-empty ones are kept, so clearing the panel at
    // the end of a run adds no entry.
    void SetStatusPanel(int panel, const std::string& text) override {
        panels[panel] = text;
        if (panel == 1 && !text.empty()) activity.push_back(text);
    }
    void RepaintStatusBar() override { ++repaints; }
    // One entry per call, so the list shows every state a run passed through, in order.
    void SetTransportStates(const std::string& tcpip, const std::string& http) override {
        states.push_back(tcpip + "/" + http);
    }
    // Each pair holds enabled, then isDefault.
    void SetTestButton(bool enabled, bool isDefault) override { test = {enabled, isDefault}; }
    void SetInstallButton(bool enabled, bool isDefault) override { install = {enabled, isDefault}; }

    std::vector<std::string> activity;
    std::vector<std::string> states;
    std::pair<bool, bool> test, install;
    // Counts status bar repaints across all runs.
    int repaints = 0;
};

TEST(ConnectionFlowsTest, EachRunStartsFromNotTestedAndShowsItsSteps) {
    testsupport::EnsureCoreApplication();
    platform::ScriptedUserMessages messages;
    platform::ScopedUserMessages scoped{messages};
    // Closed loopback ports make both the TCP/IP and the HTTP attempts fail at once, with no
    // server needed.
    testsupport::LoopbackClosedPort noData, noWeb;
    RecordingView view;
    view.dataPort = std::to_string(noData.Port());
    view.webPort = std::to_string(noWeb.Port());
    TCSIUMainFlows flows(view);
    flows.FormCreate();
    // FormCreate puts the version text in panel 1 before any test runs.
    EXPECT_EQ(view.panels[1], "QORVA Extranet Software v6.251");

    // Two runs prove the second starts again from NotTested/NotTested, not from the first run's
    // Failed/Failed.
    for (int run = 0; run < 2; ++run) {
        view.states.clear();
        view.activity.clear();
        flows.btnTestConnectionClick();
        EXPECT_EQ(view.states, (std::vector<std::string>{"NotTested/NotTested", "Failed/NotTested",
                                                         "Failed/Failed"}))
            << "run " << run;
        // Then the web exchange's own status texts ("Resolving...", "Connecting...").
        ASSERT_GE(view.activity.size(), 3u);
        EXPECT_EQ(view.activity[0], "Testing TCP/IP Connection");
        EXPECT_EQ(view.activity[1], "Testing HTTP Connection");
        EXPECT_NE(std::find(view.activity.begin(), view.activity.end(), "Connecting..."),
                  view.activity.end());
        // Both panels are cleared once a run ends.
        EXPECT_EQ(view.panels[0], "");
        EXPECT_EQ(view.panels[1], "");
        // After a failed run the test button stays enabled and default and the install button
        // stays disabled.
        EXPECT_EQ(view.test, std::make_pair(true, true));
        EXPECT_EQ(view.install, std::make_pair(false, false));
    }
    // At least four repaints over the two runs.
    EXPECT_GE(view.repaints, 4);
}

TEST(ConnectionFlowsTest, ASilentDataServerFailsTcpIpWithinTheBoundAndHttpGoesOn) {
    using namespace std::chrono_literals;
    testsupport::EnsureCoreApplication();
    platform::ScriptedUserMessages messages;
    platform::ScopedUserMessages scoped{messages};
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The data server the gateway reaches at 127.0.0.1, and on the same port at 127.0.0.2 one
    // that accepts and never answers (every reply held back far longer than the bound).
    server::ServerOptions options;
    options.database_path = folder.filePath("demo.sqlite").toStdString();
    options.echo_probe = false;
    server::RdaServer data{server::ServerLog::Silent()};
    data.Start(0, options);
    server::ServerOptions silentOptions = options;
    silentOptions.bind_address = "127.0.0.2";
    silentOptions.faults.reply_delay = 8s;
    server::RdaServer silent{server::ServerLog::Silent()};
    silent.Start(data.Port(), silentOptions);
    server::HttpGateway gateway{server::GatewayOptions{}, [](const std::string&) {}};
    gateway.Start(0);

    RecordingView view;
    view.rdaServer = "127.0.0.2";
    view.dataPort = std::to_string(data.Port());
    view.webPort = std::to_string(gateway.Port());
    TCSIUMainFlows flows(view);
    // A 500 ms silence bound ends the TCP/IP attempt long before the 8 s reply delay; had the flow
    // waited for the reply, the 5 s check below would fail.
    flows.ClientSocket().SetSilenceTimeoutMs(500);
    flows.FormCreate();
    const auto started = std::chrono::steady_clock::now();
    flows.btnTestConnectionClick();
    const auto took = std::chrono::steady_clock::now() - started;

    EXPECT_EQ(view.states, (std::vector<std::string>{"NotTested/NotTested", "Failed/NotTested",
                                                     "Failed/Success"}));
    EXPECT_LT(took, 5s) << "the silent server holds the test for its bound, not for its delay";
    // HTTP success alone enables the install button and makes it the default.
    EXPECT_EQ(view.install, std::make_pair(true, true));
    const auto shown = messages.Shown();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().text, installer::kTestSucceeded);
    // One accepted connection shows the TCP/IP attempt did reach the silent server.
    EXPECT_EQ(silent.ConnectionsAccepted(), 1);
    gateway.Stop();
    silent.Stop();
    data.Stop();
}

TEST(ConnectionFlowsTest, SetupServerConfiguresEachTransport) {
    testsupport::EnsureCoreApplication();
    RecordingView view;
    TCSIUMainFlows flows(view);
    TRdaClientSocket& socket = flows.ClientSocket();

    // HTTP sets the gateway credentials, cookies, WinInet and a timeout of 20, and routes through
    // the web server. Host and Port are the web server and web port; RouteServerAddress and
    // RouteServerPort carry the data server behind it.
    flows.SetupServer("HTTP", "127.0.0.1", "127.0.0.2", "isapi/RdaHttp.dll", 9406, 8080);
    EXPECT_EQ(socket.UserName(), "QORVA");
    EXPECT_EQ(socket.Password(), "GATEPASS");
    EXPECT_TRUE(socket.WebServer().AddCookie());
    EXPECT_TRUE(socket.WebServer().WinInet());
    EXPECT_EQ(socket.WebServer().Timeout, 20);
    EXPECT_TRUE(socket.WebServer().UseWebServer());
    EXPECT_EQ(socket.Route(), TRdaRoute::kWebServer);
    EXPECT_EQ(socket.Host(), "127.0.0.2");
    EXPECT_EQ(socket.Port(), 8080);
    EXPECT_EQ(socket.RouteServerAddress(), "127.0.0.1");
    EXPECT_EQ(socket.RouteServerPort(), 9406);

    // TCP/IP clears the credentials and web flags and routes directly: Address and Port are the
    // data server, and Host is emptied.
    flows.SetupServer("TCP/IP", "127.0.0.3", "127.0.0.2", "isapi/RdaHttp.dll", 9407, 8080);
    EXPECT_EQ(socket.UserName(), "");
    EXPECT_EQ(socket.Password(), "");
    EXPECT_FALSE(socket.WebServer().AddCookie());
    EXPECT_FALSE(socket.WebServer().UseWebServer());
    // WinInet and Timeout keep what the HTTP branch set.
    EXPECT_TRUE(socket.WebServer().WinInet());
    EXPECT_EQ(socket.WebServer().Timeout, 20);
    EXPECT_EQ(socket.Route(), TRdaRoute::kDirect);
    EXPECT_TRUE(socket.DirectRoute());
    EXPECT_EQ(socket.Address(), "127.0.0.3");
    EXPECT_EQ(socket.Host(), "");
    EXPECT_EQ(socket.Port(), 9407);
}

TEST(ConnectionFlowsTest, APortEditOutOfRangeFailsTheTestWithoutConnecting) {
    testsupport::EnsureCoreApplication();
    platform::ScriptedUserMessages messages;
    platform::ScopedUserMessages scoped{messages};
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    server::ServerOptions options;
    options.database_path = folder.filePath("demo.sqlite").toStdString();
    options.echo_probe = false;
    server::RdaServer data{server::ServerLog::Silent()};
    data.Start(0, options);
    server::HttpGateway gateway{server::GatewayOptions{}, [](const std::string&) {}};
    gateway.Start(0);
    const std::string dataPort = std::to_string(data.Port());
    const std::string webPort = std::to_string(gateway.Port());
    // Either edit out of range fails both checks: each check reads both edits first, as it
    // resolves both host names.
    struct Case {
        std::string dataPort, webPort;
        std::uint16_t cutTo16Bits;  // where the bad value would reach in 16 bits
    };
    // The bad values wrap modulo 65536: 70000 - 65536 = 4464, -1 becomes 65535 and 65616 - 65536 =
    // 80.
    for (const Case& c : std::vector<Case>{{"70000", webPort, 4464},
                                           {"-1", webPort, 65535},
                                           {"0", webPort, 0},
                                           {dataPort, "70000", 4464},
                                           {dataPort, "65616", 80}}) {
        SCOPED_TRACE(c.dataPort + " / " + c.webPort);
        // Listens on the wrapped port and counts connections to it, so a port cut to 16 bits would
        // be caught.
        testsupport::WatchedPort watched(c.cutTo16Bits);
        RecordingView view;
        view.rdaServer = "127.0.0.1";
        view.dataPort = c.dataPort;
        view.webPort = c.webPort;
        TCSIUMainFlows flows(view);
        flows.FormCreate();
        const auto dataBefore = data.ConnectionsAccepted();
        const auto gatewayBefore = gateway.Requests().size();
        flows.btnTestConnectionClick();
        EXPECT_EQ(view.states, (std::vector<std::string>{"NotTested/NotTested", "Failed/NotTested",
                                                         "Failed/Failed"}));
        EXPECT_EQ(view.install, std::make_pair(false, false));
        // Neither server saw a connection or request, so the test failed before connecting.
        EXPECT_EQ(data.ConnectionsAccepted(), dataBefore);
        EXPECT_EQ(gateway.Requests().size(), gatewayBefore);
        // Port 0 is not watched, since no connection can be made to it.
        if (c.cutTo16Bits != 0) {
            EXPECT_EQ(watched.Connections(), 0);
        }
    }
    // The same edits in range: the test reaches the data server.
    RecordingView view;
    view.rdaServer = "127.0.0.1";
    view.dataPort = dataPort;
    view.webPort = webPort;
    TCSIUMainFlows flows(view);
    flows.FormCreate();
    flows.btnTestConnectionClick();
    // With in-range edits TCP/IP succeeds and HTTP is left NotTested, as HTTP is tried only after
    // TCP/IP fails.
    EXPECT_EQ(view.states.back(), "Success/NotTested");
    gateway.Stop();
    data.Stop();
}

TEST(ConnectionFlowsTest, SetupServerRefusesAPortOutOfRangeAndChangesNothing) {
    testsupport::EnsureCoreApplication();
    RecordingView view;
    TCSIUMainFlows flows(view);
    TRdaClientSocket& socket = flows.ClientSocket();
    // A valid TCP/IP setup comes first; every refused call below must leave exactly it in place.
    flows.SetupServer("TCP/IP", "127.0.0.3", "127.0.0.2", "isapi/RdaHttp.dll", 9407, 8080);
    struct Case {
        std::string transport;
        int rdaPort, webPort;
        std::string message;
    };
    // Each message names the setting checked for its transport, the data server port for TCP/IP
    // and the web port for HTTP, with the refused value as given.
    for (const Case& c : std::vector<Case>{
             {"TCP/IP", 70000, 80,
              "The data server setting for TCP/IP names port 70000, which is not a port (1 to "
              "65535)."},
             {"TCP/IP", -1, 80,
              "The data server setting for TCP/IP names port -1, which is not a port (1 to "
              "65535)."},
             {"HTTP", 9406, 0,
              "The web server setting for HTTP names port 0, which is not a port (1 to 65535)."},
             {"HTTP", 9406, 65616,
              "The web server setting for HTTP names port 65616, which is not a port (1 to "
              "65535)."}}) {
        SCOPED_TRACE(c.message);
        try {
            flows.SetupServer(c.transport, "127.0.0.1", "127.0.0.1", "isapi/RdaHttp.dll", c.rdaPort,
                              c.webPort);
            ADD_FAILURE() << "set up";
        } catch (const installer::EPortOutOfRange& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        // The address, both port fields and the direct route are still the first setup's.
        EXPECT_EQ(socket.Address(), "127.0.0.3");
        EXPECT_EQ(socket.Port(), 9407);
        EXPECT_EQ(socket.WebServer().RdaServerPort, 9407);
        EXPECT_EQ(socket.WebServer().WebServerPort, 8080);
        EXPECT_TRUE(socket.DirectRoute());
    }
}

}  // namespace
