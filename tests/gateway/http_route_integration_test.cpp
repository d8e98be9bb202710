// The whole web-server route in one process: the client socket set up as the installer's HTTP
// test sets it up, sending through its private copy, the HTTP gateway, and the reference data
// server behind it.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>

#include "dataclient/client_socket.h"
#include "dataclient/dataset_link.h"
#include "dataserver/protocol_helpers.h"
#include "dataserver/rda_server.h"
#include "gateway/http_gateway.h"
#include "platform/app_services.h"
#include "platform/timer.h"
#include "platform/user_messages.h"
#include "support/qt_app.h"

namespace server {
namespace {

using namespace std::chrono_literals;
using testing::RowsOf;

// The trailing CRLF is part of the query as the installer sends it; the route must still answer it
// with one row.
constexpr char kInstallerQuery[] = "SELECT \"Comp_Name\", \"Version Number\" FROM SY_MASTR\r\n";

// Keeps every callback of a select in arrival order: each field-definition text as it came, and
// for each rows packet its code beside the rows that RowsOf split into field texts.
class RecordingDataSet : public IRdaDataSetLink {
  public:
    void ReceiveFieldDefinitions(const std::string& text) override { definitions.push_back(text); }
    void ReceiveRows(int packetCode, const std::string& rowsText) override {
        codes.push_back(packetCode);
        rows.push_back(RowsOf(rowsText));
    }
    std::vector<std::string> definitions;
    std::vector<int> codes;
    std::vector<std::vector<std::vector<std::string>>> rows;
};

class HttpRouteIntegrationTest : public ::testing::Test {
  protected:
    // A core application must exist before the servers start. The database is made inside dir_, so
    // each test gets its own copy that goes away with the directory.
    void SetUp() override {
        testsupport::EnsureCoreApplication();
        ASSERT_TRUE(dir_.isValid());
        options_.database_path = testing::MakeTestDatabase(dir_);
    }

    // Port 0 lets each server take a free port. SetupHttp reads the real ports, so it must run
    // after this. Starting is kept out of SetUp because one test changes options_ first.
    void StartAll() {
        data_.Start(0, options_);
        gateway_.Start(0);
    }

    // SetupServer for "HTTP": the data server beside the web server, at 127.0.0.1.
    void SetupHttp(TRdaClientSocket& socket) {
        socket.SetEncryption(etRdaEncrypt);
        socket.OnDisconnect = [](TRdaCustomClientSocket*) {};
        socket.AutoLoginDlg = ltNoChallenge;
        socket.SetAddress("127.0.0.1");
        socket.SetHost("");
        socket.SetPort(data_.Port());
        // RdaServerAddress and RdaServerPort name the data server the gateway is to reach, while
        // WebServerAddress and WebServerPort point the socket at the gateway itself.
        socket.WebServer().RdaServerAddress = "127.0.0.1";
        socket.WebServer().RdaServerPort = data_.Port();
        socket.WebServer().WebServerAddress = "127.0.0.1";
        socket.WebServer().WebServerPort = gateway_.Port();
        socket.WebServer().RdaHttpDll = "isapi/RdaHttp.dll";
        socket.SetUserName("QORVA");
        socket.SetPassword("GATEPASS");
        // With the cookie on, the request after login carries the session id the gateway issued;
        // the test checks this as cookieId equal to sessionId.
        socket.WebServer().SetAddCookie(true);
        socket.WebServer().Timeout = 20;
        socket.WebServer().WinInetToStatusBar = true;
        // True picks the HTTP-stack carrier; the tunnel test sets false to use the socket's own
        // HTTP/1.0 carrier.
        socket.WebServer().SetWinInet(true);
        socket.WebServer().SetUseWebServer(true);
    }

    QTemporaryDir dir_;
    ServerOptions options_;
    RdaServer data_{ServerLog::Silent()};
    HttpGateway gateway_{GatewayOptions{}, [](const std::string&) {}};
    platform::ScriptedUserMessages messages_;
    // Declared after messages_, so it is built after it and destroyed before it, and user messages
    // go to messages_ for the fixture's whole life.
    platform::ScopedUserMessages scoped_{messages_};
    RecordingDataSet first_, second_;
};

TEST_F(HttpRouteIntegrationTest, TheInstallersQueryTravelsThroughTheGateway) {
    StartAll();
    TRdaClientSocket socket;
    SetupHttp(socket);
    auto copy = socket.CreateCopy();
    std::string error;
    copy->SendSelect(&first_, "", error, "", 0, -1, kInstallerQuery);
    EXPECT_EQ(error, "");
    ASSERT_EQ(first_.definitions.size(), 1u);
    // One definitions packet holds both fields; each value ends with \x02 and each field with
    // \x04.
    EXPECT_EQ(first_.definitions[0], std::string("Comp_Name\x02"
                                                 "1\x02"
                                                 "60\x02\x04"
                                                 "Version Number\x02"
                                                 "1\x02"
                                                 "20\x02\x04"));
    EXPECT_EQ(first_.rows,
              (std::vector<std::vector<std::vector<std::string>>>{{{"Demo Company", "6.251"}}}));

    // The next query, through the refreshed copy, continues the session.
    socket.CopySettingsTo(*copy);
    copy->SendSelect(&second_, "", error, "", 0, -1, "SELECT ID FROM ITEMS WHERE ID < 3");
    EXPECT_EQ(error, "");
    ASSERT_EQ(second_.rows.size(), 1u);
    EXPECT_EQ(second_.rows[0], (std::vector<std::vector<std::string>>{{"1"}, {"2"}}));

    auto requests = gateway_.Requests();
    // Exactly two gateway requests: the login that opened the session and one that continued it.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].login);
    EXPECT_EQ(requests[0].userName, "QORVA");
    EXPECT_FALSE(requests[1].login);
    EXPECT_NE(requests[0].sessionId, 0);
    EXPECT_EQ(requests[1].cookieId, requests[0].sessionId);
    EXPECT_EQ(socket.CookieId(), requests[0].sessionId);
    // Both selects share one data-server connection, because the cookie kept them in the same
    // gateway session.
    EXPECT_EQ(data_.ConnectionsAccepted(), 1) << "one session, one data-server connection";
    EXPECT_EQ(copy->OutQueueCount(), 0u);
    EXPECT_TRUE(messages_.Shown().empty());
}

TEST_F(HttpRouteIntegrationTest, AnSqlErrorComesBackAsTheSelectsErrorText) {
    StartAll();
    TRdaClientSocket socket;
    SetupHttp(socket);
    auto copy = socket.CreateCopy();
    std::string error;
    copy->SendSelect(&first_, "", error, "", 0, -1, "SELECT * FROM NOPE");
    EXPECT_EQ(error, "[RDA SERVER ERROR]no such table: NOPE");
    EXPECT_TRUE(first_.rows.empty());
}

TEST_F(HttpRouteIntegrationTest, TheGuiThreadKeepsTurningWhileTheDataServerIsSlow) {
    // The data server holds each reply for 300 ms. At a 20 ms timer interval up to 15 ticks fit in
    // that wait, so the bound of 5 leaves room for scheduling.
    options_.faults.reply_delay = 300ms;
    StartAll();
    TRdaClientSocket socket;
    SetupHttp(socket);
    auto copy = socket.CreateCopy();
    int ticks = 0;
    platform::Timer timer;
    timer.SetInterval(20);
    timer.SetOnTimer([&] { ++ticks; });
    std::string error;
    const auto started = std::chrono::steady_clock::now();
    copy->SendSelect(&first_, "", error, "", 0, -1, kInstallerQuery);
    const auto took = std::chrono::steady_clock::now() - started;
    // Stopped before the checks so that ticks no longer changes.
    timer.SetEnabled(false);
    EXPECT_EQ(error, "");
    EXPECT_EQ(first_.rows.size(), 1u);
    EXPECT_GE(took, 300ms);
    EXPECT_GE(ticks, 5) << "timers fire while the worker waits for the reply";
}

}  // namespace
}  // namespace server
