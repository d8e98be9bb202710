// csiu-cli run as a separate program against the reference server and gateway in-process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "dataserver/rda_server.h"
#include "gateway/http_gateway.h"
#include "serverbase/server_log.h"
#include "support/cli_run.h"
#include "support/loopback_peer.h"
#include "support/qt_app.h"
#include "support/trickle_peer.h"

namespace {

std::string ProgramPath(const char* name) {
    auto self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path() / "src" / name).string();
}

using testsupport::CliRun;

// Runs csiu-cli while this process keeps serving: the servers run on their own threads.
CliRun RunCli(const QStringList& arguments,
              const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    return testsupport::RunProgram(ProgramPath("csiu-cli"), arguments, environment);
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

TEST_F(CsiuCliTest, ASilentDataServerIsLeftAfterTheTimeoutAndHttpSucceeds) {
    using namespace std::chrono_literals;
    // The gateway reaches the data server at 127.0.0.1; the TCP/IP test goes to 127.0.0.2 on the
    // same port, where a server accepts and holds every reply far longer than the timeout.
    options.echo_probe = false;
    server.Start(0, options);
    server::ServerOptions silentOptions = options;
    silentOptions.bind_address = "127.0.0.2";
    silentOptions.faults.reply_delay = 30s;
    server::RdaServer silent{server::ServerLog::Silent()};
    silent.Start(server.Port(), silentOptions);
    server::HttpGateway gateway{server::GatewayOptions{}};
    gateway.Start(0);
    const auto started = std::chrono::steady_clock::now();
    CliRun run = RunCli({"test-connection", "--server", "127.0.0.2", "--port",
                         QString::number(server.Port()), "--web-server", "127.0.0.1", "--web-port",
                         QString::number(gateway.Port()), "--timeout", "1"});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("TCP/IP: Failed    HTTP: Success"), std::string::npos) << run.out;
    EXPECT_LT(took, 15s);
    EXPECT_EQ(silent.ConnectionsAccepted(), 1);
    gateway.Stop();
    silent.Stop();
}

TEST_F(CsiuCliTest, AWebServerThatTricklesFailsTheHttpTestSoonAfterTheTimeout) {
    using namespace std::chrono_literals;
    // The data port refuses; the web server answers the POST and then feeds its body at 1 KiB a
    // second without end, which the timeout's silence alone would never end.
    // On a loaded machine running other tests beside this one, the HTTP test has (twice in many
    // runs) ended at its silence bound without the trickling server having read a request; the
    // cause is not found yet. Such a run did not test the trickle, so it is tried again, at most
    // three times; every run that did reach the server must end as asserted.
    bool reached = false;
    for (int attempt = 0; attempt < 3 && !reached; ++attempt) {
        testsupport::LoopbackClosedPort noData;
        testsupport::TricklingWebServer web;
        const auto started = std::chrono::steady_clock::now();
        CliRun run = RunCli({"test-connection", "--server", "127.0.0.1", "--port",
                             QString::number(noData.Port()), "--web-server", "127.0.0.1",
                             "--web-port", QString::number(web.Port()), "--timeout", "2"});
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_NE(run.out.find("TCP/IP: Failed    HTTP: Failed"), std::string::npos) << run.out;
        EXPECT_LT(took, 10s);
        reached = web.Requests() >= 1;
        std::printf("[ measured ] csiu-cli test-connection --timeout 2 ended after %lld ms%s\n",
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
                    reached ? "" : " (the request did not reach the trickling server)");
    }
    EXPECT_TRUE(reached) << "the HTTP test reached the trickling web server";
}

TEST_F(CsiuCliTest, AFailingQuerySaysWhy) {
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        server::FaultSwitches faults;  // the server is started unless `closed`
        bool closed;
        std::string out;  // printed on standard output, %d the port
        std::string err;  // on standard error
    };
    server::FaultSwitches none, cut, silent;
    cut.cut_reply_after = 10;
    silent.reply_delay = 30s;
    const std::vector<Case> cases = {
        {"closed port", none, true, "error: 10061: Connection refused.",
         "csiu-cli: no connection could be made to the data server at 127.0.0.1:%d\n"},
        {"closed mid-reply", cut, false, "",
         "csiu-cli: the data server at 127.0.0.1:%d closed the connection before the query's "
         "reply was complete\n"},
        {"silent", silent, false,
         "error: No reply from the server at 127.0.0.1 on Port:%d for 1 second; the connection "
         "was closed.\n",
         "csiu-cli: the query failed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server::ServerOptions caseOptions = options;
        caseOptions.echo_probe = false;
        caseOptions.faults = c.faults;
        server::RdaServer peer{server::ServerLog::Silent()};
        testsupport::LoopbackClosedPort closed;
        int port = closed.Port();
        if (!c.closed) {
            peer.Start(0, caseOptions);
            port = peer.Port();
        }
        auto withPort = [port](std::string text) {
            if (const auto at = text.find("%d"); at != std::string::npos)
                text.replace(at, 2, std::to_string(port));
            return text;
        };
        const auto started = std::chrono::steady_clock::now();
        CliRun run = RunCli({"query", "--server", "127.0.0.1", "--port", QString::number(port),
                             "--timeout", "1", "select 1"});
        EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.out.find(withPort(c.out)), std::string::npos) << run.out;
        EXPECT_EQ(run.err, withPort(c.err));
    }
    CliRun bad = RunCli({"query", "--timeout", "0", "select 1"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("bad value for --timeout: expected whole seconds from 1 to 86400"),
              std::string::npos)
        << bad.err;
    EXPECT_EQ(RunCli({"test-connection", "--timeout", "soon"}).exitCode, 2);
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

TEST_F(CsiuCliTest, APortOptionThatIsNoPortIsBadUsage) {
    struct Case {
        QStringList arguments;
        std::string option;
    };
    const std::vector<Case> cases = {
        {{"test-connection", "--port", "0"}, "--port"},
        {{"test-connection", "--port", "70000"}, "--port"},
        {{"test-connection", "--port", "abc"}, "--port"},
        {{"test-connection", "--web-port", "-1"}, "--web-port"},
        {{"test-connection", "--web-port", "65536"}, "--web-port"},
        {{"install", "--port", "70000"}, "--port"},
        {{"install", "--web-port", "abc"}, "--web-port"},
        {{"query", "--port", "70000", "select 1"}, "--port"},
        {{"query", "--port", "0", "select 1"}, "--port"},
        {{"query", "--port", "x", "select 1"}, "--port"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        CliRun run = RunCli(c.arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find("csiu-cli: bad value for " + c.option +
                               ": expected a port from 1 to 65535"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.out, "");
    }
    // 65535 is a port: accepted, and the test runs (TCP/IP reaches the server, HTTP is not
    // tried).
    server.Start(0, options);
    CliRun edge = RunCli(
        {"test-connection", "--port", QString::number(server.Port()), "--web-port", "65535"});
    EXPECT_EQ(edge.exitCode, 0) << edge.out << edge.err;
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
