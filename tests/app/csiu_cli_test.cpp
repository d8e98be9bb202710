// csiu-cli run as a separate program against the reference server and gateway in-process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>

#include "server/http_gateway.h"
#include "server/rda_server.h"
#include "server/server_log.h"
#include "support/loopback_peer.h"
#include "support/qt_app.h"

namespace {

std::string ProgramPath(const char* name) {
    auto self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path() / "src" / name).string();
}

struct CliRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs csiu-cli while this process keeps serving: the servers run on their own threads.
CliRun RunCli(const QStringList& arguments,
              const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QString::fromStdString(ProgramPath("csiu-cli")), arguments);
    CliRun run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

class CsiuCliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::EnsureCoreApplication();
        ASSERT_TRUE(std::filesystem::exists(ProgramPath("csiu-cli"))) << ProgramPath("csiu-cli");
        ASSERT_TRUE(folder.isValid());
        options.database_path = folder.filePath("demo.sqlite").toStdString();
    }
    QTemporaryDir folder;
    server::ServerOptions options;
    server::RdaServer server{server::ServerLog::Silent()};
};

TEST_F(CsiuCliTest, TcpIpSuccessExitsZero) {
    server.Start(0, options);
    testsupport::LoopbackClosedPort noWeb;
    CliRun run = RunCli({"test-connection", "--port", QString::number(server.Port()), "--web-port",
                         QString::number(noWeb.Port())});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("status: Testing TCP/IP Connection"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("TCP/IP: Success    HTTP: NotTested"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("An Internet Connection to the Server was Successful!"),
              std::string::npos);
}

TEST_F(CsiuCliTest, HttpSuccessWhenTheDataPortIsClosed) {
    server.Start(0, options);
    server::HttpGateway gateway{server::GatewayOptions{}};
    gateway.Start(0);
    CliRun run = RunCli({"test-connection", "--server", "127.0.0.2", "--port",
                         QString::number(server.Port()), "--web-server", "127.0.0.1", "--web-port",
                         QString::number(gateway.Port())});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("TCP/IP: Failed    HTTP: Success"), std::string::npos) << run.out;
    gateway.Stop();
}

TEST_F(CsiuCliTest, NothingUpExitsOneWithTheWarning) {
    testsupport::LoopbackClosedPort noData, noWeb;
    CliRun run = RunCli({"test-connection", "--port", QString::number(noData.Port()), "--web-port",
                         QString::number(noWeb.Port())});
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_NE(run.out.find("TCP/IP: Failed    HTTP: Failed"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("warning: An Internet Connection could NOT be made to the Server."),
              std::string::npos)
        << run.out;
}

TEST_F(CsiuCliTest, UsageErrorsExitTwoAndHelpExitsZero) {
    EXPECT_EQ(RunCli({}).exitCode, 2);
    EXPECT_EQ(RunCli({"launch"}).exitCode, 2);
    EXPECT_EQ(RunCli({"test-connection", "--port"}).exitCode, 2);
    EXPECT_EQ(RunCli({"test-connection", "--colour", "red"}).exitCode, 2);
    CliRun help = RunCli({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage: csiu-cli test-connection"), std::string::npos);
}

}  // namespace

namespace {

TEST(CsiuCliEndpointsTest, HelpNamesTheVariablesAndABadValueIsRefused) {
    testsupport::EnsureCoreApplication();
    CliRun help = RunCli({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* part :
         {"CSIU_DIRECTORY_SERVER", "(default localhost:9399)", "CSIU_DEMO_SERVER", "localhost:80)",
          "CSIU_FTP_SERVER", "(default localhost:21)"}) {
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("CSIU_DIRECTORY_SERVER", "dir.example:port");
    CliRun bad = RunCli({"test-connection"}, environment);
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("csiu-cli: CSIU_DIRECTORY_SERVER=\"dir.example:port\" cannot be used: "
                           "the port is not a number."),
              std::string::npos)
        << bad.err;
    EXPECT_EQ(bad.out, "");
}

TEST(CsiuCliEndpointsTest, AnUpdateKeyFileWithoutAKeyIsRefused) {
    testsupport::EnsureCoreApplication();
    EXPECT_NE(RunCli({"--help"}).out.find("CSIU_UPDATE_KEY"), std::string::npos);
    QTemporaryDir folder;
    const QString keyFile = folder.filePath("update-key.pub.pem");
    QFile file(keyFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("-----BEGIN PRIVATE KEY-----\n");
    file.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("CSIU_UPDATE_KEY", keyFile);
    CliRun bad = RunCli({"test-connection"}, environment);
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("csiu-cli: CSIU_UPDATE_KEY=\"" + keyFile.toStdString() +
                           "\" cannot be used: The update key must be a PEM public key or 64 "
                           "hexadecimal digits."),
              std::string::npos)
        << bad.err;
    EXPECT_EQ(bad.out, "");
}

}  // namespace
