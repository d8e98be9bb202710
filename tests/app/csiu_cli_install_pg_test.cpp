// csiu-cli install run as a user would, with the directory server and the customer's data
// server both answering from PostgreSQL (a real one, started for the test): the company code is
// looked up in the directory table and the module installed, over TCP/IP and over HTTP through
// the gateway, exactly as on SQLite.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "app/fixed_endpoints.h"
#include "app/install_log.h"
#include "dataserver/rda_server.h"
#include "gateway/http_gateway.h"
#include "serverbase/server_log.h"
#include "support/child_process.h"
#include "support/cli_run.h"
#include "support/file_bytes.h"
#include "support/ftp_peer.h"
#include "support/loopback_peer.h"
#include "support/postgres_server.h"
#include "support/qt_app.h"
#include "support/real_servers.h"

namespace {

namespace fs = std::filesystem;

using testsupport::CliRun;
using testsupport::ReadAll;

// Runs the built csiu-cli as a child process against one PostgreSQL instance started for the whole
// suite, which holds a directory database and a customer database. Each test gets a fresh
// temporary root with the program copied into bin and a work folder as its current directory. It
// also gets a data server on the customer database and a directory server whose row maps DEMO to
// that data server. The child's environment names the directory server and an install log in the
// root. Each test adds the FTP or demo server variable it needs, then checks the exit code,
// output, downloaded module and log.
class CsiuCliInstallPgTest : public ::testing::Test {
  protected:
    // Both databases are made once; their URIs are shared by every test.
    static void SetUpTestSuite() {
        pg_.Start([](testsupport::PostgresServer& pg) {
            directory_uri_ = pg.CreateDatabase("directory");
            data_uri_ = pg.CreateDatabase("customer");
        });
    }
    static void TearDownTestSuite() { pg_.Stop(); }

    void SetUp() override {
        // A failure to start PostgreSQL is kept in Error() and reported here, so each test fails
        // with the reason.
        ASSERT_TRUE(pg_.Error().empty()) << "PostgreSQL could not be started: " << pg_.Error();
        testsupport::EnsureCoreApplication();
        ASSERT_TRUE(root_.isValid());
        // The program is found relative to this test binary: two folders up, then src/csiu-cli.
        const fs::path built =
            fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "src" / "csiu-cli";
        fs::create_directories(Bin());
        fs::create_directories(Work());
        fs::copy_file(built, Bin() + "/csiu-cli");
        // The customer's data server, and the directory that names it for the code DEMO; each
        // table made by its server on first start, as on SQLite.
        const std::uint16_t dataPort = testsupport::FreeLoopbackPort();
        server::ServerOptions data;
        data.database_path = data_uri_;
        data.echo_probe = false;
        data_.Start(dataPort, data);
        server::ServerOptions directory;
        directory.database_path = directory_uri_;
        directory.echo_probe = false;
        directory.directory_rows = {{"DEMO", "127.0.0.1", dataPort, ""}};
        // Port 0 lets the directory server take any free port, read back later through Port().
        directory_.Start(0, directory);
        // The child gets this process's environment plus the two variables.
        environment_ = QProcessEnvironment::systemEnvironment();
        environment_.insert(installer::kInstallLogVariable, QString::fromStdString(LogPath()));
        environment_.insert(installer::kDirectoryServerVariable,
                            "127.0.0.1:" + QString::number(directory_.Port()));
    }

    std::string Bin() const { return root_.filePath("bin").toStdString(); }
    std::string Work() const { return root_.filePath("work").toStdString(); }
    std::string LogPath() const { return root_.filePath("install.log").toStdString(); }

    // The work folder is the child's current directory, so the module lands in Work().
    CliRun Run(const QStringList& arguments) {
        return testsupport::RunProgram(Bin() + "/csiu-cli", arguments, environment_,
                                       QString::fromStdString(Work()));
    }

    static testsupport::SuitePostgres pg_;
    static std::string directory_uri_;
    static std::string data_uri_;
    QTemporaryDir root_;
    server::RdaServer data_{server::ServerLog::Silent()};
    server::RdaServer directory_{server::ServerLog::Silent()};
    QProcessEnvironment environment_;
};

testsupport::SuitePostgres CsiuCliInstallPgTest::pg_;
std::string CsiuCliInstallPgTest::directory_uri_;
std::string CsiuCliInstallPgTest::data_uri_;

TEST_F(CsiuCliInstallPgTest, InstallsOverTcpIpWithTheCodeLookedUpInTheDirectory) {
    testsupport::VsftpdServer ftp;
    // 5 * 32768 = 163840 bytes, the count the log line below expects.
    const std::string module = testsupport::PatternBytes(5 * 32768);
    ftp.Folder().AddFile("VynNetModules/v6251/Tolm.exe", module);
    environment_.insert(installer::kFtpServerVariable, "127.0.0.1:" + QString::number(ftp.Port()));
    testsupport::LoopbackClosedPort noWeb;
    // The lower-case "demo" is looked up as DEMO; the web port is closed, and with TCP/IP
    // succeeding HTTP stays NotTested.
    const CliRun run = Run({"install", "--company", "demo", "--port", QString::number(data_.Port()),
                            "--web-port", QString::number(noWeb.Port())});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(ReadAll(Work() + "/Tolm.exe"), module);
    for (const char* line : {"TCP/IP: Success    HTTP: NotTested\n",
                             "The Customer Service module has been successfully installed.\n",
                             "result: installed Tolm.exe\n"}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line << " missing from\n" << run.out;
    }
    const std::string log = ReadAll(LogPath());
    for (const std::string line :
         {"directory lookup of DEMO: host \"127.0.0.1\", LAN address \"\", port " +
              std::to_string(data_.Port()),
          std::string("server version: 6.251"), std::string("downloaded Tolm.exe: 163840 bytes")}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << " missing from\n" << log;
    }
}

TEST_F(CsiuCliInstallPgTest, InstallsOverHttpWhenOnlyTheWebServerIsReached) {
    // The gateway serves files from this folder; the module sits in DEMO-VynModules under it.
    const std::string web = root_.filePath("web").toStdString();
    const std::string module = testsupport::PatternBytes(70000);
    fs::create_directories(web + "/DEMO-VynModules");
    std::ofstream(web + "/DEMO-VynModules/WebTolm.exe", std::ios::binary) << module;
    server::GatewayOptions options;
    options.filesFolder = web;
    server::HttpGateway gateway(options, [](const std::string&) {});
    gateway.Start(0);
    // The demo server variable points the download at the gateway.
    environment_.insert(installer::kDemoServerVariable,
                        "127.0.0.1:" + QString::number(gateway.Port()));
    // The workstation cannot reach the data server's port directly (it listens on 127.0.0.1).
    const QString data = "127.0.0.1:" + QString::number(data_.Port());
    const CliRun run = Run({"install", "--company", data, "--server", "127.0.0.2", "--port",
                            QString::number(data_.Port()), "--web-server", "127.0.0.1",
                            "--web-port", QString::number(gateway.Port())});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("TCP/IP: Failed    HTTP: Success"), std::string::npos) << run.out;
    EXPECT_EQ(ReadAll(Work() + "/WebTolm.exe"), module);
}

}  // namespace
