// The install button's flows end to end against rda-server on loopback: the module fetched by
// FTP from vsftpd or a scripted peer, or by GET from the web gateway or nginx in front of it.
// Every failing download leaves the old module as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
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
#include "netclients/net_exceptions.h"
#include "platform/app_services.h"
#include "platform/cursor.h"
#include "platform/ini_file.h"
#include "platform/process_env.h"
#include "platform/user_messages.h"
#include "serverbase/server_log.h"
#include "support/edits_view.h"
#include "support/file_bytes.h"
#include "support/ftp_peer.h"
#include "support/http_peer.h"
#include "support/loopback_peer.h"
#include "support/qt_app.h"
#include "support/real_servers.h"
#include "support/running_program.h"
#include "support/scoped_environment.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using installer::ToHex;
using platform::MessageKind;
using testsupport::FtpPeer;
using testsupport::FtpPeerScript;
using testsupport::PatternBytes;
using testsupport::ScopedVariable;

// This is the FTP progress block size: a module of three blocks reports after each block, giving
// 33, 67 and 100.
constexpr int kBlock = 32768;
// These are where the module is published for FTP and for the web server. The FTP folder follows
// the server version with its dot dropped, so 6.251 gives v6251.
constexpr char kFtpModule[] = "VynNetModules/v6251/Tolm.exe";
constexpr char kWebModule[] = "DEMO-VynModules/WebTolm.exe";

// The peer's commands once it has seen the given one (QUIT is sent without waiting for the
// answer, so the peer may still be reading it), or after 2 s.
std::vector<std::string> CommandsUpTo(const FtpPeer& peer, const std::string& last) {
    // 200 tries at 10 ms each make the 2 s limit. If the command never arrives, whatever was seen
    // is returned, so a missing QUIT fails an expectation instead of hanging the test.
    for (int i = 0; i < 200; ++i) {
        const auto commands = peer.Commands();
        if (!commands.empty() && commands.back() == last) return commands;
        ::usleep(10000);
    }
    return peer.Commands();
}

using testsupport::ReadAll;

void WriteAll(const std::string& path, const std::string& bytes) {
    // Parent folders are made first so nested web paths can be written, and trunc replaces
    // whatever an earlier case left in the file.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// What sha256sum writes for the bytes under the name.
std::string ChecksumLine(const std::string& bytes, const std::string& name) {
    installer::Sha256 hash;
    hash.Update(bytes);
    // Two spaces between digest and name is the text-mode form FindSha256 accepts; a single space
    // is refused.
    return ToHex(hash.Final()) + "  " + name + "\n";
}

class RecordingView : public testsupport::EditsView {
  public:
    // Both address fields hold loopback, where every server these tests start listens.
    RecordingView() { rdaServer = webServer = "127.0.0.1"; }
    void SetStatusPanel(int panel, const std::string& text) override {
        panels[panel] = text;
        // Only panel 1 is kept as a history, since it carries the download status and the
        // percentages. Other panels keep just their last text.
        if (panel == 1) activity.push_back(text);
    }
    void SetCompanyName(const std::string& text) override { companyName = text; }
    void SetVersionNumber(const std::string& text) override { versionNumber = text; }
    void SetInstallButton(bool enabled, bool) override { installEnabled = enabled; }

    // The percentages panel 1 showed, in order, with repeats left out.
    std::vector<int> Percentages() const {
        std::vector<int> seen;
        for (const std::string& text : activity) {
            const auto end = text.find("% Complete");
            if (end == std::string::npos) continue;
            // For "Downloading Tolm.exe  67% Complete", end points at '%' and the space before it
            // starts the number, so substr gives "67".
            const auto start = text.rfind(' ', end) + 1;
            const int percent = std::stoi(text.substr(start, end - start));
            // A figure shown twice in a row is kept once, so the lists compare against distinct
            // steps.
            if (seen.empty() || seen.back() != percent) seen.push_back(percent);
        }
        return seen;
    }

    std::vector<std::string> activity;
    std::string companyName;
    std::string versionNumber;
    bool installEnabled = false;
};

class ModuleInstallTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::EnsureCoreApplication();
        // A terminate request left by an earlier test is cleared, because the result checks read
        // that flag.
        platform::CancelTerminateRequest();
        ASSERT_TRUE(root_.isValid());
        programFolder_ = root_.filePath("bin").toStdString();
        work_ = root_.filePath("work").toStdString();
        web_ = root_.filePath("web").toStdString();
        fs::create_directories(programFolder_);
        fs::create_directories(work_);
        fs::create_directories(web_);
        // The current folder becomes work_, which is where the installer writes the module and its
        // INI files.
        folder_ = std::make_unique<testsupport::ScopedCurrentFolder>(work_);
        ASSERT_TRUE(folder_->Ok());
    }
    void TearDown() override {
        // The flows are destroyed before the servers they talk to are stopped.
        flows_.reset();
        gateway_.reset();
        data_.Stop();
        platform::CancelTerminateRequest();
    }

    // The data server with the given version; the installer is started with its address.
    void StartDataServer(const std::string& version = "6.251") {
        server::DemoDatabaseSettings settings;
        settings.version = version;
        const std::string database = root_.filePath("data.sqlite").toStdString();
        // Port 0 lets the data server take a free port, which is read back through Port() for the
        // command line.
        server::EnsureDemoDatabase(database, settings);
        server::ServerOptions options;
        options.database_path = database;
        options.echo_probe = false;
        data_.Start(0, options);
        // The flows and the old identity go before the new identity is made, so the old restore
        // cannot undo the new one. The flows are then rebuilt to read the new command line, which
        // carries the server address.
        flows_.reset();
        identity_.reset();
        identity_ = std::make_unique<platform::ScopedProgramIdentity>(
            programFolder_ + "/TolmInstall",
            std::vector<std::string>{"TolmInstall", "127.0.0.1:" + std::to_string(data_.Port())});
        flows_ = std::make_unique<TCSIUMainFlows>(view_);
        flows_->ClientSocket().Waiter().TimeLimit = 10000;
        flows_->SetInstallLog(&log_);
        // Install errors are collected so tests can count them; each failed FTP transfer must
        // report exactly one.
        flows_->Installer().OnInstallError = [this](const std::string& text) {
            errors_.push_back(text);
        };
    }

    void UseFtpServer(std::uint16_t port) {
        // The old setting goes first, or its restore would undo the new one.
        ftpVariable_.reset();
        ftpVariable_ = std::make_unique<ScopedVariable>(installer::kFtpServerVariable,
                                                        "127.0.0.1:" + std::to_string(port));
    }

    // The web gateway serving web_ by GET; the installer's web server.
    void StartGateway() {
        server::GatewayOptions options;
        options.filesFolder = web_;
        // A default gateway gets files from web_ and throws its log lines away.
        gateway_ = std::make_unique<server::HttpGateway>(options, [](const std::string&) {});
        gateway_->Start(0);
        UseWebServer(static_cast<std::uint16_t>(gateway_->Port()));
    }
    void UseWebServer(std::uint16_t port) {
        // The view's port and the environment variable both point at the same server. The HTTP
        // test compares the written WebServerPort against view_.webPort.
        view_.webPort = std::to_string(port);
        demoVariable_.reset();
        demoVariable_ = std::make_unique<ScopedVariable>(installer::kDemoServerVariable,
                                                         "127.0.0.1:" + std::to_string(port));
    }

    // The install button after a connection test that worked on the transport.
    void ClickInstall(const char* transport) {
        // The statuses are set as a connection test would leave them. For TCP/IP, TCP/IP succeeded
        // and HTTP is untested; for HTTP, TCP/IP failed and HTTP succeeded.
        flows_->TCPIPStatus = transport == std::string(installer::kTransportTcpIp)
                                  ? installer::kSuccess
                                  : installer::kFailed;
        flows_->HTTPStatus = transport == std::string(installer::kTransportHttp)
                                 ? installer::kSuccess
                                 : installer::kNotTested;
        // Clearing first makes Boxes return only the boxes this click showed.
        messages_.ClearShown();
        // Guarded runs the click so that an exception leaving it shows as the application's error
        // box, which the HTTP fault tests expect.
        platform::Guarded([&] { flows_->btnInstallClientClick(); });
    }

    std::vector<platform::ShownMessage> Boxes() const { return messages_.Shown(); }
    std::vector<std::string> WorkNames() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(work_)) {
            names.push_back(entry.path().filename().string());
        }
        // Sorting makes the comparison independent of directory order.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string InWork(const std::string& name) const { return work_ + "/" + name; }
    std::string LogText() const { return ReadAll(root_.filePath("install.log").toStdString()); }

    // A success ends with the install-succeeded information box and a request to end the program.
    void ExpectInstalled() {
        const auto boxes = Boxes();
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.back().kind, MessageKind::Information);
        EXPECT_EQ(boxes.back().text, installer::kInstallSucceeded);
        EXPECT_TRUE(platform::TerminateRequested());
    }
    // A failure shows exactly the given boxes, then the install-failed warning. It leaves the
    // install button enabled and does not ask the program to end.
    void ExpectFailureBoxAfter(const std::vector<std::string>& before) {
        const auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), before.size() + 1);
        for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(boxes[i].text, before[i]);
        EXPECT_EQ(boxes.back().kind, MessageKind::Warning);
        EXPECT_EQ(boxes.back().text, installer::kInstallFailed);
        EXPECT_TRUE(view_.installEnabled);
        EXPECT_FALSE(platform::TerminateRequested());
    }

    // root_ is declared before log_, which builds its path from root_ and so needs it constructed
    // first.
    QTemporaryDir root_;
    std::string programFolder_;
    std::string work_;
    std::string web_;
    std::unique_ptr<testsupport::ScopedCurrentFolder> folder_;
    server::RdaServer data_{server::ServerLog::Silent()};
    std::unique_ptr<server::HttpGateway> gateway_;
    std::unique_ptr<platform::ScopedProgramIdentity> identity_;
    std::unique_ptr<ScopedVariable> ftpVariable_;
    std::unique_ptr<ScopedVariable> demoVariable_;
    platform::ScriptedUserMessages messages_;
    // This must follow messages_, which it takes by reference.
    platform::ScopedUserMessages scopedMessages_{messages_};
    RecordingView view_;
    installer::InstallLog log_{root_.filePath("install.log").toStdString()};
    std::vector<std::string> errors_;
    // flows_ is declared last so it is destroyed first, before the view_ and log_ it was handed.
    std::unique_ptr<TCSIUMainFlows> flows_;
};

// vsftpd is started once for the FTP tests; each test lays out the files it serves.
class FtpInstallTest : public ModuleInstallTest {
  protected:
    // One vsftpd instance serves the whole suite and is deleted after the last test.
    static void SetUpTestSuite() { vsftpd_ = new testsupport::VsftpdServer(); }
    static void TearDownTestSuite() {
        delete vsftpd_;
        vsftpd_ = nullptr;
    }
    void Publish(const std::string& relative, const std::string& bytes) {
        vsftpd_->Folder().AddFile(relative, bytes);
    }
    static testsupport::VsftpdServer* vsftpd_;
};

testsupport::VsftpdServer* FtpInstallTest::vsftpd_ = nullptr;

// Percentages worked through: 3 × 32768 is 98304, so the block events give 33, 67 and 100. 2 ×
// 32768 + 20000 is 85536, so 32768 gives 38 and 65536 gives 77.
TEST_F(FtpInstallTest, ModuleArrivesWholeWithProgressAndTheIniTakesTheModulesName) {
    struct Case {
        std::size_t size;
        bool checksum;
        std::vector<int> percentages;
    } cases[] = {
        // Three full blocks: a progress event after each.
        {3 * kBlock, true, {33, 67, 100}},
        // The short last block raises no event, so the last figure stays below 100.
        {2 * kBlock + 20000, false, {38, 77}},
    };
    StartDataServer();
    UseFtpServer(vsftpd_->Port());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // The previous case succeeded and requested termination, so that request is cleared.
        platform::CancelTerminateRequest();
        const std::string module = PatternBytes(c.size);
        Publish(kFtpModule, module);
        Publish(std::string(kFtpModule) + ".sha256",
                c.checksum ? ChecksumLine(module, "Tolm.exe") : std::string());
        // Each case starts with no Tolm.ini, an installer INI and an old module. Afterwards only
        // Tolm.exe and Tolm.ini remain, so the installer INI has taken the module's name.
        fs::remove(InWork("Tolm.ini"));
        WriteAll(InWork("TolmInstall.ini"), "[VynServer]\r\n");
        WriteAll(InWork("Tolm.exe"), "old module");
        view_.activity.clear();

        ClickInstall(installer::kTransportTcpIp);

        ExpectInstalled();
        EXPECT_EQ(ReadAll(InWork("Tolm.exe")), module);
        EXPECT_EQ(WorkNames(), (std::vector<std::string>{"Tolm.exe", "Tolm.ini"}));
        EXPECT_EQ(view_.Percentages(), c.percentages);
        EXPECT_EQ(view_.activity.front(), "Downloading Tolm.exe");
        EXPECT_EQ(view_.activity.back(), "");
        EXPECT_EQ(view_.versionNumber, "v6.251");
        EXPECT_EQ(view_.companyName, "Demo Company");
        EXPECT_EQ(platform::CurrentCursor().Current(), platform::CursorShape::Default);
    }
    // The log holds lines from both cases; size 98304 is the first case's three full blocks.
    const std::string log = LogText();
    for (const char* line :
         {"install over TCP/IP", "from the command line", "server from the address form",
          "server version: 6.251", "FTP /VynNetModules/v6251/Tolm.exe: size 98304",
          "published SHA-256", "no published checksum", "downloaded Tolm.exe: 98304 bytes",
          "status 1: Downloading Tolm.exe  67% Complete"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << " missing from\n" << log;
    }
    // The demo password must never reach the log.
    EXPECT_EQ(log.find(rda::kDemoPassword), std::string::npos);
}

// When the module already has its INI, neither file is renamed or overwritten.
TEST_F(FtpInstallTest, AnIniTheModuleAlreadyHasKeepsItsPlace) {
    StartDataServer();
    UseFtpServer(vsftpd_->Port());
    Publish(kFtpModule, PatternBytes(1000));
    Publish(std::string(kFtpModule) + ".sha256", "");
    WriteAll(InWork("TolmInstall.ini"), "installer's");
    WriteAll(InWork("Tolm.ini"), "module's");
    ClickInstall(installer::kTransportTcpIp);
    ExpectInstalled();
    EXPECT_EQ(ReadAll(InWork("TolmInstall.ini")), "installer's");
    EXPECT_EQ(ReadAll(InWork("Tolm.ini")), "module's");
}

TEST_F(FtpInstallTest, ModuleThatDoesNotMatchItsPublishedChecksumIsRefused) {
    StartDataServer();
    UseFtpServer(vsftpd_->Port());
    const std::string module = PatternBytes(5000);
    Publish(kFtpModule, module);
    struct Case {
        const char* what;
        std::string checksum;
        const char* says;
    } cases[] = {
        {"another module's digest", ChecksumLine("another module", "Tolm.exe"),
         "The downloaded Tolm.exe does not match"},
        {"a list without the module", ChecksumLine(module, "WebTolm.exe"), "does not list it"},
        {"no checksum at all", "<html>Not here</html>\n", "is not in the form sha256sum writes"},
    };
    // Each case republishes only the checksum; the module bytes stay the same.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Publish(std::string(kFtpModule) + ".sha256", c.checksum);
        WriteAll(InWork("Tolm.exe"), "old module");
        ClickInstall(installer::kTransportTcpIp);
        const auto boxes = Boxes();
        // The refusal is an error box naming the reason, followed by the usual failure warning.
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].kind, MessageKind::Error);
        EXPECT_NE(boxes[0].text.find(c.says), std::string::npos) << boxes[0].text;
        ExpectFailureBoxAfter({boxes[0].text});
        EXPECT_EQ(ReadAll(InWork("Tolm.exe")), "old module");
        // The download leaves no partial file beside the kept module.
        EXPECT_EQ(WorkNames(), std::vector<std::string>{"Tolm.exe"});
    }
}

TEST_F(ModuleInstallTest, RemoteFolderFollowsTheServerVersion) {
    // The version maps to a folder with its dots removed: 6.251 gives v6251, 5.10 gives v510, and
    // 6 gives v6.
    struct Case {
        const char* version;
        const char* size;
    } cases[] = {
        {"6.251", "SIZE /VynNetModules/v6251/Tolm.exe"},
        {"5.10", "SIZE /VynNetModules/v510/Tolm.exe"},
        {"6", "SIZE /VynNetModules/v6/Tolm.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        data_.Stop();
        // The database file is removed so the new version goes into a fresh one.
        fs::remove(root_.filePath("data.sqlite").toStdString());
        StartDataServer(c.version);
        FtpPeerScript script;
        script.data = PatternBytes(700);
        // No checksum beside the module.
        script.missingPaths = {std::string(c.size).substr(5) + ".sha256"};
        FtpPeer peer(script);
        UseFtpServer(peer.Port());
        platform::CancelTerminateRequest();
        ClickInstall(installer::kTransportTcpIp);
        const auto commands = peer.Commands();
        EXPECT_NE(std::find(commands.begin(), commands.end(), c.size), commands.end());
        EXPECT_EQ(view_.versionNumber, std::string("v") + c.version);
    }
}

// A 550 reply and a size of 0 both mean the module is not available. QUIT must still come last,
// and no PASV means no data connection was opened.
TEST_F(ModuleInstallTest, NoPositiveSizeMeansNotAvailableAndQuitIsStillSent) {
    StartDataServer();
    for (const char* reply : {"550 No such file.\r\n", "213 0\r\n"}) {
        SCOPED_TRACE(reply);
        FtpPeerScript script;
        script.replies["SIZE"] = reply;
        FtpPeer peer(script);
        UseFtpServer(peer.Port());
        WriteAll(InWork("Tolm.exe"), "old module");
        ClickInstall(installer::kTransportTcpIp);
        ExpectFailureBoxAfter({installer::kModuleNotAvailable});
        EXPECT_EQ(Boxes()[0].kind, MessageKind::Information);
        // CommandsUpTo waits because QUIT is sent without awaiting its answer.
        const auto commands = CommandsUpTo(peer, "QUIT");
        ASSERT_FALSE(commands.empty());
        EXPECT_EQ(commands.back(), "QUIT");
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "PASV"), 0);
        EXPECT_EQ(ReadAll(InWork("Tolm.exe")), "old module");
    }
}

// The module is refused before any transfer, so no PASV appears and its bytes stay as they were.
TEST_F(ModuleInstallTest, ModuleInUseIsSaidSoAndKeepsRunning) {
    StartDataServer();
    // The module is running: a program cannot be opened for writing while it runs.
    testsupport::RunningProgram running(InWork("Tolm.exe"));
    ASSERT_TRUE(running.Running());
    const std::string before = ReadAll(InWork("Tolm.exe"));
    FtpPeerScript script;
    script.data = PatternBytes(4000);
    script.missingPaths = {"/VynNetModules/v6251/Tolm.exe.sha256"};
    FtpPeer peer(script);
    UseFtpServer(peer.Port());
    ClickInstall(installer::kTransportTcpIp);
    ExpectFailureBoxAfter({installer::kModuleInUse});
    EXPECT_EQ(Boxes()[0].kind, MessageKind::Warning);
    const auto commands = CommandsUpTo(peer, "QUIT");
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "PASV"), 0);
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), "QUIT");
    EXPECT_EQ(ReadAll(InWork("Tolm.exe")), before);
    EXPECT_EQ(WorkNames(), std::vector<std::string>{"Tolm.exe"});
}

TEST_F(ModuleInstallTest, FailedFtpTransfersKeepTheOldModule) {
    StartDataServer();
    const std::string module = PatternBytes(3 * kBlock);
    struct Case {
        const char* what;
        std::function<void(FtpPeerScript&)> fault;
    } cases[] = {
        {"426 after the data", [](FtpPeerScript& s) { s.transferReply = "426 Aborted.\r\n"; }},
        {"fewer bytes than SIZE", [](FtpPeerScript& s) { s.dataSent = kBlock + 5; }},
        {"control connection closed at RETR", [](FtpPeerScript& s) { s.closeAt = "RETR"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FtpPeerScript script;
        script.data = module;
        script.missingPaths = {"/VynNetModules/v6251/Tolm.exe.sha256"};
        // The fault is applied after the shared script settings so it can override them.
        c.fault(script);
        FtpPeer peer(script);
        UseFtpServer(peer.Port());
        WriteAll(InWork("Tolm.exe"), "old module");
        errors_.clear();
        ClickInstall(installer::kTransportTcpIp);
        // The window says only that the module was not installed; the reason goes to the log
        // and to the command line.
        ExpectFailureBoxAfter({});
        EXPECT_EQ(errors_.size(), 1u);
        EXPECT_EQ(ReadAll(InWork("Tolm.exe")), "old module");
        EXPECT_EQ(WorkNames(), std::vector<std::string>{"Tolm.exe"});
        // Every fault must leave the FTP client disconnected.
        EXPECT_FALSE(flows_->FTPClient().Connected());
    }
    // Checked once after the loop: the 426 case's reply text reaches the log.
    EXPECT_NE(LogText().find("download failed: the FTP server answered 426 Aborted."),
              std::string::npos)
        << LogText();
}

TEST_F(ModuleInstallTest, HttpInstallThroughTheGatewayBringsTheModuleAndWritesTheWebIni) {
    StartDataServer();
    StartGateway();
    // Small enough that the response head counted in the progress shows in the percentage.
    const std::string module = PatternBytes(5000);
    WriteAll(web_ + "/" + kWebModule, module);
    WriteAll(web_ + "/" + kWebModule + ".sha256", ChecksumLine(module, "WebTolm.exe"));
    WriteAll(InWork("TolmInstall.ini"), "[VynServer]\r\n");
    WriteAll(InWork("WebTolm.exe"), "old module");

    ClickInstall(installer::kTransportHttp);

    ExpectInstalled();
    EXPECT_EQ(ReadAll(InWork("WebTolm.exe")), module);
    EXPECT_EQ(WorkNames(), (std::vector<std::string>{"WebTolm.exe", "WebTolm.ini"}));
    // The web settings go into the INI in the program folder, not in the work folder.
    const std::string ownIni = programFolder_ + "/TolmInstall.ini";
    EXPECT_EQ(platform::ini::ReadString(ownIni, "VynServer", "WebServerHost"), "127.0.0.1");
    EXPECT_EQ(platform::ini::ReadString(ownIni, "VynServer", "WebServerPort"), view_.webPort);
    EXPECT_EQ(platform::ini::ReadString(ownIni, "VynServer", "WebVynServerLANIP"), "127.0.0.1");
    EXPECT_EQ(platform::ini::ReadString(ownIni, "VynServer", "WebISAPIDLL"), "isapi/Rdahttp.dll");
    // Received counts the response head too, so the last figure passes 100.
    const auto percentages = view_.Percentages();
    ASSERT_FALSE(percentages.empty());
    EXPECT_GT(percentages.back(), 100);
    // The figures must never go backwards.
    EXPECT_TRUE(std::is_sorted(percentages.begin(), percentages.end()));
    EXPECT_EQ(view_.versionNumber, "v6.251");
}

// A version-5 server is asked for the module in an Extranet folder with a backslash. No checksum
// file is published there, yet the install still succeeds.
TEST_F(ModuleInstallTest, HttpPathOfAVersionFiveServerHasTheBackslash) {
    StartDataServer("5.10");
    StartGateway();
    const std::string module = PatternBytes(3000);
    WriteAll(web_ + "/Extranet/WebTolm.exe", module);
    ClickInstall(installer::kTransportHttp);
    ExpectInstalled();
    EXPECT_EQ(ReadAll(InWork("WebTolm.exe")), module);
    EXPECT_NE(LogText().find("GET /Extranet\\WebTolm.exe"), std::string::npos) << LogText();
}

TEST_F(ModuleInstallTest, HttpProgressBeforeAnyLengthIsZero) {
    StartDataServer();
    flows_->Installer().DownloadFileName = "WebTolm.exe";
    bool cancel = false;
    // With 0 as the first count the figure is 0%, even though 5000 is passed.
    flows_->HTTPShowDownloadProgress(nullptr, 0, 5000, cancel);
    EXPECT_EQ(view_.activity.back(), "Downloading WebTolm.exe  0% Complete");
    // With 40 and 23 the figure is 23 of 40, which is 57.5%, shown as 58.
    flows_->HTTPShowDownloadProgress(nullptr, 40, 23, cancel);
    EXPECT_EQ(view_.activity.back(), "Downloading WebTolm.exe  58% Complete");
    EXPECT_FALSE(cancel);
}

// nginx as the customer's web server: it passes the data route on to the gateway and serves
// the module itself, or, for the faults, passes the module's path on to a scripted peer.
class NginxInstallTest : public ModuleInstallTest {
  protected:
    // The gateway has no files folder and is reached only through /isapi/. The module comes from
    // nginx's own folder unless an upstream is given. In that case its path is proxied with
    // buffering off, so the client gets the body as the peer sent it.
    void StartNginx(const std::string& moduleUpstream = {}) {
        server::GatewayOptions options;
        gateway_ = std::make_unique<server::HttpGateway>(options, [](const std::string&) {});
        gateway_->Start(0);
        std::string config =
            "location /isapi/ { proxy_pass http://127.0.0.1:" + std::to_string(gateway_->Port()) +
            "; }\n";
        if (!moduleUpstream.empty()) {
            config += "location /DEMO-VynModules/ { proxy_pass " + moduleUpstream +
                      "; proxy_buffering off; }\n";
        }
        nginx_ = std::make_unique<testsupport::NginxServer>(config);
        UseWebServer(nginx_->Port());
    }
    void TearDown() override {
        // nginx is stopped before the base teardown stops the gateway it proxies to.
        nginx_.reset();
        ModuleInstallTest::TearDown();
    }
    std::unique_ptr<testsupport::NginxServer> nginx_;
};

TEST_F(NginxInstallTest, ModuleServedByNginxWithTheDataRouteBehindIt) {
    StartDataServer();
    StartNginx();
    const std::string module = PatternBytes(300000);
    nginx_->Folder().AddFile(kWebModule, module);
    nginx_->Folder().AddFile(std::string(kWebModule) + ".sha256",
                             ChecksumLine(module, "WebTolm.exe"));
    ClickInstall(installer::kTransportHttp);
    ExpectInstalled();
    EXPECT_EQ(ReadAll(InWork("WebTolm.exe")), module);
}

TEST_F(NginxInstallTest, FailedHttpDownloadsKeepTheOldModule) {
    // A web server that sends less than it announced, then closes.
    testsupport::LoopbackPeer shortBody(
        [](testsupport::LoopbackConnection& c) {
            if (!testsupport::ReadHttpRequest(c, 5000)) return;
            // The peer announces 10000 bytes, sends 4000 and then closes.
            c.Send("HTTP/1.1 200 OK\r\nContent-Length: 10000\r\nConnection: close\r\n\r\n" +
                   std::string(4000, 'x'));
        },
        4);
    StartDataServer();
    StartNginx("http://127.0.0.1:" + std::to_string(shortBody.Port()));
    struct Case {
        const char* what;
        const char* says;
    } cases[] = {
        {"a body shorter than announced", "is incomplete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(InWork("WebTolm.exe"), "old module");
        ClickInstall(installer::kTransportHttp);
        // The error leaves the flow: the application's error box, no result box.
        const auto boxes = Boxes();
        // Only the application's error box appears, the install button stays disabled, and the old
        // module is untouched.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].kind, MessageKind::Error);
        EXPECT_NE(boxes[0].text.find(c.says), std::string::npos) << boxes[0].text;
        EXPECT_FALSE(view_.installEnabled);
        EXPECT_EQ(ReadAll(InWork("WebTolm.exe")), "old module");
        EXPECT_EQ(WorkNames(), std::vector<std::string>{"WebTolm.exe"});
    }
}

TEST_F(NginxInstallTest, MissingOrMismatchedModuleOnTheWebServerKeepsTheOldModule) {
    StartDataServer();
    StartNginx();
    struct Case {
        const char* what;
        std::string module;
        std::string checksum;
        const char* says;
    } cases[] = {
        {"404", "", "", "answered \"404 Not Found\""},
        {"checksum mismatch", PatternBytes(1000), ChecksumLine("other", "WebTolm.exe"),
         "does not match"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both files are removed first so the previous case's files do not carry over.
        fs::remove(nginx_->Folder().Root() + "/" + kWebModule);
        fs::remove(nginx_->Folder().Root() + "/" + kWebModule + ".sha256");
        if (!c.module.empty()) nginx_->Folder().AddFile(kWebModule, c.module);
        if (!c.checksum.empty()) {
            nginx_->Folder().AddFile(std::string(kWebModule) + ".sha256", c.checksum);
        }
        WriteAll(InWork("WebTolm.exe"), "old module");
        ClickInstall(installer::kTransportHttp);
        const auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].kind, MessageKind::Error);
        EXPECT_NE(boxes[0].text.find(c.says), std::string::npos) << boxes[0].text;
        EXPECT_EQ(ReadAll(InWork("WebTolm.exe")), "old module");
        EXPECT_EQ(WorkNames(), std::vector<std::string>{"WebTolm.exe"});
    }
}

// The program is started with only its name, and the company code dialog is queued as cancelled.
TEST_F(ModuleInstallTest, CancelledCompanyCodeEndsTheProgramWithoutAnInstall) {
    StartDataServer();
    // Started without a code, with no INI file and the dialog cancelled.
    identity_.reset();
    identity_ = std::make_unique<platform::ScopedProgramIdentity>(
        programFolder_ + "/TolmInstall", std::vector<std::string>{"TolmInstall"});
    messages_.QueueCompanyCode("", false);
    ClickInstall(installer::kTransportTcpIp);
    // The client host is set to the terminate marker, the program is asked to end, and nothing is
    // written to the work folder.
    EXPECT_EQ(flows_->ClientSocket().Host(), installer::kTerminateMarker);
    EXPECT_TRUE(platform::TerminateRequested());
    EXPECT_EQ(WorkNames(), std::vector<std::string>{});
}

}  // namespace
