// Behind a web proxy (tinyproxy): the connection test over HTTP, the directory lookup and the
// module's download take the road the proxy settings give them, all of them the same one, and a
// proxy that wants credentials, refuses them or is down ends the HTTP route with a message that
// names it.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/csiu_flows.h"
#include "app/fixed_endpoints.h"
#include "app/install_log.h"
#include "app/installer_texts.h"
#include "app/module_checksum.h"
#include "dataserver/demo_database.h"
#include "dataserver/rda_server.h"
#include "gateway/http_gateway.h"
#include "platform/app_services.h"
#include "platform/process_env.h"
#include "platform/proxy_credentials.h"
#include "platform/user_messages.h"
#include "serverbase/server_log.h"
#include "support/child_process.h"
#include "support/cli_run.h"
#include "support/edits_view.h"
#include "support/file_bytes.h"
#include "support/ftp_peer.h"
#include "support/loopback_peer.h"
#include "support/qt_app.h"
#include "support/scoped_environment.h"
#include "support/tinyproxy_server.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ScopedVariable;
using testsupport::TinyproxyServer;

constexpr char kWebModule[] = "DEMO-VynModules/WebTolm.exe";
constexpr int kLogWaitMs = 3000;

void WriteAll(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string ChecksumLine(const std::string& bytes, const std::string& name) {
    installer::Sha256 hash;
    hash.Update(bytes);
    return installer::ToHex(hash.Final()) + "  " + name + "\n";
}

std::size_t CountStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
    std::size_t n = 0;
    for (const std::string& line : lines) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

// The window's edits: the data server is asked for at 127.0.0.2, where nothing listens, so the
// TCP/IP test fails and the HTTP test runs, as on a network that lets out only web traffic.
struct ProxyView : testsupport::EditsView {
    ProxyView() {
        rdaServer = "127.0.0.2";
        webServer = "127.0.0.1";
        rdaHttp = "isapi/RdaHttp.dll";
    }
};

class ProxyInstallTest : public ::testing::Test {
  protected:
    void SetUp() override { Start(); }
    void TearDown() override { Stop(); }

    // A fresh installer, servers and folders (a table's case starts with Stop and Start).
    void Start() {
        testsupport::EnsureCoreApplication();
        platform::CancelTerminateRequest();
        platform::ForgetProxyCredentials();
        ASSERT_TRUE(root_.isValid());
        programFolder_ = root_.filePath("bin").toStdString();
        work_ = root_.filePath("work").toStdString();
        web_ = root_.filePath("web").toStdString();
        for (const std::string& folder : {programFolder_, work_, web_}) {
            fs::remove_all(folder);
            fs::create_directories(folder);
        }
        fs::remove(root_.filePath("install.log").toStdString());
        log_ = std::make_unique<installer::InstallLog>(root_.filePath("install.log").toStdString());
        folder_ = std::make_unique<testsupport::ScopedCurrentFolder>(work_);
        ASSERT_TRUE(folder_->Ok());

        // The customer's data server, and the directory that names it for the code DEMO.
        const std::uint16_t dataPort = testsupport::FreeLoopbackPort();
        data_ = StartServer("data.sqlite", dataPort, {});
        directory_ = StartServer("directory.sqlite", 0, {{"DEMO", "127.0.0.1", dataPort, ""}});
        server::GatewayOptions options;
        options.filesFolder = web_;
        gateway_ = std::make_unique<server::HttpGateway>(options, [](const std::string&) {});
        gateway_->Start(0);
        directoryVariable_ = std::make_unique<ScopedVariable>(
            installer::kDirectoryServerVariable, "127.0.0.1:" + std::to_string(directory_->Port()));
        demoVariable_ = std::make_unique<ScopedVariable>(
            installer::kDemoServerVariable, "127.0.0.1:" + std::to_string(gateway_->Port()));
        view_.dataPort = std::to_string(data_->Port());
        view_.webPort = std::to_string(gateway_->Port());

        module_ = testsupport::PatternBytes(200000);
        WriteAll(web_ + "/" + kWebModule, module_);
        WriteAll(web_ + "/" + kWebModule + ".sha256", ChecksumLine(module_, "WebTolm.exe"));

        // The code is looked up in the directory: no INI file names its server.
        identity_ = std::make_unique<platform::ScopedProgramIdentity>(
            programFolder_ + "/TolmInstall", std::vector<std::string>{"TolmInstall", "DEMO"});
        flows_ = std::make_unique<TCSIUMainFlows>(view_);
        flows_->ClientSocket().Waiter().TimeLimit = 10000;
        flows_->SetInstallLog(log_.get());
        flows_->OnCheckError = [this](const std::string& transport, const std::string& text) {
            if (transport == installer::kTransportHttp) httpErrors_.push_back(text);
        };
    }
    // Everything Start made, last made first gone.
    void Stop() {
        flows_.reset();
        identity_.reset();
        environment_.clear();
        demoVariable_.reset();
        directoryVariable_.reset();
        gateway_.reset();
        if (data_) data_->Stop();
        if (directory_) directory_->Stop();
        data_.reset();
        directory_.reset();
        folder_.reset();
        log_.reset();
        httpErrors_.clear();
        messages_.ClearShown();
        platform::CancelTerminateRequest();
        platform::ForgetProxyCredentials();
    }

    std::unique_ptr<server::RdaServer> StartServer(const char* file, std::uint16_t port,
                                                   std::vector<server::DirectoryRow> rows) {
        server::DemoDatabaseSettings settings;
        settings.directory_rows = std::move(rows);
        const std::string database = root_.filePath(file).toStdString();
        // A table's earlier case left its own directory rows behind.
        fs::remove(database);
        server::EnsureDemoDatabase(database, settings);
        server::ServerOptions options;
        options.database_path = database;
        options.echo_probe = false;
        auto server = std::make_unique<server::RdaServer>(server::ServerLog::Silent());
        server->Start(port, options);
        return server;
    }

    // The proxy settings of the run; everything not given is unset.
    void UseProxy(const std::string& httpProxy, const std::string& noProxy = {}) {
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "NO_PROXY", "HTTP_PROXY"})
            environment_.push_back(std::make_unique<ScopedVariable>(name, ""));
        environment_.push_back(std::make_unique<ScopedVariable>("http_proxy", httpProxy));
        environment_.push_back(std::make_unique<ScopedVariable>("no_proxy", noProxy));
    }

    // The test button, then the install button when the HTTP test worked.
    void TestAndInstall() {
        platform::Guarded([&] { flows_->btnTestConnectionClick(); });
        if (flows_->HTTPStatus == installer::kSuccess)
            platform::Guarded([&] { flows_->btnInstallClientClick(); });
    }

    std::string InstallLogText() const {
        return testsupport::ReadAll(root_.filePath("install.log").toStdString());
    }
    std::string Installed() const { return testsupport::ReadAll(work_ + "/WebTolm.exe"); }

    // The tunnel's URL prefix and the module's, as a proxy sees them.
    std::string PostPrefix() const {
        return "POST http://127.0.0.1:" + view_.webPort + "/isapi/RdaHttp.dll/RDA?127.0.0.1&";
    }
    std::string GetLine(const std::string& file) const {
        return "GET http://127.0.0.1:" + view_.webPort + "/DEMO-VynModules/" + file + " HTTP/1.1";
    }

    QTemporaryDir root_;
    std::string programFolder_, work_, web_, module_;
    std::unique_ptr<testsupport::ScopedCurrentFolder> folder_;
    std::unique_ptr<server::RdaServer> data_, directory_;
    std::unique_ptr<server::HttpGateway> gateway_;
    std::unique_ptr<ScopedVariable> directoryVariable_, demoVariable_;
    std::vector<std::unique_ptr<ScopedVariable>> environment_;
    std::unique_ptr<platform::ScopedProgramIdentity> identity_;
    platform::ScriptedUserMessages messages_;
    platform::ScopedUserMessages scopedMessages_{messages_};
    ProxyView view_;
    std::unique_ptr<installer::InstallLog> log_;
    // Why the HTTP test failed, as the flows told it.
    std::vector<std::string> httpErrors_;
    std::unique_ptr<TCSIUMainFlows> flows_;
};

TEST_F(ProxyInstallTest, TestLookupAndDownloadAllPassThroughTheProxy) {
    TinyproxyServer proxy;
    UseProxy("http://" + proxy.Name());
    TestAndInstall();

    ASSERT_EQ(flows_->HTTPStatus, installer::kSuccess) << InstallLogText();
    EXPECT_TRUE(platform::TerminateRequested()) << InstallLogText();
    EXPECT_TRUE(Installed() == module_) << "the module is not the one served";
    const std::vector<std::string> requests = proxy.WaitForRequests(1, kLogWaitMs);
    // Every tunnel POST the gateway answered came through the proxy: the test's and the
    // version read's to the data server, and the lookup's to the directory.
    EXPECT_EQ(CountStartingWith(requests, "POST "), gateway_->Requests().size()) << proxy.Log();
    EXPECT_GE(CountStartingWith(requests, PostPrefix() + std::to_string(data_->Port()) + "&20 "),
              2u)
        << proxy.Log();
    EXPECT_GE(
        CountStartingWith(requests, PostPrefix() + std::to_string(directory_->Port()) + "&20 "), 1u)
        << proxy.Log();
    // The published checksum and the module, in the proxy's form of the same GETs.
    EXPECT_EQ(CountStartingWith(requests, "GET "), 2u) << proxy.Log();
    EXPECT_EQ(CountStartingWith(requests, GetLine("WebTolm.exe.sha256")), 1u) << proxy.Log();
    EXPECT_EQ(CountStartingWith(requests, GetLine("WebTolm.exe")), 1u) << proxy.Log();
    EXPECT_NE(InstallLogText().find("the HTTP test goes through the proxy " + proxy.Name() +
                                    " (http_proxy)"),
              std::string::npos)
        << InstallLogText();
    EXPECT_NE(InstallLogText().find("the module's GETs go through the proxy " + proxy.Name() +
                                    " (http_proxy)"),
              std::string::npos)
        << InstallLogText();
}

TEST_F(ProxyInstallTest, NoProxyNamingTheWebServerGoesAroundTheProxy) {
    TinyproxyServer proxy;
    UseProxy("http://" + proxy.Name(), "localhost, .example.com,127.0.0.1");
    TestAndInstall();
    EXPECT_TRUE(platform::TerminateRequested()) << InstallLogText();
    EXPECT_TRUE(Installed() == module_) << "the module is not the one served";
    EXPECT_EQ(proxy.Requests(), std::vector<std::string>{}) << proxy.Log();
    EXPECT_NE(InstallLogText().find("the module's GETs go straight to the web server"),
              std::string::npos);
}

TEST_F(ProxyInstallTest, AProxyThatWantsCredentials) {
    struct Case {
        const char* name;
        // What goes before the proxy's address in http_proxy.
        std::string userInfo;
        bool installs;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {"credentials in the proxy URL", "user:s%65cret@", true, ""},
        {"none given", "", false, "asked for credentials (407); none were given"},
        {"wrong ones in the URL", "user:wrong@", false,
         "asked for credentials (407); the credentials given were refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stop();
        Start();
        TinyproxyServer proxy("user", "secret");
        UseProxy("http://" + c.userInfo + proxy.Name());
        TestAndInstall();
        EXPECT_EQ(platform::TerminateRequested(), c.installs) << InstallLogText();
        if (c.installs) {
            EXPECT_TRUE(Installed() == module_) << "the module is not the one served";
            EXPECT_EQ(proxy.WaitForRequests(1, kLogWaitMs).size(), gateway_->Requests().size() + 2)
                << "each request once, with its credentials:\n"
                << proxy.Log();
        } else {
            EXPECT_EQ(flows_->HTTPStatus, installer::kFailed);
            const std::string message = "The proxy " + proxy.Name() + " " + c.failure;
            EXPECT_EQ(httpErrors_, std::vector<std::string>{message});
            EXPECT_NE(InstallLogText().find("connection test over HTTP failed: " + message),
                      std::string::npos)
                << InstallLogText();
            // The one request, refused; the user was asked and gave nothing.
            EXPECT_EQ(proxy.WaitForRequests(1, kLogWaitMs).size(), 1u) << proxy.Log();
            EXPECT_EQ(gateway_->Requests().size(), 0u);
        }
        // The password is never written to the log.
        EXPECT_EQ(InstallLogText().find("secret"), std::string::npos);
        EXPECT_EQ(InstallLogText().find("s%65cret"), std::string::npos);
    }
}

TEST_F(ProxyInstallTest, AProxyThatIsDownEndsTheHttpRouteAtOnce) {
    testsupport::LoopbackClosedPort down;
    UseProxy("http://127.0.0.1:" + std::to_string(down.Port()));
    const auto started = std::chrono::steady_clock::now();
    platform::Guarded([&] { flows_->btnTestConnectionClick(); });
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(flows_->HTTPStatus, installer::kFailed);
    EXPECT_LT(took, std::chrono::seconds(3));
    EXPECT_EQ(httpErrors_,
              std::vector<std::string>{"The proxy 127.0.0.1:" + std::to_string(down.Port()) +
                                       " could not be reached (Connection refused)"});
    EXPECT_EQ(gateway_->Requests().size(), 0u);
}

// csiu-cli says why the HTTP route failed and writes it to the install log.
TEST_F(ProxyInstallTest, CsiuCliPrintsAndLogsTheProxysAnswer) {
    TinyproxyServer proxy("user", "pass");
    const auto self = fs::read_symlink("/proc/self/exe");
    const std::string cli = (self.parent_path().parent_path() / "src" / "csiu-cli").string();
    ASSERT_TRUE(fs::exists(cli)) << cli;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY", "HTTP_PROXY"})
        environment.remove(name);
    environment.insert("http_proxy", QString::fromStdString("http://" + proxy.Name()));
    const std::string logFile = root_.filePath("cli.log").toStdString();
    environment.insert(installer::kInstallLogVariable, QString::fromStdString(logFile));
    const testsupport::CliRun run =
        testsupport::RunProgram(cli,
                                {"install", "--company", "DEMO", "--server", "127.0.0.2", "--port",
                                 QString::fromStdString(view_.dataPort), "--web-server",
                                 "127.0.0.1", "--web-port", QString::fromStdString(view_.webPort)},
                                environment, QString::fromStdString(work_));
    const std::string message =
        "The proxy " + proxy.Name() + " asked for credentials (407); none were given";
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("error: the HTTP test failed: " + message), std::string::npos)
        << run.out;
    EXPECT_NE(testsupport::ReadAll(logFile).find("connection test over HTTP failed: " + message),
              std::string::npos)
        << testsupport::ReadAll(logFile);
}

// What a terminal shows a program and what it types back, for csiu-cli's questions.
struct TerminalRun {
    int exitCode = -1;  // -1: it did not end within the bound and was killed
    std::string screen;
};

// Runs the program on a pseudo-terminal in `folder`, typing each answer once the screen shows
// one more question ("(end of input cancels): ") than it has answered; at most 60 s.
TerminalRun RunOnTerminal(const std::vector<std::string>& argv, const std::string& folder,
                          const std::vector<std::string>& answers) {
    int master = -1;
    const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (child == 0) {
        if (::chdir(folder.c_str()) != 0) ::_exit(126);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    TerminalRun run;
    if (child < 0) return run;
    std::size_t answered = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < until) {
        pollfd readable{master, POLLIN, 0};
        if (::poll(&readable, 1, 100) > 0) {
            char buffer[4096];
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got > 0) run.screen.append(buffer, static_cast<std::size_t>(got));
        }
        std::size_t asked = 0;
        for (std::size_t at = 0;
             (at = run.screen.find("(end of input cancels): ", at)) != std::string::npos; ++at) {
            ++asked;
        }
        if (asked > answered && answered < answers.size()) {
            const std::string line = answers[answered++] + "\n";
            if (::write(master, line.data(), line.size()) < 0) break;
        }
        ended = ::waitpid(child, &status, WNOHANG) == child;
    }
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    } else if (WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    }
    ::close(master);
    return run;
}

// On a terminal, csiu-cli asks for the proxy's credentials once; what is typed serves the
// connection test and the download, and the password is not shown.
TEST_F(ProxyInstallTest, CsiuCliAsksForTheProxysCredentialsOnItsTerminal) {
    TinyproxyServer proxy("user", "s3cret-word");
    const auto self = fs::read_symlink("/proc/self/exe");
    const std::string cli = (self.parent_path().parent_path() / "src" / "csiu-cli").string();
    ASSERT_TRUE(fs::exists(cli)) << cli;
    UseProxy("http://" + proxy.Name());
    ScopedVariable logVariable(installer::kInstallLogVariable,
                               root_.filePath("cli.log").toStdString());
    const TerminalRun run =
        RunOnTerminal({cli, "install", "--company", "DEMO", "--server", "127.0.0.2", "--port",
                       view_.dataPort, "--web-server", "127.0.0.1", "--web-port", view_.webPort},
                      work_, {"user", "s3cret-word"});
    EXPECT_EQ(run.exitCode, 0) << run.screen;
    EXPECT_EQ(Installed(), module_);
    // Asked once for the run: a user name and a password.
    std::size_t questions = 0;
    for (std::size_t at = 0;
         (at = run.screen.find("Proxy Authentication Required", at)) != std::string::npos; ++at) {
        ++questions;
    }
    EXPECT_EQ(questions, 2u) << run.screen;
    EXPECT_EQ(run.screen.find("s3cret-word"), std::string::npos) << run.screen;
    EXPECT_EQ(testsupport::ReadAll(root_.filePath("cli.log").toStdString()).find("s3cret-word"),
              std::string::npos);
}

}  // namespace
