// The servers under a service manager: readiness only once the port accepts connections, the
// reload and stop reports, and log lines the journal files by level.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "serverbase/log_level.h"
#include "support/child_process.h"
#include "support/download_folder.h"
#include "support/raw_client.h"
#include "support/scoped_environment.h"

namespace server {
namespace {

namespace fs = std::filesystem;

// The same text is formatted at three levels, with and without a journal. With a journal, each
// line gains the priority prefix <3>, <4> or <6> ahead of its level word.
TEST(LogLineTest, EachLineCarriesItsLevelAndTheJournalItsPriority) {
    struct Case {
        LogLevel level;
        bool journal;
        const char* expected;
    };
    for (const Case& c : {Case{LogLevel::kError, false, "error: disk full"},
                          Case{LogLevel::kWarning, false, "warning: disk full"},
                          Case{LogLevel::kInfo, false, "info: disk full"},
                          Case{LogLevel::kError, true, "<3>error: disk full"},
                          Case{LogLevel::kWarning, true, "<4>warning: disk full"},
                          Case{LogLevel::kInfo, true, "<6>info: disk full"}}) {
        EXPECT_EQ(FormatLogLine(c.level, "disk full", c.journal), c.expected);
    }
}

// Only the exact decimal pair "64769:1234" matches. The following are all rejected: a different
// inode or device, a missing half, trailing text, a sign, empty text, and a device number too
// large to be read.
TEST(LogLineTest, JournalStreamMustNameThisVeryFile) {
    struct Case {
        const char* text;
        bool names;
    };
    for (const Case& c : {Case{"64769:1234", true}, Case{"64769:1235", false},
                          Case{"64768:1234", false}, Case{"64769", false}, Case{":1234", false},
                          Case{"64769:", false}, Case{"64769:1234x", false}, Case{"-1:1234", false},
                          Case{"", false}, Case{"99999999999999999999999:1234", false}}) {
        EXPECT_EQ(JournalStreamNames(c.text, 64769, 1234), c.names) << c.text;
    }
}

// A datagram socket in a temporary folder where the programs send what they tell a service
// manager (NOTIFY_SOCKET).
class NotifySocket {
  public:
    // Binds a Unix datagram socket at path, cutting the path to fit sun_path with room left for
    // its terminating zero. Nothing is thrown, so Bound() is how a caller learns that the socket
    // or bind failed.
    explicit NotifySocket(const std::string& path) : path_(path) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        bound_ =
            fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~NotifySocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Bound() const { return bound_; }
    const std::string& Path() const { return path_; }

    // The next message, or empty when none came within 10 s.
    std::string Next() {
        pollfd p{fd_, POLLIN, 0};
        // poll returns 1 only when the one descriptor is readable. Both a timeout (0) and an error
        // (-1) give the empty result.
        if (::poll(&p, 1, 10000) != 1) return {};
        char buffer[4096];
        // Each recv takes one whole datagram of up to 4096 bytes, so one call returns one message.
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
    }

  private:
    std::string path_;
    int fd_ = -1;
    bool bound_ = false;
};

// The programs are looked up in ../src, relative to the folder holding this test binary, which is
// found through /proc/self/exe.
std::string ProgramPath(const std::string& name) {
    return (fs::read_symlink("/proc/self/exe").parent_path() / ".." / "src" / name).string();
}

// A file that cannot be opened reads as empty text.
std::string FileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits (at most 10 s) for `part` in the file.
bool FileGains(const std::string& path, const std::string& part) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The whole file is reread every 20 ms until the text appears or the deadline passes.
    while (FileText(path).find(part) == std::string::npos) {
        if (std::chrono::steady_clock::now() > until) return false;
        ::usleep(20000);
    }
    return true;
}

// Each parameter names a built program and the function that makes its command-line arguments.
struct ProgramCase {
    const char* program;
    // Its arguments, given a folder for its files and the port to listen on.
    std::vector<std::string> (*args)(const testsupport::DownloadFolder& folder, std::uint16_t port);
};

class ServiceProgramTest : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(ServiceProgramTest, ReadyOnlyOnceListeningThenReloadingAndStopping) {
    const ProgramCase& c = GetParam();
    const std::string program = ProgramPath(c.program);
    // The program must already be built next to the tests. Otherwise the test stops here, naming
    // the target to build.
    ASSERT_TRUE(fs::exists(program)) << program << " missing: build the " << c.program << " target";
    testsupport::DownloadFolder folder;
    NotifySocket notify(folder.Path("notify"));
    ASSERT_TRUE(notify.Bound());
    const std::string log = folder.Path("stderr.log");
    // The log is created empty before stat so that its device and inode exist. JOURNAL_STREAM then
    // names this very file, so the program writes priority prefixes such as <6> into it.
    std::ofstream(log).close();
    struct stat st {};
    ASSERT_EQ(::stat(log.c_str(), &st), 0);

    const std::uint16_t port = testsupport::FreeLoopbackPort();
    std::vector<std::string> argv{program};
    for (std::string& arg : c.args(folder, port)) argv.push_back(std::move(arg));
    // Both variables are set before the child starts, so it inherits them with the rest of the
    // environment.
    testsupport::ScopedVariable socket("NOTIFY_SOCKET", notify.Path());
    testsupport::ScopedVariable journal(
        "JOURNAL_STREAM", std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino));
    testsupport::ChildProcess child(argv, log);

    // The first message must be READY=1, and its status line must carry the port the program was
    // told to use.
    const std::string ready = notify.Next();
    ASSERT_NE(ready.find("READY=1"), std::string::npos) << ready << FileText(log);
    EXPECT_NE(ready.find("STATUS=listening on 127.0.0.1:" + std::to_string(port)),
              std::string::npos)
        << ready;
    // Ready means connections are taken now, not soon.
    testsupport::RawClient client;
    // The connection is made right after READY with no retry, so a listener opened late makes this
    // fail.
    EXPECT_TRUE(client.Connect(port)) << "ready before the port accepts connections";
    EXPECT_TRUE(FileGains(log, "<6>info: listening on ")) << FileText(log);

    ::kill(child.Pid(), SIGHUP);
    // Datagrams arrive in the order they were sent, so the reload must report RELOADING=1 first
    // and then READY=1 again.
    EXPECT_NE(notify.Next().find("RELOADING=1"), std::string::npos);
    EXPECT_NE(notify.Next().find("READY=1"), std::string::npos);
    // Neither program is given a TLS certificate, so the reload has to log a warning and keep
    // running.
    EXPECT_TRUE(FileGains(log, "<4>warning: no TLS certificate to reload")) << FileText(log);
    EXPECT_TRUE(child.Running()) << "SIGHUP ended the program";

    ::kill(child.Pid(), SIGTERM);
    // SIGTERM must produce STOPPING=1 before Stop signals and reaps the whole process group.
    EXPECT_NE(notify.Next().find("STOPPING=1"), std::string::npos);
    child.Stop();
}

std::vector<std::string> DataServerArgs(const testsupport::DownloadFolder& folder,
                                        std::uint16_t port) {
    // The database path is inside the temporary folder, so the database goes away with the folder.
    return {"--no-echo", "--db", folder.Path("demo.sqlite"), "--port", std::to_string(port)};
}

// The gateway needs no files, so the folder argument is unused.
std::vector<std::string> GatewayArgs(const testsupport::DownloadFolder&, std::uint16_t port) {
    return {"--http-port", std::to_string(port)};
}

INSTANTIATE_TEST_SUITE_P(Programs, ServiceProgramTest,
                         ::testing::Values(ProgramCase{"rda-server", DataServerArgs},
                                           ProgramCase{"rda-gateway", GatewayArgs}),
                         [](const auto& info) {
                             // This sets the suffix of each test name, so the two runs show up as
                             // DataServer and Gateway.
                             return std::string(info.param.program) == "rda-server"
                                        ? std::string("DataServer")
                                        : std::string("Gateway");
                         });

}  // namespace
}  // namespace server
