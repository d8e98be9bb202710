// The speed floor of the web-server route against the real gateway and data server: a normal
// exchange, also one whose data server thinks for most of the window before it answers, is never
// taken for a trickle, on either carrier, with the shortest window the HTTP stack can keep.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>

#include "dataclient/client_socket.h"
#include "dataclient/dataset_link.h"
#include "dataserver/protocol_helpers.h"
#include "dataserver/rda_server.h"
#include "gateway/http_gateway.h"
#include "platform/user_messages.h"
#include "support/qt_app.h"

namespace server {
namespace {

using namespace std::chrono_literals;

constexpr char kInstallerQuery[] = "SELECT \"Comp_Name\", \"Version Number\" FROM SY_MASTR\r\n";
// Whole seconds: the HTTP stack counts its window in seconds.
constexpr int kWindowMs = 1000;

class CountingDataSet : public IRdaDataSetLink {
  public:
    void ReceiveFieldDefinitions(const std::string&) override {}
    void ReceiveRows(int, const std::string& rowsText) override {
        rows.push_back(testing::RowsOf(rowsText));
    }
    std::vector<std::vector<std::vector<std::string>>> rows;
};

TEST(WebRouteFloorTest, ANormalExchangeThroughTheGatewayIsNotCutOnEitherCarrier) {
    testsupport::EnsureCoreApplication();
    struct Case {
        bool httpStack;
        std::chrono::milliseconds replyDelay;
    };
    const std::vector<Case> cases = {{false, 0ms}, {false, 700ms}, {true, 0ms}, {true, 700ms}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.httpStack ? "HTTP stack" : "own HTTP/1.0") + ", delay " +
                     std::to_string(c.replyDelay.count()) + " ms");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ServerOptions options;
        options.database_path = testing::MakeTestDatabase(dir);
        options.faults.reply_delay = c.replyDelay;
        RdaServer data{ServerLog::Silent()};
        HttpGateway gateway{GatewayOptions{}, [](const std::string&) {}};
        data.Start(0, options);
        gateway.Start(0);
        platform::ScriptedUserMessages messages;
        platform::ScopedUserMessages scoped{messages};
        CountingDataSet dataSet;
        TRdaClientSocket socket;
        socket.SetEncryption(etRdaEncrypt);
        socket.OnDisconnect = [](TRdaCustomClientSocket*) {};
        socket.SetSilenceTimeoutMs(kWindowMs);
        // As the installer's HTTP test sets it up.
        socket.AutoLoginDlg = ltNoChallenge;
        socket.SetAddress("127.0.0.1");
        socket.SetHost("");
        socket.SetPort(data.Port());
        socket.WebServer().RdaServerAddress = "127.0.0.1";
        socket.WebServer().RdaServerPort = data.Port();
        socket.WebServer().WebServerAddress = "127.0.0.1";
        socket.WebServer().WebServerPort = gateway.Port();
        socket.WebServer().RdaHttpDll = "isapi/RdaHttp.dll";
        socket.SetUserName("QORVA");
        socket.SetPassword("GATEPASS");
        socket.WebServer().SetAddCookie(true);
        socket.WebServer().Timeout = 20;
        socket.WebServer().SetWinInet(c.httpStack);
        socket.WebServer().SetUseWebServer(true);
        std::string error, raised;
        const auto started = std::chrono::steady_clock::now();
        try {
            socket.SendSelect(&dataSet, "", error, "", 0, -1, kInstallerQuery);
        } catch (const std::exception& e) {
            raised = e.what();
        }
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(raised, "");
        EXPECT_EQ(error, "");
        ASSERT_EQ(dataSet.rows.size(), 1u);
        EXPECT_FALSE(dataSet.rows[0].empty());
        EXPECT_GE(took, c.replyDelay);
        EXPECT_TRUE(messages.Shown().empty());
        gateway.Stop();
        data.Stop();
    }
}

}  // namespace
}  // namespace server
