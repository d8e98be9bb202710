// The installer window (offscreen) over the reference server running in-process: initial
// state, the connection test's outcomes and the states it leaves.
#include "app/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "app/fixed_endpoints.h"
#include "app/installer_texts.h"
#include "dataserver/rda_server.h"
#include "gateway/http_gateway.h"
#include "platform/app_services.h"
#include "platform/process_env.h"
#include "platform/user_messages.h"
#include "serverbase/server_log.h"
#include "support/ftp_peer.h"
#include "support/loopback_peer.h"
#include "support/real_servers.h"
#include "support/scoped_environment.h"

namespace {

QApplication& EnsureApplication() {
    static int argc = 1;
    static char name[] = "main_window_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

std::string Text(const QLabel* label) {
    return label->text().toStdString();
}

class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        EnsureApplication();
        platform::SetApplicationTitle(installer::kApplicationTitle);
        window = std::make_unique<TfrmCSIUMain>();
    }
    void TearDown() override {
        window.reset();
        server.Stop();
    }
    void StartServer() {
        ASSERT_TRUE(folder.isValid());
        server::ServerOptions options;
        options.database_path = folder.filePath("demo.sqlite").toStdString();
        server.Start(0, options);
    }
    void PointAt(int dataPort, int webPort) {
        window->RdaServerPort->setText(QString::number(dataPort));
        window->WebServerPort->setText(QString::number(webPort));
    }
    std::vector<platform::ShownMessage> Boxes() const { return messages.Shown(); }

    platform::ScriptedUserMessages messages;
    platform::ScopedUserMessages scoped{messages};
    QTemporaryDir folder;
    server::RdaServer server{server::ServerLog::Silent()};
    std::unique_ptr<TfrmCSIUMain> window;
};

TEST_F(MainWindowTest, InitialTextsStatesAndGeometry) {
    EXPECT_EQ(window->windowTitle().toStdString(), installer::kWindowCaption);
    EXPECT_EQ(window->size(), QSize(419, 330));
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_EQ(window->PageControl1->currentWidget(), window->tabInstall);
    EXPECT_EQ(window->PageControl1->tabText(0).toStdString(), "Install");
    EXPECT_EQ(window->PageControl1->tabText(1).toStdString(), "Configuration Options");
    EXPECT_EQ(window->Memo1->document()->blockCount(), 13);
    EXPECT_EQ(window->Memo1->document()->findBlockByNumber(6).text().toStdString(),
              "2. Wait (up to 2 minutes) for the testing to finish.");
    EXPECT_TRUE(window->btnTestConnection->isEnabled());
    EXPECT_TRUE(window->btnTestConnection->isDefault());
    EXPECT_FALSE(window->btnInstallClient->isEnabled());
    EXPECT_EQ(window->btnTestConnection->geometry(), QRect(106, 192, 197, 25));
    EXPECT_EQ(window->btnInstallClient->geometry(), QRect(106, 226, 197, 25));
    EXPECT_EQ(Text(window->lblTCPIPStatus), "NotTested");
    EXPECT_EQ(Text(window->lblHTTPStatus), "NotTested");
    EXPECT_EQ(Text(window->lblVerNum), "");
    EXPECT_EQ(Text(window->lblCompanyName), "");
    EXPECT_EQ(window->RdaServerEdit->text().toStdString(), installer::DefaultDemoServerHost());
    EXPECT_EQ(window->WebServerEdit->text().toStdString(), installer::DefaultDemoServerHost());
    EXPECT_EQ(window->RdaServerPort->text().toStdString(), "9406");
    EXPECT_EQ(window->WebServerPort->text().toStdString(), "80");
    EXPECT_EQ(window->RdaHttpEdit->text().toStdString(), "isapi/Rdahttp.dll");
    EXPECT_TRUE(window->RdaHttpEdit->isHidden());
    EXPECT_EQ(window->StatusPanel(0), "No Connection");
    EXPECT_EQ(window->StatusPanel(1), "QORVA Extranet Software v6.251");
    EXPECT_EQ(window->RDAStatusBar1->geometry(), QRect(0, 311, 419, 19));
    EXPECT_EQ(window->PageControl1->geometry(), QRect(0, 21, 419, 290));

    TRdaClientSocket& socket = window->Flows().ClientSocket();
    EXPECT_EQ(socket.Encryption(), etRdaEncrypt);
    EXPECT_EQ(socket.ApplicationName, "VynTolmInstall");
    EXPECT_TRUE(static_cast<bool>(socket.OnDisconnect));
    EXPECT_FALSE(socket.Active());
}

TEST_F(MainWindowTest, TcpIpSuccessEnablesInstall) {
    StartServer();
    testsupport::LoopbackClosedPort noWebServer;
    PointAt(server.Port(), noWebServer.Port());
    window->btnTestConnection->click();
    EXPECT_EQ(Text(window->lblTCPIPStatus), "Success");
    EXPECT_EQ(Text(window->lblHTTPStatus), "NotTested");
    EXPECT_FALSE(window->btnTestConnection->isEnabled());
    EXPECT_FALSE(window->btnTestConnection->isDefault());
    EXPECT_TRUE(window->btnInstallClient->isEnabled());
    EXPECT_TRUE(window->btnInstallClient->isDefault());
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, platform::MessageKind::Information);
    EXPECT_EQ(boxes[0].text, installer::kTestSucceeded);
    EXPECT_EQ(window->StatusPanel(0), "");
    EXPECT_EQ(window->StatusPanel(1), "");
    // The probe query stays open with its row.
    EXPECT_EQ(window->Flows().DataSet().FieldByName("Version Number").AsString(), "6.251");
    EXPECT_FALSE(window->Flows().ClientSocket().Active());
}

TEST_F(MainWindowTest, BothTransportsDownWarnsAndCanBeRepeated) {
    testsupport::LoopbackClosedPort noData, noWeb;
    PointAt(noData.Port(), noWeb.Port());
    for (int run = 0; run < 2; ++run) {
        messages.ClearShown();
        window->btnTestConnection->click();
        EXPECT_EQ(Text(window->lblTCPIPStatus), "Failed");
        EXPECT_EQ(Text(window->lblHTTPStatus), "Failed");
        EXPECT_TRUE(window->btnTestConnection->isEnabled());
        EXPECT_FALSE(window->btnInstallClient->isEnabled());
        auto boxes = Boxes();
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.back().kind, platform::MessageKind::Warning);
        EXPECT_EQ(boxes.back().text, installer::kTestFailed);
        EXPECT_EQ(window->Flows().TCPIPStatus, "Failed");
    }
}

TEST_F(MainWindowTest, NonIntegerPortsFallBackToDefaults) {
    window->RdaServerPort->setText("x94");
    window->WebServerPort->setText("");
    window->Flows().ConnectionCheck("TCP/IP");
    TRdaClientSocket& socket = window->Flows().ClientSocket();
    EXPECT_EQ(socket.Port(), 9406);
    EXPECT_EQ(socket.WebServer().RdaServerPort, 9406);
    EXPECT_EQ(socket.WebServer().WebServerPort, 80);
}

TEST_F(MainWindowTest, UnresolvableWebServerFailsTcpIpToo) {
    StartServer();
    PointAt(server.Port(), 80);
    window->WebServerEdit->setText("no-such-host.invalid");
    EXPECT_FALSE(window->Flows().ConnectionCheck("TCP/IP"));
    EXPECT_EQ(window->Flows().TCPIPStatus, "Failed");
    // Nothing reached the server.
    EXPECT_EQ(server.ConnectionsAccepted(), 0);
}

TEST_F(MainWindowTest, TestThenInstallDownloadsTheModuleAndEnds) {
    StartServer();
    testsupport::LoopbackClosedPort noWebServer;
    PointAt(server.Port(), noWebServer.Port());
    testsupport::VsftpdServer ftp;
    const std::string module = testsupport::PatternBytes(3 * 32768);
    ftp.Folder().AddFile("VynNetModules/v6251/Tolm.exe", module);
    testsupport::ScopedVariable ftpServer(installer::kFtpServerVariable,
                                          "127.0.0.1:" + std::to_string(ftp.Port()));
    QTemporaryDir work;
    testsupport::ScopedCurrentFolder inWork(work.path().toStdString());
    platform::ScopedProgramIdentity identity(
        folder.filePath("TolmInstall").toStdString(),
        {"TolmInstall", "127.0.0.1:" + std::to_string(server.Port())});
    platform::CancelTerminateRequest();
    // What the status bar says while the module arrives.
    // With CSIU_WINDOW_PICTURE set, the window is also saved there as it shows 67 per cent
    // (the README's picture of a download).
    const char* picture = ::getenv("CSIU_WINDOW_PICTURE");
    std::vector<std::string> progress;
    window->Flows().FTPClient().OnWork = [&](TNetTCPConnection* sender, TWorkMode mode,
                                             std::int64_t count) {
        window->Flows().FTPClientWork(sender, mode, count);
        progress.push_back(window->StatusPanels[1]->text().toStdString());
        if (picture && count == 2 * 32768) {
            window->show();
            platform::ProcessMessages();
            EXPECT_TRUE(window->grab().save(QString::fromLocal8Bit(picture)));
        }
    };

    window->btnTestConnection->click();
    ASSERT_EQ(Text(window->lblTCPIPStatus), "Success");
    messages.ClearShown();
    window->btnInstallClient->click();

    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, platform::MessageKind::Information);
    EXPECT_EQ(boxes[0].text, installer::kInstallSucceeded);
    EXPECT_TRUE(platform::TerminateRequested());
    EXPECT_EQ(progress, (std::vector<std::string>{"Downloading Tolm.exe  33% Complete",
                                                  "Downloading Tolm.exe  67% Complete",
                                                  "Downloading Tolm.exe  100% Complete"}));
    EXPECT_EQ(Text(window->lblVerNum), "v6.251");
    EXPECT_EQ(Text(window->lblCompanyName), "Demo Company");
    std::ifstream in(work.filePath("Tolm.exe").toStdString(), std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
              module);
    platform::CancelTerminateRequest();
}

TEST_F(MainWindowTest, HttpCarriesTheTestWhenTheDataPortIsClosed) {
    // The data server listens on 127.0.0.1 only. The workstation's TCP/IP check goes to
    // 127.0.0.2, where that port is closed; the HTTP check asks the gateway for the data
    // server at 127.0.0.1 on the same port, which the gateway reaches.
    StartServer();
    server::HttpGateway gateway{server::GatewayOptions{}};
    gateway.Start(0);
    window->RdaServerEdit->setText("127.0.0.2");
    PointAt(server.Port(), gateway.Port());
    window->btnTestConnection->click();
    EXPECT_EQ(Text(window->lblTCPIPStatus), "Failed");
    EXPECT_EQ(Text(window->lblHTTPStatus), "Success");
    EXPECT_TRUE(window->btnInstallClient->isEnabled());
    EXPECT_TRUE(window->btnInstallClient->isDefault());
    auto boxes = Boxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, installer::kTestSucceeded);
    EXPECT_EQ(window->Flows().DataSet().FieldByName("Version Number").AsString(), "6.251");
    gateway.Stop();
}

}  // namespace
