// The install with a publisher key pinned, on both routes: vsftpd serves the module by FTP and
// nginx by GET, each with the module's signed manifest beside it. A module the publisher
// signed goes in and its manifest is kept beside it; every other offer is refused by the check
// it fails, and the old module stays. The cost of the checks is counted in commands and
// requests per install.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/csiu_flows.h"
#include "app/fixed_endpoints.h"
#include "app/install_log.h"
#include "app/installer_texts.h"
#include "app/installer_view.h"
#include "app/module_checksum.h"
#include "app/module_key_setting.h"
#include "app/module_publisher.h"
#include "app/module_signing.h"
#include "dataclient/signed_manifest.h"
#include "dataserver/demo_database.h"
#include "dataserver/rda_server.h"
#include "gateway/http_gateway.h"
#include "platform/app_services.h"
#include "platform/process_env.h"
#include "platform/user_messages.h"
#include "serverbase/server_log.h"
#include "support/cli_run.h"
#include "support/edits_view.h"
#include "support/file_bytes.h"
#include "support/ftp_peer.h"
#include "support/qt_app.h"
#include "support/real_servers.h"
#include "support/recording_relay.h"
#include "support/scoped_environment.h"

namespace {

namespace fs = std::filesystem;
using installer::ModuleManifest;
using platform::MessageKind;
using testsupport::PatternBytes;
using testsupport::ReadAll;
using testsupport::ScopedVariable;

constexpr char kFtpFolder[] = "VynNetModules/v6251/";
constexpr char kWebFolder[] = "DEMO-VynModules/";
constexpr std::int64_t kDay = 86400;

void WriteAll(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The edits name this machine.
struct QuietView : testsupport::EditsView {
    QuietView() { rdaServer = webServer = "127.0.0.1"; }
};

// What a server publishes for one module: the module, and unless left out its manifest and the
// manifest's signature.
struct Offer {
    std::string module;
    std::optional<std::string> manifest;
    std::string signature;
};

// One route: where its files go on the server and what the installer calls the module.
enum class Route { kFtp, kHttp };

class SignedInstallTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { vsftpd_ = new testsupport::VsftpdServer(); }
    static void TearDownTestSuite() {
        delete vsftpd_;
        vsftpd_ = nullptr;
    }

    void SetUp() override {
        testsupport::EnsureCoreApplication();
        platform::CancelTerminateRequest();
        ASSERT_TRUE(root_.isValid());
        work_ = root_.filePath("work").toStdString();
        fs::create_directories(work_);
        fs::create_directories(root_.filePath("bin").toStdString());
        folder_ = std::make_unique<testsupport::ScopedCurrentFolder>(work_);
        ASSERT_TRUE(folder_->Ok());
        publisher_ = installer::RandomSeed();
        WriteAll(KeyFile(), installer::PublicKeyPem(installer::PublicKeyOf(publisher_)));

        server::DemoDatabaseSettings settings;
        settings.version = "6.251";
        const std::string database = root_.filePath("data.sqlite").toStdString();
        server::EnsureDemoDatabase(database, settings);
        server::ServerOptions options;
        options.database_path = database;
        options.echo_probe = false;
        data_.Start(0, options);
        identity_ = std::make_unique<platform::ScopedProgramIdentity>(
            root_.filePath("bin/TolmInstall").toStdString(),
            std::vector<std::string>{"TolmInstall", "127.0.0.1:" + std::to_string(data_.Port())});
        flows_ = std::make_unique<TCSIUMainFlows>(view_);
        flows_->ClientSocket().Waiter().TimeLimit = 10000;
        flows_->SetInstallLog(&log_);

        gateway_ = std::make_unique<server::HttpGateway>(server::GatewayOptions{},
                                                         [](const std::string&) {});
        gateway_->Start(0);
        nginx_ = std::make_unique<testsupport::NginxServer>(
            "location /isapi/ { proxy_pass http://127.0.0.1:" + std::to_string(gateway_->Port()) +
            "; }\n");
        view_.webPort = std::to_string(nginx_->Port());
        web_ = std::make_unique<ScopedVariable>(installer::kDemoServerVariable,
                                                "127.0.0.1:" + std::to_string(nginx_->Port()));
        UseFtp(vsftpd_->Port());
    }
    void TearDown() override {
        flows_.reset();
        nginx_.reset();
        gateway_.reset();
        data_.Stop();
        platform::CancelTerminateRequest();
    }

    void UseFtp(std::uint16_t port) {
        ftp_.reset();
        ftp_ = std::make_unique<ScopedVariable>(installer::kFtpServerVariable,
                                                "127.0.0.1:" + std::to_string(port));
    }
    void PinKey() {
        key_ = std::make_unique<ScopedVariable>(installer::kModuleKeyVariable, KeyFile());
    }
    std::string KeyFile() const { return root_.filePath("publisher.pem").toStdString(); }

    static std::string ModuleName(Route route) {
        return route == Route::kFtp ? "Tolm.exe" : "WebTolm.exe";
    }
    const testsupport::ServedFolder& Served(Route route) const {
        return route == Route::kFtp ? vsftpd_->Folder() : nginx_->Folder();
    }
    std::string ServedPath(Route route) const {
        return (route == Route::kFtp ? kFtpFolder : kWebFolder) + ModuleName(route);
    }

    // The signed offer of `module` under `name`, version `version`, valid from a day ago for
    // a year, signed with `seed`.
    static Offer Signed(const installer::Ed25519Seed& seed, const std::string& name,
                        const std::string& module, std::int64_t version) {
        const std::int64_t now = installer::UtcNow();
        const std::string text = installer::WriteModuleManifest(
            installer::ManifestOf(name, module, version, now - kDay, now + 365 * kDay));
        return {module, text, installer::SignEd25519(seed, text)};
    }

    void Publish(Route route, const Offer& offer) {
        const std::string path = ServedPath(route);
        const std::string root = Served(route).Root() + "/";
        for (const char* suffix : {"", ".sha256", ".manifest", ".manifest.sig"}) {
            fs::remove(root + path + suffix);
        }
        Served(route).AddFile(path, offer.module);
        if (offer.manifest) {
            Served(route).AddFile(path + ".manifest", *offer.manifest);
            Served(route).AddFile(path + ".manifest.sig", offer.signature);
        }
    }

    // The install button after a connection test that worked on the route; true when the
    // module was installed.
    bool Install(Route route) {
        platform::CancelTerminateRequest();
        messages_.ClearShown();
        flows_->TCPIPStatus = route == Route::kFtp ? installer::kSuccess : installer::kFailed;
        flows_->HTTPStatus = route == Route::kHttp ? installer::kSuccess : installer::kNotTested;
        platform::Guarded([&] { flows_->btnInstallClientClick(); });
        return platform::TerminateRequested();
    }

    std::string InWork(const std::string& name) const { return work_ + "/" + name; }
    std::string LogText() const { return ReadAll(root_.filePath("install.log").toStdString()); }

    static testsupport::VsftpdServer* vsftpd_;
    QTemporaryDir root_;
    std::string work_;
    installer::Ed25519Seed publisher_{};
    std::unique_ptr<testsupport::ScopedCurrentFolder> folder_;
    server::RdaServer data_{server::ServerLog::Silent()};
    std::unique_ptr<server::HttpGateway> gateway_;
    std::unique_ptr<testsupport::NginxServer> nginx_;
    std::unique_ptr<platform::ScopedProgramIdentity> identity_;
    std::unique_ptr<ScopedVariable> ftp_;
    std::unique_ptr<ScopedVariable> web_;
    std::unique_ptr<ScopedVariable> key_;
    platform::ScriptedUserMessages messages_;
    platform::ScopedUserMessages scopedMessages_{messages_};
    QuietView view_;
    installer::InstallLog log_{root_.filePath("install.log").toStdString()};
    std::unique_ptr<TCSIUMainFlows> flows_;
};

testsupport::VsftpdServer* SignedInstallTest::vsftpd_ = nullptr;

TEST_F(SignedInstallTest, ASignedModuleGoesInOnBothRoutesAndItsManifestIsKeptBesideIt) {
    PinKey();
    for (Route route : {Route::kFtp, Route::kHttp}) {
        const std::string name = ModuleName(route);
        SCOPED_TRACE(name);
        const std::string module = PatternBytes(200000);
        const Offer offer = Signed(publisher_, name, module, 3);
        Publish(route, offer);
        WriteAll(InWork(name), "old module");

        ASSERT_TRUE(Install(route)) << LogText();
        EXPECT_EQ(ReadAll(InWork(name)), module);
        EXPECT_EQ(ReadAll(InWork(name + ".manifest")), *offer.manifest);
        const auto boxes = messages_.Shown();
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.back().text, installer::kInstallSucceeded);

        // The same version again installs again.
        WriteAll(InWork(name), "old module");
        EXPECT_TRUE(Install(route)) << LogText();
        EXPECT_EQ(ReadAll(InWork(name)), module);
    }
    const std::string log = LogText();
    EXPECT_NE(log.find("publisher checked: Tolm.exe version 3, 200000 bytes"), std::string::npos)
        << log;
    EXPECT_NE(log.find("publisher checked: WebTolm.exe version 3"), std::string::npos) << log;
    EXPECT_EQ(log.find("publisher not checked"), std::string::npos) << log;
}

TEST_F(SignedInstallTest, EveryOfferThePublisherDidNotMakeIsRefusedByItsCheck) {
    PinKey();
    const installer::Ed25519Seed stranger = installer::RandomSeed();
    const std::string module = PatternBytes(50000);
    struct Case {
        const char* what;
        // The offer for the module's name.
        std::function<Offer(const std::string& name)> offer;
        // The version of the module installed before, when it has a manifest.
        std::int64_t installedVersion;
        const char* check;
    };
    const Case cases[] = {
        {"module changed after signing",
         [&](const std::string& name) {
             Offer o = Signed(publisher_, name, module, 3);
             o.module[1000] ^= 1;
             return o;
         },
         -1, "SHA-256"},
        {"manifest changed after signing",
         [&](const std::string& name) {
             Offer o = Signed(publisher_, name, module, 3);
             o.manifest->replace(o.manifest->find("version: 3"), 10, "version: 9");
             return o;
         },
         -1, "signature"},
        {"signature of another key",
         [&](const std::string& name) { return Signed(stranger, name, module, 3); }, -1,
         "signature"},
        {"another module's manifest",
         [&](const std::string& name) {
             Offer o =
                 Signed(publisher_, name == "Tolm.exe" ? "WebTolm.exe" : "Tolm.exe", module, 3);
             return o;
         },
         -1, "file name"},
        {"version lower than installed",
         [&](const std::string& name) { return Signed(publisher_, name, module, 4); }, 5,
         "version"},
        {"expired",
         [&](const std::string& name) {
             const std::int64_t now = installer::UtcNow();
             const std::string text = installer::WriteModuleManifest(
                 installer::ManifestOf(name, module, 3, now - 30 * kDay, now - kDay));
             return Offer{module, text, installer::SignEd25519(publisher_, text)};
         },
         -1, "expiry"},
        {"manifest missing",
         [&](const std::string&) {
             return Offer{module, std::nullopt, {}};
         },
         -1, "manifest"},
        {"module longer than the manifest says",
         [&](const std::string& name) {
             Offer o = Signed(publisher_, name, module, 3);
             o.module += PatternBytes(300000);
             return o;
         },
         -1, "length"},
    };
    const std::size_t transfersBefore = vsftpd_->Transfers().size();
    for (Route route : {Route::kFtp, Route::kHttp}) {
        const std::string name = ModuleName(route);
        for (const Case& c : cases) {
            SCOPED_TRACE(name + ": " + c.what);
            const Offer offer = c.offer(name);
            Publish(route, offer);
            WriteAll(InWork(name), "old module");
            fs::remove(InWork(name + ".manifest"));
            std::string installed;
            if (c.installedVersion >= 0) {
                installed = *Signed(publisher_, name, "old module", c.installedVersion).manifest;
                WriteAll(InWork(name + ".manifest"), installed);
            }

            EXPECT_FALSE(Install(route));

            const auto boxes = messages_.Shown();
            ASSERT_EQ(boxes.size(), 2u);
            EXPECT_EQ(boxes[0].kind, MessageKind::Error);
            const std::string says = std::string("publisher check \"") + c.check + "\"";
            EXPECT_NE(boxes[0].text.find(says), std::string::npos) << boxes[0].text;
            EXPECT_NE(boxes[0].text.find(name), std::string::npos) << boxes[0].text;
            EXPECT_EQ(boxes[1].text, installer::kInstallFailed);
            EXPECT_NE(LogText().find(says + " failed"), std::string::npos);
            EXPECT_EQ(ReadAll(InWork(name)), "old module");
            if (c.installedVersion >= 0) {
                EXPECT_EQ(ReadAll(InWork(name + ".manifest")), installed);
            } else {
                EXPECT_FALSE(fs::exists(InWork(name + ".manifest")));
            }
        }
    }
    // The FTP module longer than its manifest was never asked for: its SIZE gave it away.
    const auto transfers = vsftpd_->Transfers();
    ASSERT_GT(transfers.size(), transfersBefore);
    for (std::size_t i = transfersBefore; i < transfers.size(); ++i) {
        const auto& transfer = transfers[i];
        if (transfer.path.find("Tolm.exe") != std::string::npos &&
            transfer.path.find(".manifest") == std::string::npos) {
            EXPECT_LE(transfer.bytes, 50000) << transfer.path;
        }
    }
}

// FTP commands the installer sent over the relay's connections.
std::vector<std::string> FtpCommands(const testsupport::RecordingRelay& relay) {
    std::vector<std::string> commands;
    for (int i = 0; i < relay.Accepted(); ++i) {
        const std::string bytes = relay.BytesOf(i, true);
        std::size_t start = 0;
        for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos;
             start = end + 2) {
            commands.push_back(bytes.substr(start, end - start));
        }
    }
    return commands;
}

TEST_F(SignedInstallTest, TheKeyCostsOneRoundTripPerRoute) {
    const std::string module = PatternBytes(100000);
    // The server publishes everything: the checksum an install without a key uses, and the
    // signed manifest.
    for (Route route : {Route::kFtp, Route::kHttp}) {
        const std::string name = ModuleName(route);
        Publish(route, Signed(publisher_, name, module, 1));
        installer::Sha256 hash;
        hash.Update(module);
        Served(route).AddFile(ServedPath(route) + ".sha256",
                              installer::ToHex(hash.Final()) + "  " + name + "\n");
    }
    struct Count {
        std::size_t ftpCommands = 0;
        std::size_t httpRequests = 0;
        double ftpSeconds = 0;
        double httpSeconds = 0;
    } counts[2];
    for (int withKey = 0; withKey < 2; ++withKey) {
        if (withKey) PinKey();
        for (Route route : {Route::kFtp, Route::kHttp}) {
            fs::remove(InWork(ModuleName(route) + ".manifest"));
            testsupport::RecordingRelay relay(vsftpd_->Port());
            UseFtp(relay.Port());
            const std::size_t before = nginx_->Requests().size();
            const auto started = std::chrono::steady_clock::now();
            ASSERT_TRUE(Install(route)) << LogText();
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            if (route == Route::kFtp) {
                // QUIT is sent without waiting for its answer; let it reach the relay.
                for (int i = 0; i < 100 && FtpCommands(relay).back() != "QUIT"; ++i)
                    ::usleep(10000);
                counts[withKey].ftpCommands = FtpCommands(relay).size();
                counts[withKey].ftpSeconds = seconds;
            } else {
                const auto requests = nginx_->WaitForRequests(before + 3 + withKey, 2000);
                counts[withKey].httpRequests = static_cast<std::size_t>(std::count_if(
                    requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end(),
                    [](const auto& r) { return r.uri.find(kWebFolder) != std::string::npos; }));
                counts[withKey].httpSeconds = seconds;
            }
        }
    }
    std::printf("FTP commands per install: %zu without a key, %zu with one (%.3f s, %.3f s)\n",
                counts[0].ftpCommands, counts[1].ftpCommands, counts[0].ftpSeconds,
                counts[1].ftpSeconds);
    std::printf(
        "HTTP requests for the module per install: %zu without a key, %zu with one "
        "(%.3f s, %.3f s)\n",
        counts[0].httpRequests, counts[1].httpRequests, counts[0].httpSeconds,
        counts[1].httpSeconds);
    EXPECT_EQ(counts[0].httpRequests, 2u);
    EXPECT_EQ(counts[1].httpRequests, 3u);
    EXPECT_GT(counts[0].ftpCommands, 0u);
    EXPECT_LE(counts[1].ftpCommands, counts[0].ftpCommands + 1);
    const std::string log = LogText();
    EXPECT_NE(log.find("publisher not checked"), std::string::npos) << log;
    EXPECT_NE(log.find("publisher checked: "), std::string::npos) << log;
}

TEST_F(SignedInstallTest, AKeySettingThatCannotBeUsedStopsTheProgramsAtStart) {
    WriteAll(root_.filePath("not-a-key.pem").toStdString(), "hello\n");
    struct Case {
        const char* what;
        std::string file;
        const char* says;
    } cases[] = {
        {"missing file", root_.filePath("absent.pem").toStdString(), "cannot be read"},
        {"not a key", root_.filePath("not-a-key.pem").toStdString(), "holds no Ed25519 public key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedVariable key(installer::kModuleKeyVariable, c.file);
        const std::string problem = installer::ModuleKeySettingProblem();
        EXPECT_NE(problem.find("CSIU_MODULE_KEY=\"" + c.file + "\" cannot be used"),
                  std::string::npos)
            << problem;
        EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(installer::kModuleKeyVariable, QString::fromStdString(c.file));
        const auto self = fs::read_symlink("/proc/self/exe");
        const auto run = testsupport::RunProgram(
            (self.parent_path().parent_path() / "src" / "csiu-cli").string(),
            {"install", "--company", "127.0.0.1:1"}, environment, {}, 30000);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    // The INI file's key, where the variable is unset.
    const std::string ini = root_.filePath("bin/TolmInstall.ini").toStdString();
    WriteAll(ini, "[Publisher]\nModuleKey=" + KeyFile() + "\n");
    const auto key = installer::ConfiguredModuleKey();
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(*key, installer::PublicKeyOf(publisher_));
}

}  // namespace
