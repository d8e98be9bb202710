// csiu-cli install run as a user would: a copy of the program in a folder of the test's (so the
// INI files beside it are the test's), started in another folder that receives the module,
// against rda-server, the gateway and vsftpd or a scripted FTP peer on loopback.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/fixed_endpoints.h"
#include "app/install_log.h"
#include "dataserver/rda_server.h"
#include "gateway/http_gateway.h"
#include "serverbase/server_log.h"
#include "support/cli_run.h"
#include "support/file_bytes.h"
#include "support/ftp_peer.h"
#include "support/loopback_peer.h"
#include "support/qt_app.h"
#include "support/real_servers.h"
#include "support/web_front.h"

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

TEST_F(CsiuCliInstallTest, TheFtpDownloadKeepsToItsOwnBounds) {
    testsupport::LoopbackClosedPort noWeb;
    struct Case {
        const char* what;
        testsupport::FtpPeerScript script;
        QStringList options;
        int exitCode;
        const char* says;
        int withinMs;
    };
    testsupport::FtpPeerScript stalled;
    stalled.data = testsupport::PatternBytes(1 << 20);
    stalled.dataSent = 65536;
    stalled.stallData = true;
    testsupport::FtpPeerScript tooLong;
    tooLong.data = testsupport::PatternBytes(51 << 20);
    tooLong.replies["SIZE"] = "213 1048576\r\n";
    testsupport::FtpPeerScript leftOpen;
    leftOpen.data = testsupport::PatternBytes(1 << 20);
    leftOpen.stallData = true;  // after the last byte
    const Case cases[] = {
        {"data connection stalls", stalled, {"--timeout", "3"}, 1, "Read Timeout", 12000},
        {"more bytes than SIZE",
         tooLong,
         {},
         1,
         "the server sent more than the 1048576 bytes it announced",
         12000},
        {"data connection left open after the last byte",
         leftOpen,
         {"--timeout", "30"},
         0,
         "result: installed Tolm.exe",
         12000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(Work() + "/Tolm.exe");
        testsupport::FtpPeerScript script = c.script;
        script.missingPaths = {"/VynNetModules/v6251/Tolm.exe.sha256"};
        testsupport::FtpPeer ftp(script);
        UseFtp(ftp.Port());
        QElapsedTimer timer;
        timer.start();
        const CliRun run = Run(QStringList{"install", "--company", DataAddress(), "--port",
                                           QString::number(data_.Port()), "--web-port",
                                           QString::number(noWeb.Port())} +
                               c.options);
        EXPECT_LT(timer.elapsed(), c.withinMs);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        EXPECT_NE((run.out + run.err).find(c.says), std::string::npos) << run.out << run.err;
        if (c.exitCode == 0) {
            EXPECT_TRUE(ReadAll(Work() + "/Tolm.exe") == c.script.data) << "not the served bytes";
        } else {
            EXPECT_FALSE(fs::exists(Work() + "/Tolm.exe"));
        }
        // Never a percentage past the whole file.
        EXPECT_EQ(run.out.find("110% Complete"), std::string::npos) << run.out;
    }
}

// The HTTP route with a web server whose module download misbehaves: the tunnel passes to a
// real gateway, the GET is the test's.
class CsiuCliHostileWebTest : public CsiuCliInstallTest {
  protected:
    void SetUp() override {
        CsiuCliInstallTest::SetUp();
        server::GatewayOptions options;
        gateway_ = std::make_unique<server::HttpGateway>(options, [](const std::string&) {});
        gateway_->Start(0);
    }

    void Front(testsupport::WebFront::GetHandler onGet) {
        front_ = std::make_unique<testsupport::WebFront>(gateway_->Port(), std::move(onGet));
        environment_.insert(installer::kDemoServerVariable,
                            "127.0.0.1:" + QString::number(front_->Port()));
    }

    QStringList Install(const QStringList& more) {
        // The workstation cannot reach the data server's port directly (it listens on
        // 127.0.0.1): only the HTTP route works.
        return QStringList{"install",
                           "--company",
                           DataAddress(),
                           "--server",
                           "127.0.0.2",
                           "--port",
                           QString::number(data_.Port()),
                           "--web-server",
                           "127.0.0.1",
                           "--web-port",
                           QString::number(front_->Port())} +
               more;
    }

    std::vector<std::string> Leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Work())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(".WebTolm.exe", 0) == 0) names.push_back(name);
        }
        return names;
    }

    std::unique_ptr<server::HttpGateway> gateway_;
    std::unique_ptr<testsupport::WebFront> front_;
};

bool IsChecksumRequest(const std::string& head) {
    return head.find(".sha256 HTTP/1.1") != std::string::npos;
}

TEST_F(CsiuCliHostileWebTest, AnEndlessOrTricklingModuleEndsTheInstallWithinItsBounds) {
    struct Case {
        const char* what;
        std::string head;
        std::string piece;
        int pauseMs;
        QStringList options;
        const char* says;
        int withinMs;
    };
    const Case cases[] = {
        {"no length, no end",
         "HTTP/1.1 200 OK\r\n\r\n",
         std::string(65536, 'x'),
         0,
         {"--max-size", "1048576"},
         "the server sent more than the 1048576 bytes a module may have",
         20000},
        {"one KiB a second",
         "HTTP/1.1 200 OK\r\nContent-Length: 10000000\r\n\r\n",
         std::string(256, 'x'),
         250,
         {"--timeout", "2"},
         "less than the floor of 2048 bytes per second",
         20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Front([&](testsupport::LoopbackConnection& con, const std::string& head) {
            if (IsChecksumRequest(head)) {
                con.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
                return;
            }
            if (!con.Send(c.head)) return;
            QElapsedTimer sending;
            sending.start();
            while (sending.elapsed() < 30000 && con.Send(c.piece)) {
                if (c.pauseMs > 0 && !con.Pause(c.pauseMs)) return;
            }
        });
        QElapsedTimer timer;
        timer.start();
        const CliRun run = Run(Install(c.options));
        EXPECT_LT(timer.elapsed(), c.withinMs);
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_NE((run.out + run.err).find(c.says), std::string::npos) << run.out << run.err;
        EXPECT_FALSE(fs::exists(Work() + "/WebTolm.exe"));
        EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    }
}

TEST_F(CsiuCliHostileWebTest, AKilledDownloadIsContinuedByTheNextRun) {
    const std::string module = testsupport::PatternBytes(4 << 20);
    const std::string etag = "\"m1\"";
    std::atomic<bool> slow{true};
    std::mutex seenMutex;
    std::vector<std::string> moduleHeads;
    Front([&](testsupport::LoopbackConnection& con, const std::string& head) {
        if (IsChecksumRequest(head)) {
            con.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        {
            std::lock_guard lock(seenMutex);
            moduleHeads.push_back(head);
        }
        std::size_t from = 0;
        std::string answer;
        const auto range = head.find("Range: bytes=");
        if (range != std::string::npos && head.find("If-Range: " + etag) != std::string::npos) {
            from = std::stoul(head.substr(range + 13));
            answer = "HTTP/1.1 206 Partial Content\r\nETag: " + etag + "\r\nContent-Range: bytes " +
                     std::to_string(from) + "-" + std::to_string(module.size() - 1) + "/" +
                     std::to_string(module.size()) +
                     "\r\nContent-Length: " + std::to_string(module.size() - from) + "\r\n\r\n";
        } else {
            answer = "HTTP/1.1 200 OK\r\nETag: " + etag +
                     "\r\nContent-Length: " + std::to_string(module.size()) + "\r\n\r\n";
        }
        if (!con.Send(answer)) return;
        // 64 KiB every 20 ms while the test wants the download slow enough to be killed.
        for (std::size_t at = from; at < module.size(); at += 65536) {
            if (!con.Send(module.substr(at, 65536))) return;
            if (slow && !con.Pause(20)) return;
        }
        con.HoldOpen(5000);
    });

    QProcess first;
    first.setProcessEnvironment(environment_);
    first.setWorkingDirectory(QString::fromStdString(Work()));
    first.setStandardInputFile(QProcess::nullDevice());
    first.start(QString::fromStdString(Bin() + "/csiu-cli"), Install({}));
    std::string out;
    QElapsedTimer waited;
    waited.start();
    while (out.find("30% Complete") == std::string::npos && waited.elapsed() < 30000 &&
           first.state() != QProcess::NotRunning) {
        first.waitForReadyRead(500);
        out += first.readAllStandardOutput().toStdString();
    }
    ASSERT_NE(out.find("30% Complete"), std::string::npos) << out;
    first.kill();
    ASSERT_TRUE(first.waitForFinished(5000));
    EXPECT_FALSE(fs::exists(Work() + "/WebTolm.exe"));
    ASSERT_EQ(Leftovers().size(), 2u) << "the bytes that arrived, and what they are";

    slow = false;
    const CliRun run = Run(Install({}));
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(ReadAll(Work() + "/WebTolm.exe"), module);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    std::lock_guard lock(seenMutex);
    ASSERT_EQ(moduleHeads.size(), 2u);
    EXPECT_EQ(moduleHeads[0].find("Range:"), std::string::npos);
    const auto range = moduleHeads[1].find("Range: bytes=");
    ASSERT_NE(range, std::string::npos) << moduleHeads[1];
    // It continued from what the killed run had written, not from the start.
    EXPECT_GT(std::stoul(moduleHeads[1].substr(range + 13)), module.size() / 5);
}

}  // namespace
