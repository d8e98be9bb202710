// csiu-cli on the direct route under TLS, as a separate program against the reference server
// in-process with certificates made for the test: the modes from the command line and from the
// environment, and a failed verification that sends the connection test on to HTTP.
#include <gtest/gtest.h>

#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <filesystem>

#include "dataserver/rda_server.h"
#include "gateway/http_gateway.h"
#include "serverbase/server_log.h"
#include "support/cli_run.h"
#include "support/loopback_peer.h"
#include "support/qt_app.h"
#include "support/test_certificates.h"

namespace {

using testsupport::CliRun;

std::string ProgramPath(const char* name) {
    auto self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path() / "src" / name).string();
}

class CsiuCliTlsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::EnsureCoreApplication();
        ASSERT_TRUE(folder.isValid());
        options.database_path = folder.filePath("demo.sqlite").toStdString();
        options.tls_cert_file = certs.server.certificate;
        options.tls_key_file = certs.server.key;
        server.Start(0, options);
    }
    CliRun Run(const QStringList& arguments,
               QProcessEnvironment environment = QProcessEnvironment::systemEnvironment()) {
        return testsupport::RunProgram(ProgramPath("csiu-cli"), arguments, environment,
                                       folder.path());
    }
    QStringList TestConnection(const QStringList& more) const {
        return QStringList{"test-connection",
                           "--port",
                           QString::number(server.Port()),
                           "--web-port",
                           QString::number(noWeb.Port()),
                           "--timeout",
                           "5"} +
               more;
    }

    QTemporaryDir folder;
    testsupport::TestCertificates certs;
    server::ServerOptions options;
    server::RdaServer server{server::ServerLog::Silent()};
    testsupport::LoopbackClosedPort noWeb;
};

TEST_F(CsiuCliTlsTest, TheModesFromTheCommandLineAndTheEnvironmentReachTheServer) {
    const QString ca = QString::fromStdString(certs.ca.certificate);
    QProcessEnvironment fromEnvironment = QProcessEnvironment::systemEnvironment();
    fromEnvironment.insert("CSIU_TLS", "verify-full");
    fromEnvironment.insert("CSIU_TLS_CA", ca);
    struct Case {
        const char* name;
        QStringList arguments;
        QProcessEnvironment environment;
    };
    const std::vector<Case> cases = {
        {"off", {}, QProcessEnvironment::systemEnvironment()},
        {"require", {"--tls", "require"}, QProcessEnvironment::systemEnvironment()},
        {"verify-full",
         {"--tls", "verify-full", "--tls-ca", ca},
         QProcessEnvironment::systemEnvironment()},
        {"verify-full from the environment", {}, fromEnvironment},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun run = Run(TestConnection(c.arguments), c.environment);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("TCP/IP: Success    HTTP: NotTested"), std::string::npos) << run.out;
    }
    const CliRun query = Run({"query", "--port", QString::number(server.Port()), "--tls",
                              "verify-full", "--tls-ca", ca, "SELECT * FROM SY_MASTR"});
    EXPECT_EQ(query.exitCode, 0) << query.out << query.err;
    EXPECT_NE(query.out.find("rows: 1"), std::string::npos) << query.out;
}

// A certificate the client cannot trust fails TCP/IP as a refused connection would, says why,
// and the test goes on to HTTP.
TEST_F(CsiuCliTlsTest, AFailedVerificationSaysWhyAndTheTestGoesOnToHttp) {
    server::HttpGateway gateway{server::GatewayOptions{}};
    gateway.Start(0);
    const CliRun run = Run({"test-connection", "--port", QString::number(server.Port()),
                            "--web-port", QString::number(gateway.Port()), "--tls", "verify-full",
                            "--tls-ca", QString::fromStdString(certs.other_ca.certificate)});
    gateway.Stop();
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("error: TLS with the server at 127.0.0.1 on Port:" +
                           std::to_string(server.Port()) +
                           " failed: the server's certificate is signed by an unknown "
                           "certificate authority"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("TCP/IP: Failed    HTTP: Success"), std::string::npos) << run.out;
}

TEST_F(CsiuCliTlsTest, ABadModeOrCaFileIsBadUsage) {
    struct Case {
        QStringList arguments;
        const char* variable;  // set to "bogus" when not null
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"test-connection", "--tls", "on"},
         nullptr,
         "csiu-cli: bad value for --tls: expected off, require or verify-full"},
        {{"query", "--tls-ca", "/nonexistent/ca.pem", "select 1"},
         nullptr,
         "csiu-cli: bad value for --tls-ca: expected a file that can be read"},
        {{"install"},
         "CSIU_TLS",
         "csiu-cli: CSIU_TLS=\"bogus\" cannot be used: expected off, "
         "require or verify-full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (c.variable) environment.insert(c.variable, "bogus");
        const CliRun run = Run(c.arguments, environment);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    }
}

}  // namespace
