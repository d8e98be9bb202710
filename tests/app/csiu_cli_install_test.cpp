// csiu-cli install run as a user would: a copy of the program in a folder of the test's (so the
// INI files beside it are the test's), started in another folder that receives the module,
// against rda-server, the gateway and vsftpd or a scripted FTP peer on loopback.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/fixed_endpoints.h"
#include "app/install_log.h"
#include "server/http_gateway.h"
#include "server/rda_server.h"
#include "server/server_log.h"
#include "support/cli_run.h"
#include "support/file_bytes.h"
#include "support/ftp_peer.h"
#include "support/loopback_peer.h"
#include "support/qt_app.h"
#include "support/real_servers.h"

namespace {

namespace fs = std::filesystem;

using testsupport::ReadAll;

using testsupport::CliRun;

class CsiuCliInstallTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::EnsureCoreApplication();
        ASSERT_TRUE(root_.isValid());
        const fs::path built =
            fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "src" / "csiu-cli";
        fs::create_directories(Bin());
        fs::create_directories(Work());
        fs::copy_file(built, Bin() + "/csiu-cli");
        server::ServerOptions options;
        options.database_path = root_.filePath("data.sqlite").toStdString();
        options.echo_probe = false;
        data_.Start(0, options);
        environment_ = QProcessEnvironment::systemEnvironment();
        environment_.insert(installer::kInstallLogVariable, QString::fromStdString(LogPath()));
    }

    std::string Bin() const { return root_.filePath("bin").toStdString(); }
    std::string Work() const { return root_.filePath("work").toStdString(); }
    std::string LogPath() const { return root_.filePath("install.log").toStdString(); }
    QString DataAddress() const { return "127.0.0.1:" + QString::number(data_.Port()); }
    void UseFtp(std::uint16_t port) {
        environment_.insert(installer::kFtpServerVariable, "127.0.0.1:" + QString::number(port));
    }

    CliRun Run(const QStringList& arguments) {
        return testsupport::RunProgram(Bin() + "/csiu-cli", arguments, environment_,
                                       QString::fromStdString(Work()));
    }

    QTemporaryDir root_;
    server::RdaServer data_{server::ServerLog::Silent()};
    QProcessEnvironment environment_;
};

TEST_F(CsiuCliInstallTest, InstallsOverTcpIpWithProgressLinesAndALog) {
    testsupport::VsftpdServer ftp;
    const std::string module = testsupport::PatternBytes(20 * 32768);
    ftp.Folder().AddFile("VynNetModules/v6251/Tolm.exe", module);
    UseFtp(ftp.Port());
    testsupport::LoopbackClosedPort noWeb;
    const CliRun run =
        Run({"install", "--company", DataAddress(), "--port", QString::number(data_.Port()),
             "--web-port", QString::number(noWeb.Port())});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(ReadAll(Work() + "/Tolm.exe"), module);
    // Not a terminal: a line per ten per cent, not a bar.
    for (const char* line :
         {"TCP/IP: Success    HTTP: NotTested\n", "status: Downloading Tolm.exe  10% Complete\n",
          "status: Downloading Tolm.exe  100% Complete\n",
          "The Customer Service module has been successfully installed.\n",
          "result: installed Tolm.exe\n"}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line << " missing from\n" << run.out;
    }
    EXPECT_EQ(run.out.find("15% Complete"), std::string::npos) << "one line per block:\n"
                                                               << run.out;
    EXPECT_EQ(run.out.find('\r'), std::string::npos);
    const std::string log = ReadAll(LogPath());
    EXPECT_NE(log.find("csiu-cli install --company " + DataAddress().toStdString()),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("downloaded Tolm.exe: 655360 bytes"), std::string::npos) << log;
}

TEST_F(CsiuCliInstallTest, InstallsOverHttpWhenOnlyTheWebServerIsReached) {
    const std::string web = root_.filePath("web").toStdString();
    const std::string module = testsupport::PatternBytes(70000);
    fs::create_directories(web + "/DEMO-VynModules");
    std::ofstream(web + "/DEMO-VynModules/WebTolm.exe", std::ios::binary) << module;
    server::GatewayOptions options;
    options.filesFolder = web;
    server::HttpGateway gateway(options, [](const std::string&) {});
    gateway.Start(0);
    environment_.insert(installer::kDemoServerVariable,
                        "127.0.0.1:" + QString::number(gateway.Port()));
    // The workstation cannot reach the data server's port directly (it listens on 127.0.0.1).
    const CliRun run = Run({"install", "--company", DataAddress(), "--server", "127.0.0.2",
                            "--port", QString::number(data_.Port()), "--web-server", "127.0.0.1",
                            "--web-port", QString::number(gateway.Port())});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("TCP/IP: Failed    HTTP: Success"), std::string::npos) << run.out;
    EXPECT_EQ(ReadAll(Work() + "/WebTolm.exe"), module);
}

TEST_F(CsiuCliInstallTest, ExitCodesSayHowTheInstallEnded) {
    testsupport::FtpPeerScript script;
    script.replies["SIZE"] = "550 No such file.\r\n";
    testsupport::FtpPeer missing(script, 4);
    UseFtp(missing.Port());
    testsupport::LoopbackClosedPort closed;
    const QString port = QString::number(data_.Port());
    const QString noWeb = QString::number(closed.Port());
    struct Case {
        const char* what;
        QStringList arguments;
        int exitCode;
        const char* says;
    } cases[] = {
        {"help", {"install", "--help"}, 0, "csiu-cli install [--company CODE]"},
        {"unknown option", {"install", "--nope"}, 2, "unknown option: --nope"},
        {"no transport",
         {"install", "--port", noWeb, "--web-port", noWeb},
         1,
         "result: no transport reached the server"},
        {"module not on the server",
         {"install", "--company", DataAddress(), "--port", port, "--web-port", noWeb},
         1,
         "This VynNet Module is not currently available for Download."},
        // No code, no INI file beside the program and nobody at a terminal to ask.
        {"cancelled", {"install", "--port", port, "--web-port", noWeb}, 3, "result: cancelled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CliRun run = Run(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        EXPECT_NE((run.out + run.err).find(c.says), std::string::npos) << run.out << run.err;
        EXPECT_FALSE(fs::exists(Work() + "/Tolm.exe"));
    }
}

}  // namespace
