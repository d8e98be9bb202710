// Program updates end to end: rda-server (the program) pushes version 2 of a small client
// program to version 1 of it, which shows the reception in the installer's update window
// (offscreen), ends, and is started again as version 2 by its restart script, with its
// arguments, from its folder. With an update key configured only a correctly signed update is
// installed, and only when its signed manifest names a version above the running program's; a
// refused update, and one that cannot be written, leave version 1 running and its folder as it
// was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "app/module_signing.h"
#include "dataclient/client_update.h"
#include "dataclient/restart_script.h"
#include "dataclient/signed_manifest.h"
#include "support/child_process.h"
#include "support/file_bytes.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The restart script waits up to a minute for the old program; the new one ends on its own within
// a minute too. Every wait here stays below that.
constexpr auto kProgramBound = 60s;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

using testsupport::Names;
using testsupport::WriteAll;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// Runs a shell command; its exit status.
int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    const auto until = Clock::now() + bound;
    while (!done()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// One line the window recorded: "window WHAT title=[..] status=[..] bar=POS/MAX visible|hidden
// [on-top]".
struct Painted {
    std::string what, title, status;
    long long position = 0, maximum = 0;
    bool visible = false, onTop = false;
};

std::optional<Painted> ParsePainted(const std::string& line) {
    const std::string prefix = "window ";
    const auto titleAt = line.find(" title=[");
    const auto statusAt = line.find("] status=[");
    const auto barAt = line.rfind("] bar=");
    if (line.rfind(prefix, 0) != 0 || titleAt == std::string::npos ||
        statusAt == std::string::npos || barAt == std::string::npos || statusAt > barAt) {
        return std::nullopt;
    }
    Painted p;
    p.what = line.substr(prefix.size(), titleAt - prefix.size());
    p.title = line.substr(titleAt + 8, statusAt - titleAt - 8);
    p.status = line.substr(statusAt + 10, barAt - statusAt - 10);
    char state[16] = {};
    if (std::sscanf(line.c_str() + barAt + 6, "%lld/%lld %15s", &p.position, &p.maximum, state) !=
        3) {
        return std::nullopt;
    }
    p.visible = std::string(state) == "visible";
    p.onTop = line.size() >= 7 && line.compare(line.size() - 7, 7, " on-top") == 0;
    return p;
}

class ScopedVariable {
  public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedVariable() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

class ClientUpdatePushTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.path().toStdString();
        // An unprivileged client must reach its folders (QTemporaryDir makes its own 0700).
        ::chmod(root_.c_str(), 0755);
        app_ = root_ + "/app";
        work_ = root_ + "/work";
        fs::create_directory(app_);
        fs::create_directory(work_);
        fs::create_directory(root_ + "/server");
        fs::create_directory(root_ + "/logs");
        ::chmod((root_ + "/logs").c_str(), 0777);
        log_ = root_ + "/logs/client.log";
        program_ = app_ + "/prog";
        version1_ = ReadAll(UPDATE_TEST_CLIENT_V1);
        version2_ = ReadAll(UPDATE_TEST_CLIENT_V2);
        ASSERT_FALSE(version1_.empty()) << UPDATE_TEST_CLIENT_V1;
        ASSERT_FALSE(version2_.empty()) << UPDATE_TEST_CLIENT_V2;
        ASSERT_NE(version1_, version2_);
        ResetProgram();
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }

    void TearDown() override {
        // Whatever a failed case left running ends now, and the processes the restart script
        // started, which came to this process when their parents ended, are reaped.
        for (long pid : LoggedPids()) {
            std::error_code error;
            if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == program_) {
                ::kill(static_cast<pid_t>(pid), SIGKILL);
            }
        }
        server_.reset();
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }

    // Version 1 in place, alone in its folder, and an empty log.
    void ResetProgram() {
        for (const std::string& name : Names(app_)) fs::remove(app_ + "/" + name);
        WriteAll(program_, version1_);
        ::chmod(program_.c_str(), 0755);
        WriteAll(log_, "");
        ::chmod(log_.c_str(), 0666);
    }

    void StartServer(const std::string& update, const std::optional<std::string>& signature,
                     const std::optional<std::string>& manifest = std::nullopt) {
        server_.reset();
        port_ = testsupport::FreeLoopbackPort();
        std::vector<std::string> argv = {RDA_SERVER_PROGRAM,
                                         "--port",
                                         std::to_string(port_),
                                         "--no-echo",
                                         "--db",
                                         root_ + "/server/demo.sqlite",
                                         "--client-update",
                                         update,
                                         "--client-update-version",
                                         "2"};
        if (signature) {
            argv.push_back("--client-update-signature");
            argv.push_back(*signature);
        }
        if (manifest) {
            argv.push_back("--client-update-manifest");
            argv.push_back(*manifest);
        }
        server_ = std::make_unique<testsupport::ChildProcess>(argv, root_ + "/server.log");
        ASSERT_TRUE(testsupport::WaitForListener(port_, 20000)) << ReadAll(root_ + "/server.log");
    }

    std::vector<std::string> ClientArguments() const {
        return {"--port", std::to_string(port_), "--log", log_, "--x", "a b"};
    }

    // Starts version 1 from the work folder, as `setpriv` user when given, and waits until it
    // has ended.
    void RunClient(const std::vector<std::string>& asUser = {}) {
        std::vector<std::string> argv = asUser;
        argv.insert(argv.end(), {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", work_, program_});
        for (const std::string& a : ClientArguments()) argv.push_back(a);
        testsupport::ChildProcess client(argv, root_ + "/client.out");
        // Reaped as soon as it ends: the restart script waits for its process id to go away,
        // which an unreaped child never does.
        ASSERT_TRUE(WaitFor([&] { return !client.Running(); }, kProgramBound))
            << SaidText() << ReadAll(root_ + "/client.out");
    }

    std::string Started(const std::string& version) const {
        std::string line = "start version " + version + " pid \\d+ args";
        for (const std::string& a : ClientArguments()) line += " \\[" + Escaped(a) + "\\]";
        return line + " in " + Escaped(work_);
    }

    // The log without the window's lines (one per piece of the update): what the program
    // itself said.
    std::vector<std::string> Said() const {
        std::vector<std::string> said;
        for (std::string& line : Lines(ReadAll(log_))) {
            if (line.rfind("window ", 0) != 0) said.push_back(std::move(line));
        }
        return said;
    }

    std::string SaidText() const {
        std::string text;
        for (const std::string& line : Said()) text += line + "\n";
        return text;
    }

    std::vector<long> LoggedPids() const {
        std::vector<long> pids;
        const std::regex pid("^start version \\d pid (\\d+) ");
        for (const std::string& line : Said()) {
            std::smatch m;
            if (std::regex_search(line, m, pid)) pids.push_back(std::stol(m[1]));
        }
        return pids;
    }

    // What the program said that matches pattern (whole line).
    std::vector<std::string> Matching(const std::string& pattern) const {
        std::vector<std::string> found;
        const std::regex re(pattern);
        for (const std::string& line : Said()) {
            if (std::regex_match(line, re)) found.push_back(line);
        }
        return found;
    }

    // Version 2 has replaced version 1, started with the same arguments from the same folder; the
    // folder then holds names.
    void ExpectRestartedAsVersion2(const std::vector<std::string>& names = {"prog", "prog.OLD"}) {
        ASSERT_TRUE(
            WaitFor([&] { return ReadAll(log_).find("\nend version 2: ") != std::string::npos; },
                    kProgramBound))
            << SaidText() << ReadAll(root_ + "/client.out");
        const std::vector<std::string> lines = Said();
        ASSERT_GE(lines.size(), 4u) << SaidText();
        EXPECT_TRUE(std::regex_match(lines.front(), std::regex(Started("1")))) << lines.front();
        EXPECT_EQ(Matching("end version 1: restarting for the update").size(), 1u) << SaidText();
        EXPECT_EQ(Matching(Started("2")).size(), 1u) << SaidText();
        EXPECT_EQ(Matching("end version 2: kept running").size(), 1u) << SaidText();
        EXPECT_TRUE(Matching("message: .*").empty()) << SaidText();
        EXPECT_TRUE(ReadAll(program_) == version2_) << "the program is not version 2";
        EXPECT_TRUE(ReadAll(program_ + ".OLD") == version1_) << "version 1 was not kept";
        EXPECT_EQ(Names(app_), names);
        struct stat st {};
        ASSERT_EQ(::stat(program_.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0755u);
    }

    // Version 1 showed the message and kept running; its folder is as it was (names).
    void ExpectKeptVersion1(const std::string& message,
                            const std::vector<std::string>& names = {"prog"}) {
        EXPECT_EQ(Matching("message: " + message).size(), 1u) << SaidText();
        EXPECT_EQ(Matching("end version 1: kept running").size(), 1u) << SaidText();
        EXPECT_TRUE(Matching("start version 2 .*").empty()) << SaidText();
        EXPECT_TRUE(ReadAll(program_) == version1_) << "the program changed";
        EXPECT_EQ(Names(app_), names);
    }

    std::string Escaped(const std::string& text) const {
        return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
    }

    QTemporaryDir dir_;
    std::string root_, app_, work_, log_, program_;
    std::string version1_, version2_;
    std::uint16_t port_ = 0;
    std::unique_ptr<testsupport::ChildProcess> server_;
};

TEST_F(ClientUpdatePushTest, TheUpdateShowsItsProgressAndTheProgramStartsAgainAsVersion2) {
    StartServer(UPDATE_TEST_CLIENT_V2, std::nullopt);
    RunClient();
    ExpectRestartedAsVersion2();

    // The window, as version 1 painted it: the notice, then the size, then the pieces.
    std::vector<Painted> painted;
    for (const std::string& line : Lines(ReadAll(log_))) {
        if (auto p = ParsePainted(line)) painted.push_back(*p);
    }
    ASSERT_GE(painted.size(), 3u) << SaidText();
    EXPECT_EQ(painted.front().what, "show");
    EXPECT_EQ(painted.front().title, "Program Update In Progress . . . ");
    EXPECT_EQ(painted.front().status, "The Server is preparing the update ...");
    EXPECT_TRUE(painted.front().visible);
    EXPECT_TRUE(painted.front().onTop);
    EXPECT_EQ(painted.back().what, "close");
    EXPECT_FALSE(painted.back().visible);
    // The announced size is the update's frame: the program, the message around it, the length.
    long long announced = -1;
    int pieces = 0;
    const std::string caption = "Update of prog in progress . . . ";
    for (const Painted& p : painted) {
        if (p.status == "Receiving update ...") {
            EXPECT_EQ(p.position, 0);
            announced = p.maximum;
            continue;
        }
        if (announced < 0 || p.what != "paint") continue;
        long long before = -1, total = -1;
        ASSERT_EQ(std::sscanf(p.status.c_str(), " Received %lld of %lld bytes", &before, &total), 2)
            << p.status;
        EXPECT_EQ(total, announced);
        EXPECT_LE(p.position, announced);
        EXPECT_EQ(p.title.rfind(caption, 0), 0u) << p.title;
        EXPECT_EQ(p.title.substr(p.title.size() - 5), " Secs") << p.title;
        ++pieces;
    }
    EXPECT_GT(announced, static_cast<long long>(version2_.size())) << SaidText();
    EXPECT_LT(announced, static_cast<long long>(version2_.size()) + 200);
    EXPECT_GT(pieces, 0) << "no piece of the update was shown";
}

// An update key pair made with the openssl commands the README gives, version 2 copied beside it
// as new-program with its signature (new-program.sig) and its manifest of version 2 signed by
// csiu-sign (new-program.manifest and new-program.manifest.sig), as the README gives too.
class SignedUpdatePushTest : public ClientUpdatePushTest {
  protected:
    void SetUp() override {
        ClientUpdatePushTest::SetUp();
        if (HasFatalFailure()) return;
        keys_ = root_ + "/keys";
        fs::create_directory(keys_);
        ::chmod(keys_.c_str(), 0755);
        update_ = keys_ + "/new-program";
        WriteAll(update_, version2_);
        const std::string q = rda::ShellQuote(keys_);
        ASSERT_EQ(Shell("cd " + q + " && openssl genpkey -algorithm ed25519 -out update-key.pem" +
                        " && openssl pkey -in update-key.pem -pubout -out update-key.pub.pem" +
                        " && openssl pkeyutl -sign -rawin -inkey update-key.pem -in new-program" +
                        " -out new-program.sig" + " && " + rda::ShellQuote(CsiuSign()) +
                        " sign --key update-key.pem --version 2 new-program >/dev/null"),
                  0);
        ASSERT_EQ(ReadAll(update_ + ".sig").size(), 64u);
        ASSERT_TRUE(fs::exists(update_ + ".manifest.sig"));
        seed_ = installer::ParseEd25519PrivateKey(ReadAll(keys_ + "/update-key.pem"));
        otherSeed_ = installer::RandomSeed();
    }

    static std::string CsiuSign() {
        return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "src" /
                "csiu-sign")
            .string();
    }

    // Writes keys/NAME and its signature NAME.sig: the manifest of bytes at version, signed now
    // (an hour ago when expired, expiring a second ago) with the update key or another one.
    std::string WriteManifest(const std::string& name, const std::string& bytes,
                              std::int64_t version, bool expired = false, bool otherKey = false) {
        const std::int64_t now = rda::UtcSecondsNow();
        const installer::ModuleManifest manifest =
            installer::ManifestOf("new-program", bytes, version, expired ? now - 3600 : now,
                                  expired ? now - 1 : now + 86400);
        const std::string text = installer::WriteModuleManifest(manifest);
        const std::string path = keys_ + "/" + name;
        WriteAll(path, text);
        WriteAll(path + ".sig", installer::SignEd25519(otherKey ? otherSeed_ : seed_, text));
        return path;
    }

    std::string keys_, update_;
    installer::Ed25519Seed seed_{}, otherSeed_{};
};

TEST_F(SignedUpdatePushTest, WithAKeyOnlyAnUpdateWithItsOwnSignatureIsInstalled) {
    std::string flipped = ReadAll(update_ + ".sig");
    flipped[20] ^= 0x01;
    WriteAll(keys_ + "/flipped.sig", flipped);
    const std::string truncated = version2_.substr(0, version2_.size() / 2);
    WriteAll(keys_ + "/truncated.bin", truncated);
    // Each update carries its own signed manifest: what is refused here is the signature.
    const std::string truncatedManifest = WriteManifest("truncated.manifest", truncated, 2);
    ScopedVariable key("CSIU_UPDATE_KEY", keys_ + "/update-key.pub.pem");

    struct Case {
        const char* what;
        std::string update;
        std::optional<std::string> signature;
        std::string manifest;
        const char* refusal;  // nullptr: installed
    } cases[] = {
        {"a signature of other bytes", update_, keys_ + "/flipped.sig", update_ + ".manifest",
         rda::kUpdateBadSignature},
        {"no signature", update_, std::nullopt, update_ + ".manifest", rda::kUpdateNotSigned},
        {"a truncated update", keys_ + "/truncated.bin", update_ + ".sig", truncatedManifest,
         rda::kUpdateBadSignature},
        {"its own signature", update_, update_ + ".sig", update_ + ".manifest", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetProgram();
        StartServer(c.update, c.signature, c.manifest);
        RunClient();
        if (c.refusal) {
            ExpectKeptVersion1(Escaped(c.refusal));
        } else {
            ExpectRestartedAsVersion2({"prog", "prog.OLD", "prog.manifest"});
            EXPECT_EQ(ReadAll(program_ + ".manifest"), ReadAll(update_ + ".manifest"));
        }
    }
}

TEST_F(SignedUpdatePushTest, WithAKeyOnlyASignedVersionAboveTheRunningOneIsInstalled) {
    ScopedVariable key("CSIU_UPDATE_KEY", keys_ + "/update-key.pub.pem");
    const std::string refused = Escaped(rda::kUpdateRefused);
    struct Case {
        const char* what;
        std::optional<std::int64_t> running;  // the kept manifest's version; nullopt: none
        std::optional<std::string> manifest;  // nullopt: the server sends none
        std::string refusal;                  // a pattern; empty: installed
    } cases[] = {
        {"higher", 1, WriteManifest("v3", version2_, 3), ""},
        {"the first signed version", std::nullopt, update_ + ".manifest", ""},
        {"equal", 2, update_ + ".manifest",
         refused + "it brings version 2, which is not above the running program's version 2\\."},
        {"lower", 5, WriteManifest("v4", version2_, 4),
         refused + "it brings version 4, which is not above the running program's version 5\\."},
        {"signed by another key", 1, WriteManifest("other-key", version2_, 3, false, true),
         Escaped(rda::kUpdateBadManifestSignature)},
        {"expired", 1, WriteManifest("expired", version2_, 3, true),
         refused + "its manifest expired at .+"},
        {"no manifest", 1, std::nullopt, Escaped(rda::kUpdateNoManifest)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetProgram();
        std::vector<std::string> names = {"prog"};
        std::string running;
        if (c.running) {
            running = ReadAll(WriteManifest("running", version1_, *c.running));
            WriteAll(program_ + ".manifest", running);
            names.push_back("prog.manifest");
        }
        StartServer(update_, update_ + ".sig", c.manifest);
        RunClient();
        if (c.refusal.empty()) {
            ExpectRestartedAsVersion2({"prog", "prog.OLD", "prog.manifest"});
            EXPECT_EQ(ReadAll(program_ + ".manifest"), ReadAll(*c.manifest));
        } else {
            ExpectKeptVersion1(c.refusal, names);
            if (c.running) {
                EXPECT_EQ(ReadAll(program_ + ".manifest"), running);
            }
        }
    }
}

TEST_F(SignedUpdatePushTest, WithoutAKeyTheManifestIsNotLookedAt) {
    ScopedVariable key("CSIU_UPDATE_KEY", std::nullopt);
    WriteAll(program_ + ".manifest", ReadAll(WriteManifest("running", version1_, 5)));
    StartServer(update_, std::nullopt, WriteManifest("lower", version2_, 4, true, true));
    RunClient();
    // Installed as before; the kept manifest is not touched.
    ExpectRestartedAsVersion2({"prog", "prog.OLD", "prog.manifest"});
    EXPECT_EQ(ReadAll(program_ + ".manifest"), ReadAll(keys_ + "/running"));
}

TEST_F(SignedUpdatePushTest, TheServerRefusesToStartWithAManifestThatDoesNotDescribeTheUpdate) {
    WriteAll(keys_ + "/big.manifest", std::string(installer::kMaxManifestBytes + 1, 'x'));
    WriteAll(keys_ + "/not-a.manifest", "csiu-module-manifest 1\nfile: new-program\n");
    WriteAll(keys_ + "/not-a.manifest.sig", std::string(64, 's'));
    const std::string other = WriteManifest("other.manifest", version1_, 3);
    const std::string longer = WriteManifest("longer.manifest", version2_ + "x", 3);
    const std::string unsigned_ = keys_ + "/unsigned.manifest";
    WriteAll(unsigned_, ReadAll(update_ + ".manifest"));
    struct Case {
        const char* what;
        std::string manifest;
        std::string said;
    } cases[] = {
        {"missing", keys_ + "/missing.manifest",
         "Cannot read the client update manifest " + keys_ + "/missing.manifest"},
        {"too large", keys_ + "/big.manifest",
         "The client update manifest " + keys_ + "/big.manifest is larger than 4096 bytes"},
        {"not a manifest", keys_ + "/not-a.manifest",
         "The client update manifest " + keys_ + "/not-a.manifest is not a manifest: "},
        {"another program's", other,
         "The client update manifest " + other + " says SHA-256 " +
             installer::DigestText(installer::Sha256Of(version1_)) + "; the update's is " +
             installer::DigestText(installer::Sha256Of(version2_))},
        {"another length", longer,
         "The client update manifest " + longer + " says " + std::to_string(version2_.size() + 1) +
             " bytes; the update has " + std::to_string(version2_.size())},
        {"no signature beside it", unsigned_,
         "Cannot read the client update manifest signature " + unsigned_ + ".sig"},
    };
    const std::string out = root_ + "/refused.out";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string command =
            "timeout 20 " + rda::ShellQuote(RDA_SERVER_PROGRAM) + " --port " +
            std::to_string(testsupport::FreeLoopbackPort()) + " --no-echo --db " +
            rda::ShellQuote(root_ + "/server/demo.sqlite") + " --client-update " +
            rda::ShellQuote(update_) + " --client-update-version 2 --client-update-manifest " +
            rda::ShellQuote(c.manifest) + " >" + rda::ShellQuote(out) + " 2>&1";
        const int status = Shell(command);
        EXPECT_NE(status, 0);
        EXPECT_NE(status, 124) << "still running after 20 s";
        EXPECT_NE(ReadAll(out).find(c.said), std::string::npos) << ReadAll(out);
    }
}

TEST_F(ClientUpdatePushTest, AFolderThatCannotBeWrittenLeavesTheProgramRunningUnchanged) {
    // Root writes anywhere, whatever the modes say: then the client runs as nobody in a folder
    // that stays root's; otherwise the folder is made read-only.
    std::vector<std::string> asUser;
    if (::geteuid() == 0) {
        asUser = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        ::chmod(app_.c_str(), 0755);
    } else {
        ::chmod(app_.c_str(), 0555);
    }
    // The write must really be refused, or this test would show nothing.
    std::string probe;
    for (const std::string& a : asUser) probe += rda::ShellQuote(a) + " ";
    ASSERT_NE(Shell(probe + "/bin/sh -c " +
                    rda::ShellQuote("touch " + rda::ShellQuote(app_) + "/probe 2>/dev/null")),
              0);
    ASSERT_FALSE(fs::exists(app_ + "/probe"));

    StartServer(UPDATE_TEST_CLIENT_V2, std::nullopt);
    RunClient(asUser);
    ExpectKeptVersion1(Escaped("Cannot create file \"" + app_ + "/TempFile.exe\". ") + ".+");
    EXPECT_NE(ReadAll(log_).find("Permission denied"), std::string::npos) << SaidText();
    ::chmod(app_.c_str(), 0755);
}

}  // namespace
