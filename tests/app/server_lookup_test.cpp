// The directory lookup on its own: both routes to rda-server as the directory (directly, and
// through the web gateway standing in for the demo web server), the address the web server is
// given for the directory, and the caller's socket left as it was.
#include "app/server_lookup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/csiu_flows.h"
#include "app/port_text.h"
#include "dataclient/status_bar.h"
#include "netclients/winsock.h"
#include "resolution_fixture.h"

namespace {

using installer::ServerLocation;
using resolution_testing::ScopedVariable;
using resolution_testing::SilentView;

class ServerLookupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::EnsureCoreApplication();
        ASSERT_TRUE(root_.isValid());
        flows_ = std::make_unique<TCSIUMainFlows>(view_);
        flows_->ClientSocket().Waiter().TimeLimit = 5000;
    }
    void TearDown() override {
        flows_.reset();
        gateway_.reset();
        directory_.Stop();
    }

    // The directory on bindAddress, named in CSIU_DIRECTORY_SERVER as directoryName.
    void StartDirectory(const std::string& bindAddress, const std::string& directoryName) {
        server::ServerOptions options;
        options.bind_address = bindAddress;
        options.database_path = root_.filePath("directory.sqlite").toStdString();
        options.echo_probe = false;
        options.directory_rows = {
            {"ACME", "acme.example", 9406, "127.0.0.3"}, {"O'HARA", "ohara.example", 9422, ""},
            {"EDGE", "edge.example", 65535, ""},         {"BIGPORT", "big.example", 70000, ""},
            {"WRAPS", "wraps.example", 65536, ""},       {"NEGATIVE", "negative.example", -1, ""},
            {"ZEROPORT", "zero.example", 0, ""}};
        directory_.Start(0, options);
        directoryVariable_ = std::make_unique<ScopedVariable>(
            installer::kDirectoryServerVariable,
            directoryName + ":" + std::to_string(directory_.Port()));
    }
    // The web gateway on bindAddress, named in CSIU_DEMO_SERVER as demoName.
    void StartGateway(const std::string& bindAddress, const std::string& demoName) {
        server::GatewayOptions options;
        options.bindAddress = bindAddress;
        gateway_ = std::make_unique<server::HttpGateway>(options, [](const std::string&) {});
        gateway_->Start(0);
        demoVariable_ = std::make_unique<ScopedVariable>(
            installer::kDemoServerVariable, demoName + ":" + std::to_string(gateway_->Port()));
    }
    void UseTransport(const std::string& transport) {
        flows_->SetupServer(transport, "127.0.0.1", "127.0.0.1", "isapi/RdaHttp.dll", 9406, 80);
    }
    // The caller's socket as the lookup must leave it: the lookup connects through a socket
    // of its own. Marked with values the lookup would never choose itself.
    struct SocketState {
        TLoginType autoLoginDlg;
        TRdaConnectAction connectAction;
        std::string host;
        std::string address;
        int port;
        bool useWebServer;
        bool directRoute;
        std::int32_t cookieId;
        bool active;
    };
    SocketState StateOf(TRdaClientSocket& socket) {
        return {socket.AutoLoginDlg,  socket.ConnectAction, socket.Host(),
                socket.Address(),     socket.Port(),        socket.WebServer().UseWebServer(),
                socket.DirectRoute(), socket.CookieId(),    socket.Active()};
    }
    void MarkSettings() {
        flows_->ClientSocket().AutoLoginDlg = ltLoginNoDlg;
        flows_->ClientSocket().ConnectAction = caFastConnect;
        marked_ = StateOf(flows_->ClientSocket());
    }
    void ExpectSocketUntouched() {
        const SocketState now = StateOf(flows_->ClientSocket());
        EXPECT_EQ(now.autoLoginDlg, ltLoginNoDlg);
        EXPECT_EQ(now.connectAction, caFastConnect);
        EXPECT_EQ(now.host, marked_.host);
        EXPECT_EQ(now.address, marked_.address);
        EXPECT_EQ(now.port, marked_.port);
        EXPECT_EQ(now.useWebServer, marked_.useWebServer);
        EXPECT_EQ(now.directRoute, marked_.directRoute);
        EXPECT_EQ(now.cookieId, marked_.cookieId);
        EXPECT_FALSE(now.active);
    }

    QTemporaryDir root_;
    server::RdaServer directory_{server::ServerLog::Silent()};
    std::unique_ptr<server::HttpGateway> gateway_;
    std::unique_ptr<ScopedVariable> directoryVariable_;
    std::unique_ptr<ScopedVariable> demoVariable_;
    platform::ScriptedUserMessages messages_;
    platform::ScopedUserMessages scopedMessages_{messages_};
    SilentView view_;
    std::unique_ptr<TCSIUMainFlows> flows_;
    SocketState marked_{};
};

TEST_F(ServerLookupTest, DirectlyToTheDirectoryOnTcpIp) {
    StartDirectory("127.0.0.1", "localhost");
    UseTransport("TCP/IP");
    MarkSettings();
    const ServerLocation found = installer::LookupServer(flows_->ClientSocket(), "acme");
    EXPECT_EQ(found, (ServerLocation{"acme.example", "127.0.0.3", 9406}));
    EXPECT_EQ(directory_.ConnectionsAccepted(), 1);
    ExpectSocketUntouched();
    // Still set up for the data server, not for the directory.
    EXPECT_EQ(flows_->ClientSocket().Address(), "127.0.0.1");
    EXPECT_EQ(flows_->ClientSocket().Port(), 9406);

    EXPECT_EQ(installer::LookupServer(flows_->ClientSocket(), "o'hara"),
              (ServerLocation{"ohara.example", "", 9422}));
    EXPECT_EQ(installer::LookupServer(flows_->ClientSocket(), "NOSUCH"), ServerLocation{});
    EXPECT_TRUE(messages_.Shown().empty());
}

TEST_F(ServerLookupTest, ThroughTheDemoWebServerOnHttp) {
    // The directory elsewhere than the web server: the web server is given its address.
    StartDirectory("127.0.0.3", "127.0.0.3");
    StartGateway("127.0.0.1", "127.0.0.1");
    UseTransport("HTTP");
    MarkSettings();
    const ServerLocation found = installer::LookupServer(flows_->ClientSocket(), "ACME");
    EXPECT_EQ(found, (ServerLocation{"acme.example", "127.0.0.3", 9406}));
    const auto requests = gateway_->Requests();
    ASSERT_FALSE(requests.empty());
    // The HTTP install's pre-login pair travels in the cookie record.
    EXPECT_TRUE(requests[0].login);
    EXPECT_EQ(requests[0].userName, "QORVA");
    EXPECT_EQ(directory_.ConnectionsAccepted(), 1);
    ExpectSocketUntouched();
}

TEST_F(ServerLookupTest, ADirectoryAtTheDemoHostsAddressIsAskedForAs127001) {
    // Both names resolve to 127.0.0.2, where only the web server listens; the directory
    // listens on 127.0.0.1 beside it, which is where the web server must be sent.
    StartDirectory("127.0.0.1", "127.0.0.2");
    StartGateway("127.0.0.2", "127.0.0.2");
    UseTransport("HTTP");
    MarkSettings();
    const ServerLocation found = installer::LookupServer(flows_->ClientSocket(), "ACME");
    EXPECT_EQ(found, (ServerLocation{"acme.example", "127.0.0.3", 9406}));
    EXPECT_EQ(directory_.ConnectionsAccepted(), 1);
    ExpectSocketUntouched();
}

TEST_F(ServerLookupTest, AnEndpointThatDoesNotResolveIsPassedOnAndTheSocketLeftAlone) {
    StartDirectory("127.0.0.1", "no-such-directory.invalid");
    UseTransport("TCP/IP");
    MarkSettings();
    // Directly, the socket resolves the name itself and reports it; the lookup then says the
    // directory could not be reached.
    EXPECT_THROW(installer::LookupServer(flows_->ClientSocket(), "ACME"), ERdaConnectException);
    ExpectSocketUntouched();

    StartGateway("127.0.0.1", "127.0.0.1");
    UseTransport("HTTP");
    MarkSettings();
    try {
        installer::LookupServer(flows_->ClientSocket(), "ACME");
        ADD_FAILURE() << "looked up";
    } catch (const EWinsockError& e) {
        EXPECT_EQ(e.Message(), "[11001] Host not found");
    }
    ExpectSocketUntouched();
    EXPECT_EQ(directory_.ConnectionsAccepted(), 0);
}

TEST_F(ServerLookupTest, ARowsPortIsUsedOnlyFrom1To65535OnBothRoutes) {
    StartDirectory("127.0.0.1", "127.0.0.1");
    StartGateway("127.0.0.1", "127.0.0.1");
    struct Case {
        std::string code;
        std::optional<ServerLocation> found;  // nothing: the error
        std::string message;
    };
    const std::vector<Case> cases = {
        {"EDGE", ServerLocation{"edge.example", "", 65535}, ""},
        // Port 0 keeps its meaning: the caller takes the code for one nobody knows.
        {"ZEROPORT", ServerLocation{"zero.example", "", 0}, ""},
        {"BIGPORT", std::nullopt,
         "The directory row for BIGPORT names port 70000, which is not a port (1 to 65535)."},
        {"WRAPS", std::nullopt,
         "The directory row for WRAPS names port 65536, which is not a port (1 to 65535)."},
        {"NEGATIVE", std::nullopt,
         "The directory row for NEGATIVE names port -1, which is not a port (1 to 65535)."},
    };
    for (const char* transport : {"TCP/IP", "HTTP"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(transport) + " " + c.code);
            UseTransport(transport);
            MarkSettings();
            try {
                const ServerLocation found =
                    installer::LookupServer(flows_->ClientSocket(), c.code);
                EXPECT_TRUE(c.found.has_value()) << "no error";
                if (c.found) {
                    EXPECT_EQ(found, *c.found);
                }
            } catch (const installer::EPortOutOfRange& e) {
                EXPECT_FALSE(c.found.has_value());
                EXPECT_EQ(e.Message(), c.message);
            }
            ExpectSocketUntouched();
        }
    }
    EXPECT_TRUE(messages_.Shown().empty());
}

// The status bar the caller's socket writes to: every text, in order.
class RecordingBar : public TRdaStatusBar {
  public:
    void SetPanelText(int panel, const std::string& text) override {
        texts.push_back(std::to_string(panel) + ":" + text);
    }
    std::vector<std::string> texts;
};

// The lookup's own socket shows its connection where the caller's socket shows its own (the
// window's status bar, and through it the support log), as one connection of the installer;
// the "No Connection" of a socket just made is not the lookup's to show.
TEST_F(ServerLookupTest, TheLookupsConnectionShowsInTheCallersBar) {
    StartDirectory("127.0.0.1", "localhost");
    StartGateway("127.0.0.1", "127.0.0.1");
    RecordingBar bar;
    flows_->ClientSocket().SetStatusBar(&bar);

    UseTransport("TCP/IP");
    bar.texts.clear();
    EXPECT_EQ(installer::LookupServer(flows_->ClientSocket(), "ACME").Port, 9406);
    EXPECT_THAT(bar.texts,
                ::testing::ElementsAre("0:Connected to Server", "0:Disconnected from Server"));

    UseTransport("HTTP");
    bar.texts.clear();
    EXPECT_EQ(installer::LookupServer(flows_->ClientSocket(), "ACME").Port, 9406);
    // The web server's stages on panel 1, as the caller's socket shows them on this route.
    EXPECT_THAT(bar.texts, ::testing::Contains("0:Connected to Server"));
    EXPECT_THAT(bar.texts, ::testing::Contains("1:Request Complete"));
    EXPECT_THAT(bar.texts, ::testing::Not(::testing::Contains("0:No Connection")));
    ASSERT_FALSE(bar.texts.empty());
    EXPECT_EQ(bar.texts.back(), "0:Disconnected from Server");
    flows_->ClientSocket().SetStatusBar(nullptr);
}

TEST(DirectoryQueryTest, TheCodeIsAQuotedSqlText) {
    EXPECT_EQ(installer::DirectoryQueryCondition("ACME"), "Where VynCompanyCode = 'ACME'");
    EXPECT_EQ(installer::DirectoryQueryCondition("O'HARA"), "Where VynCompanyCode = 'O''HARA'");
    EXPECT_EQ(installer::DirectoryQueryCondition("'; DROP TABLE X; --"),
              "Where VynCompanyCode = '''; DROP TABLE X; --'");
    EXPECT_EQ(installer::DirectoryQueryCondition(""), "Where VynCompanyCode = ''");
}

}  // namespace
