// Program updates pushed by the server: the restart script, signatures, signed versions (no
// rollback), what is written and what is refused, and the progress the update window shows.
#include "dataclient/client_update.h"

#include <gtest/gtest.h>
#include <nettle/eddsa.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "dataclient/client_update_window.h"
#include "dataclient/signed_manifest.h"
#include "support/file_bytes.h"

namespace {

namespace fs = std::filesystem;
using namespace rda;

using testsupport::Names;
using testsupport::ReadAll;
using testsupport::WriteAll;

// Runs a shell command and returns its standard output; fails the test on a non-zero exit.
std::string RunShell(const std::string& command) {
    // If popen fails, this returns an empty string without checking an exit status.
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, n);
    }
    // pclose returns the command's exit status, so any non-zero exit fails the test with the
    // command shown.
    EXPECT_EQ(::pclose(pipe), 0) << command;
    return output;
}

TEST(RestartScriptTest, LinesForAProgramStartedWithAnArgument) {
    // Program path, arguments, working folder and the pid to wait for. The restart call passes the
    // arguments after the first entry only, so here it gets just '--x'.
    RestartTarget target{"/app/prog", {"/app/prog", "--x"}, "/work", 4242};
    // The script polls the pid every 0.1 s and gives up after 600 rounds, about 60 s, removing its
    // own files. A failed second mv restores prog from prog.OLD, so the program is never left
    // missing.
    EXPECT_EQ(
        DirectRestartLines(target, "/app/TempFile.exe", "/app/ReStart.sh"),
        (std::vector<std::string>{
            "i=0",
            "while kill -0 4242 2>/dev/null; do",
            "  i=$((i+1))",
            "  if [ $i -gt 600 ]; then rm -f '/app/TempFile.exe' '/app/ReStart.sh'; exit 1; fi",
            "  sleep 0.1",
            "done",
            "rm -f '/app/prog.OLD'",
            "if mv -f '/app/prog' '/app/prog.OLD'; then",
            "  mv -f '/app/TempFile.exe' '/app/prog' || mv -f '/app/prog.OLD' '/app/prog'",
            "fi",
            "cd '/work' && '/app/prog' '--x' &",
            "rm -f '/app/ReStart.sh'",
        }));
    // Nine lines. The checks cover the last three: the patcher call with -p and -f, the restart in
    // the working folder, and the script removing itself.
    const auto patch = PatchRestartLines(target, "/app/patcher.exe", "prog.pat", "/app/ReStart.sh");
    ASSERT_EQ(patch.size(), 9u);
    EXPECT_EQ(patch[6], "'/app/patcher.exe' '-pprog.pat' '-f/app/prog'");
    EXPECT_EQ(patch[7], "cd '/work' && '/app/prog' '--x' &");
    EXPECT_EQ(patch[8], "rm -f '/app/ReStart.sh'");
    // A shebang line goes first and the lines are joined with newlines, with no newline after the
    // last one.
    EXPECT_EQ(RestartScriptText({"a", "b"}), "#!/bin/sh\na\nb");
}

TEST(RestartScriptTest, QuotingKeepsEveryArgumentOneWordForTheShell) {
    // Each argument would break unquoted words: a quote, an expansion, a space, command
    // substitution, an empty word, a backslash and command separators. printf must print each one
    // back inside its own brackets, and the empty one as [].
    const std::vector<std::string> arguments = {"it's", "$HOME", "a b", "`id`", "", "\\n;|&"};
    std::string command = "printf '[%s]\\n'";
    for (const auto& a : arguments) command += " " + ShellQuote(a);
    std::string expected;
    for (const auto& a : arguments) expected += "[" + a + "]\n";
    EXPECT_EQ(RunShell(command), expected);
}

// A folder with a stand-in program: a shell script that records its version, arguments and
// working folder when it starts.
class UpdateFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        // The space in the folder's name makes every path in the restart script depend on its
        // quoting.
        folder_ = dir_.path().toStdString() + "/app folder";
        work_ = dir_.path().toStdString() + "/work";
        fs::create_directory(folder_);
        fs::create_directory(work_);
        program_ = folder_ + "/prog";
        WriteAll(program_, ProgramText("1"));
        ::chmod(program_.c_str(), 0750);
    }

    std::string ProgramText(const std::string& version) const {
        return "#!/bin/sh\necho \"version " + version + " $* in $(pwd)\" > " +
               ShellQuote(dir_.path().toStdString() + "/started") + "\n";
    }

    // The first argument is the program's own name. The others include "a b" to check that it
    // arrives as one argument.
    RestartTarget Target(long pid) const { return {program_, {"prog", "--x", "a b"}, work_, pid}; }

    QTemporaryDir dir_;
    std::string folder_;
    std::string work_;
    std::string program_;
};

TEST_F(UpdateFolder, DirectUpdateSwapsTheProgramOnceItEndedAndStartsItAgain) {
    // The "running program" is a child that the test ends itself, so the script's wait is seen.
    const pid_t running = ::fork();
    if (running == 0) {
        ::usleep(300 * 1000);
        ::_exit(0);
    }
    const PreparedRestart prepared =
        PrepareClientUpdate({ProgramText("2"), {}}, {}, Target(running));
    EXPECT_TRUE(prepared.start);
    EXPECT_EQ(prepared.scriptPath, folder_ + "/ReStart.sh");
    EXPECT_EQ(Names(folder_), (std::vector<std::string>{"ReStart.sh", "TempFile.exe", "prog"}));
    struct stat st {};
    ASSERT_EQ(::stat((folder_ + "/TempFile.exe").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);

    StartRestartScript(prepared.scriptPath);
    // The child is still alive here, so the script must not have swapped the program yet.
    EXPECT_EQ(ReadAll(program_), ProgramText("1")) << "swapped before the program ended";
    ::waitpid(running, nullptr, 0);
    const std::string started = dir_.path().toStdString() + "/started";
    // Polls for up to 100 rounds of 50 ms, about 5 s, until the new program has started and the
    // script has deleted itself.
    for (int i = 0; i < 100 && (!fs::exists(started) || fs::exists(prepared.scriptPath)); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The started program printed its arguments through $*, which joins them with spaces; its
    // working folder is work_, not the folder the program lives in.
    EXPECT_EQ(ReadAll(started), "version 2 --x a b in " + work_ + "\n");
    EXPECT_EQ(ReadAll(program_), ProgramText("2"));
    EXPECT_EQ(ReadAll(program_ + ".OLD"), ProgramText("1"));
    EXPECT_EQ(Names(folder_), (std::vector<std::string>{"prog", "prog.OLD"}));
}

class SignedUpdates : public UpdateFolder {
  protected:
    void SetUp() override {
        UpdateFolder::SetUp();
        // Two fixed, different secrets: signatures made with otherSecret_ must fail against key_.
        for (std::size_t i = 0; i < sizeof secret_; ++i) {
            secret_[i] = static_cast<std::uint8_t>(i * 13);
            otherSecret_[i] = static_cast<std::uint8_t>(i * 7 + 1);
        }
        ed25519_sha512_public_key(key_.data(), secret_);
        signature_ = Sign(data_);
        manifest_ = ManifestText(data_, 2);
        manifestSignature_ = Sign(manifest_);
    }

    // The public key is derived from the chosen secret on each call, because ed25519_sha512_sign
    // needs both.
    std::string Sign(const std::string& message, bool otherKey = false) const {
        const std::uint8_t* secret = otherKey ? otherSecret_ : secret_;
        std::uint8_t publicKey[ED25519_KEY_SIZE];
        ed25519_sha512_public_key(publicKey, secret);
        std::string signature(ED25519_SIGNATURE_SIZE, '\0');
        ed25519_sha512_sign(publicKey, secret, message.size(),
                            reinterpret_cast<const std::uint8_t*>(message.data()),
                            reinterpret_cast<std::uint8_t*>(signature.data()));
        return signature;
    }

    // The manifest of bytes at version, signed an hour before kNow, for a day unless told.
    std::string ManifestText(const std::string& bytes, std::int64_t version,
                             std::int64_t expiresAt = kNow + 86400) const {
        // The manifest ties the program's name, length and SHA-256 to a version and a validity
        // window, so a change to any of them changes the signed text.
        installer::ModuleManifest manifest;
        manifest.file = "prog";
        manifest.length = static_cast<std::int64_t>(bytes.size());
        manifest.sha256 = installer::Sha256Of(bytes);
        manifest.version = version;
        manifest.signedAt = kNow - 3600;
        manifest.expiresAt = expiresAt;
        return installer::WriteModuleManifest(manifest);
    }

    // A key turns on the signature and manifest checks; the fixed now keeps the expiry checks the
    // same on every run.
    ClientUpdateSettings KeySettings() const {
        ClientUpdateSettings settings;
        settings.publicKey = key_;
        settings.now = kNow;
        return settings;
    }

    // A fixed clock value; every signedAt and expiresAt below is derived from it.
    static constexpr std::int64_t kNow = 1800000000;  // 2027-01-15T08:00:00Z
    std::string data_ = "#!/bin/sh\necho version 2\n";
    std::uint8_t secret_[ED25519_KEY_SIZE]{};
    std::uint8_t otherSecret_[ED25519_KEY_SIZE]{};
    Ed25519PublicKey key_{};
    std::string signature_;
    std::string manifest_;
    std::string manifestSignature_;
};

TEST_F(SignedUpdates, OnlyAnUpdateWithItsOwnSignatureIsWritten) {
    const ClientUpdateSettings settings = KeySettings();
    std::string flipped = signature_;
    // Flipping the lowest bit of byte 10 is enough to break the signature.
    flipped[10] ^= 1;
    // Every case carries the update's own signed manifest: what is refused here is the signature.
    const auto update = [&](std::string data, std::optional<std::string> signature) {
        return ClientUpdate{std::move(data), std::move(signature), manifest_, manifestSignature_};
    };
    struct Case {
        const char* what;
        ClientUpdate update;
        const char* refusal;  // nullptr: installed
    } cases[] = {
        {"no signature", update(data_, std::nullopt), kUpdateNotSigned},
        {"empty signature", update(data_, std::string()), kUpdateNotSigned},
        {"another signature", update(data_, flipped), kUpdateBadSignature},
        {"truncated update", update(data_.substr(0, data_.size() - 1), signature_),
         kUpdateBadSignature},
        {"truncated signature", update(data_, signature_.substr(0, 63)), kUpdateBadSignature},
        {"empty update", update(std::string(), signature_), kNoUpdateReceived},
        {"good", update(data_, signature_), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            // Pid 1 is only written into the script; PrepareClientUpdate prepares the update and
            // does not start the script.
            PrepareClientUpdate(c.update, settings, Target(1));
            EXPECT_EQ(c.refusal, nullptr);
            EXPECT_EQ(ReadAll(folder_ + "/TempFile.exe"), data_);
        } catch (const EClientUpdateRefused& e) {
            ASSERT_NE(c.refusal, nullptr) << e.Message();
            EXPECT_EQ(e.Message(), c.refusal);
            // A refusal leaves the folder as it was, with no TempFile.exe or script.
            EXPECT_EQ(Names(folder_), std::vector<std::string>{"prog"});
        }
        EXPECT_EQ(ReadAll(program_), ProgramText("1"));
    }
    // Without a key the signature is not looked at.
    EXPECT_NO_THROW(PrepareClientUpdate({data_, flipped}, {}, Target(1)));
}

TEST_F(SignedUpdates, WithAKeyOnlyASignedVersionAboveTheRunningOneIsInstalled) {
    const std::string kept = folder_ + "/prog.manifest";
    // Same length, different content, so only the SHA-256 in that manifest differs from data_.
    const std::string otherBytes = std::string(data_.size(), 'x');
    const std::string otherProgram = ManifestText(otherBytes, 6);
    // expiresAt equal to now already counts as expired.
    const std::string expired = ManifestText(data_, 6, kNow);
    std::string changed = ManifestText(data_, 6);
    // The text is edited after signing; "version: 6" is 10 characters and is replaced by "version:
    // 9", so the signature over the version 6 text no longer matches.
    changed.replace(changed.find("version: 6"), 10, "version: 9");
    struct Case {
        const char* what;
        std::optional<std::string> running;  // the kept manifest; nullopt: none
        std::optional<std::string> manifest;
        std::optional<std::string> manifestSignature;
        std::string refusal;  // empty: installed; otherwise the message or its start
    } cases[] = {
        {"higher", ManifestText("v1", 5), ManifestText(data_, 6), Sign(ManifestText(data_, 6)), ""},
        {"first signed version", std::nullopt, ManifestText(data_, 0), Sign(ManifestText(data_, 0)),
         ""},
        {"equal", ManifestText("v1", 5), ManifestText(data_, 5), Sign(ManifestText(data_, 5)),
         std::string(kUpdateRefused) +
             "it brings version 5, which is not above the running program's version 5."},
        {"lower", ManifestText("v1", 5), ManifestText(data_, 4), Sign(ManifestText(data_, 4)),
         std::string(kUpdateRefused) +
             "it brings version 4, which is not above the running program's version 5."},
        {"another program's manifest", ManifestText("v1", 5), otherProgram, Sign(otherProgram),
         kUpdateManifestOfOtherBytes},
        {"signed by another key", ManifestText("v1", 5), ManifestText(data_, 6),
         Sign(ManifestText(data_, 6), true), kUpdateBadManifestSignature},
        {"changed after signing", ManifestText("v1", 5), changed, Sign(ManifestText(data_, 6)),
         kUpdateBadManifestSignature},
        {"manifest without its signature", ManifestText("v1", 5), ManifestText(data_, 6),
         std::nullopt, kUpdateBadManifestSignature},
        {"expired", ManifestText("v1", 5), expired, Sign(expired),
         std::string(kUpdateRefused) + "its manifest expired at " + installer::UtcTimeText(kNow) +
             "."},
        {"no manifest", ManifestText("v1", 5), std::nullopt, std::nullopt, kUpdateNoManifest},
        {"empty manifest", ManifestText("v1", 5), std::string(), Sign(""), kUpdateNoManifest},
        {"kept manifest unusable", std::string("csiu-module-manifest 1\nversion: 5\n"),
         ManifestText(data_, 6), Sign(ManifestText(data_, 6)),
         std::string(kUpdateRefused) + "the running program's manifest " + kept + " is not usable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a folder holding only prog.
        for (const std::string& name : Names(folder_)) {
            if (name != "prog") fs::remove(folder_ + "/" + name);
        }
        if (c.running) WriteAll(kept, *c.running);
        std::vector<std::string> before = Names(folder_);
        const ClientUpdate update{data_, signature_, c.manifest, c.manifestSignature};
        try {
            PrepareClientUpdate(update, KeySettings(), Target(1));
            EXPECT_EQ(c.refusal, "");
            EXPECT_EQ(ReadAll(folder_ + "/TempFile.exe"), data_);
            // The update's manifest is now the running program's.
            EXPECT_EQ(ReadAll(kept), *c.manifest);
            EXPECT_EQ(Names(folder_), (std::vector<std::string>{"ReStart.sh", "TempFile.exe",
                                                                "prog", "prog.manifest"}));
        } catch (const EClientUpdateRefused& e) {
            ASSERT_NE(c.refusal, "") << e.Message();
            // Only the start of the message is compared, because some refusals add more text after
            // the part given in the case.
            EXPECT_EQ(e.Message().substr(0, c.refusal.size()), c.refusal);
            // A refused update writes nothing, and the running program's kept manifest is left as
            // it was.
            EXPECT_EQ(Names(folder_), before);
            if (c.running) {
                EXPECT_EQ(ReadAll(kept), *c.running);
            }
        }
        EXPECT_EQ(ReadAll(program_), ProgramText("1"));
    }
}

TEST_F(SignedUpdates, WithoutAKeyManifestsAreNotLookedAtAndNoneIsKept) {
    const std::string kept = folder_ + "/prog.manifest";
    WriteAll(kept, ManifestText("v1", 5));
    const std::string lower = ManifestText(data_, 4);
    ClientUpdateSettings settings;
    settings.now = kNow;
    // The update carries no data signature and a lower version signed with the other key. Without
    // a key, none of that stops it.
    const ClientUpdate update{data_, std::nullopt, lower, Sign(lower, true)};
    EXPECT_NO_THROW(PrepareClientUpdate(update, settings, Target(1)));
    EXPECT_EQ(ReadAll(folder_ + "/TempFile.exe"), data_);
    // The kept manifest is not replaced when no key is set.
    EXPECT_EQ(ReadAll(kept), ManifestText("v1", 5));
}

TEST_F(SignedUpdates, APatchIsCheckedAgainstItsManifestToo) {
    const std::string patch = dir_.path().toStdString() + "/prog.pat";
    const std::string patchBytes = "patch bytes";
    WriteAll(folder_ + "/patcher.exe", "#!/bin/sh\n");
    WriteAll(folder_ + "/prog.manifest", ManifestText("v1", 5));
    ClientUpdateSettings settings = KeySettings();
    settings.patchFile = patch;
    // Version 5 equals the kept version 5, so it is refused and no patch file is written.
    const std::string lower = ManifestText(patchBytes, 5);
    EXPECT_THROW(PrepareClientUpdate({patchBytes, Sign(patchBytes), lower, Sign(lower)}, settings,
                                     Target(1)),
                 EClientUpdateRefused);
    EXPECT_FALSE(fs::exists(patch));
    const std::string higher = ManifestText(patchBytes, 6);
    // Version 6 passes; the patch is saved and its manifest replaces the kept one.
    PrepareClientUpdate({patchBytes, Sign(patchBytes), higher, Sign(higher)}, settings, Target(1));
    EXPECT_EQ(ReadAll(patch), patchBytes);
    EXPECT_EQ(ReadAll(folder_ + "/prog.manifest"), higher);
}

TEST_F(SignedUpdates, KeysAndSignaturesMadeWithTheOpensslCommandLineAreAccepted) {
    const std::string d = ShellQuote(dir_.path().toStdString());
    // openssl makes an Ed25519 key, writes its public half as PEM and signs the raw bytes of
    // update.bin.
    RunShell("cd " + d + " && openssl genpkey -algorithm ed25519 -out key.pem 2>/dev/null" +
             " && openssl pkey -in key.pem -pubout -out pub.pem" +
             " && printf 'new program' > update.bin" +
             " && openssl pkeyutl -sign -rawin -inkey key.pem -in update.bin -out update.sig");
    const std::string base = dir_.path().toStdString();
    const Ed25519PublicKey key = ParseEd25519PublicKey(ReadAll(base + "/pub.pem"));
    EXPECT_TRUE(VerifyEd25519(key, "new program", ReadAll(base + "/update.sig")));
    // One extra character in the message makes the same signature fail.
    EXPECT_FALSE(VerifyEd25519(key, "new programs", ReadAll(base + "/update.sig")));
    // The hex form of the same key.
    const std::string hex = RunShell("openssl pkey -pubin -in " + d +
                                     "/pub.pem -outform DER | tail -c 32 | od -An -tx1 -v"
                                     " | tr -d ' \\n'");
    EXPECT_EQ(ParseEd25519PublicKey(hex), key);
}

TEST(UpdateKeyTest, TextsThatAreNotAnEd25519PublicKeyAreRefused) {
    // Each text fails in its form: it is empty, it is hex that is too short or not hex, or it is
    // PEM that is damaged or missing its end line.
    const char* bad[] = {
        "",
        "00112233",
        "zz00112233445566778899aabbccddeeff00112233445566778899aabbccddee",
        "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEA\n-----END PUBLIC KEY-----\n",
        // An X25519 key: the same length, another algorithm.
        "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VuAyEAhSDwCYkwp1R0i33ctD73Wg2/Og0mOBr066SpjqqbTmo=\n"
        "-----END PUBLIC KEY-----\n",
        "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEA!!!!\n-----END PUBLIC KEY-----\n",
        "-----BEGIN PUBLIC "
        "KEY-----\nMCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=\n",
    };
    for (const char* text : bad) {
        EXPECT_THROW(ParseEd25519PublicKey(text), EUpdateKeyError) << text;
    }
    EXPECT_NO_THROW(ParseEd25519PublicKey(
        "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=\n"
        "-----END PUBLIC KEY-----\n"));
}

TEST_F(UpdateFolder, PatchUpdateNeedsThePatchProgramAndMayBeTakenOverByTheEvent) {
    const std::string patch = dir_.path().toStdString() + "/prog.pat";
    ClientUpdateSettings settings;
    settings.patchFile = patch;
    try {
        // No patcher.exe exists yet, so the patch is refused before anything is written.
        PrepareClientUpdate({"patch bytes", {}}, settings, Target(1));
        ADD_FAILURE() << "no patch program, yet accepted";
    } catch (const EClientUpdateRefused& e) {
        EXPECT_STREQ(e.what(), kPatcherNotFound);
    }
    EXPECT_FALSE(fs::exists(patch));

    WriteAll(folder_ + "/patcher.exe", "#!/bin/sh\n");
    std::vector<std::string> seen;
    // The event sets handled, so prepared.start is false. The script is still written and holds
    // exactly the lines the event saw.
    const PreparedRestart prepared =
        PrepareClientUpdate({"patch bytes", {}}, settings, Target(1),
                            [&](std::vector<std::string>& lines, bool& handled) {
                                seen = lines;
                                handled = true;
                            });
    EXPECT_FALSE(prepared.start);
    EXPECT_EQ(ReadAll(patch), "patch bytes");
    EXPECT_EQ(seen,
              PatchRestartLines(Target(1), folder_ + "/patcher.exe", patch, prepared.scriptPath));
    EXPECT_EQ(ReadAll(prepared.scriptPath), RestartScriptText(seen));
    EXPECT_EQ(ReadAll(program_), ProgramText("1"));
}

// Records what the update window was told, one line per call.
class RecordingWindow : public IClientUpdateWindow {
  public:
    explicit RecordingWindow(std::vector<std::string>& log) : log_(log) {}
    void ShowWindow() override { log_.push_back("show"); }
    void SetCaption(const std::string& text) override { log_.push_back("caption " + text); }
    void SetStatus(const std::string& text) override { log_.push_back("status " + text); }
    void SetProgressMaximum(std::int64_t m) override { log_.push_back("max " + std::to_string(m)); }
    void SetProgressPosition(std::int64_t p) override {
        log_.push_back("pos " + std::to_string(p));
    }
    // Unlike the log in the replies test, this one records repaints, because the check below
    // compares the whole call sequence.
    void Repaint() override { log_.push_back("repaint"); }
    void CloseWindow() override { log_.push_back("close"); }

  private:
    std::vector<std::string>& log_;
};

TEST(ClientUpdateProgressTest, WindowShowsSizeThenEachPieceWithTheTimeSinceItOpened) {
    std::vector<std::string> log;
    // A fake clock that the test advances by hand, so the elapsed times in the captions are exact.
    auto now = std::chrono::steady_clock::time_point{};
    {
        // The block ends the progress object's life, and that is what closes the window and logs
        // close.
        ClientUpdateProgress progress(std::make_unique<RecordingWindow>(log), "prog",
                                      [&] { return now; });
        // 3000000000 does not fit in a 32-bit int, so this checks that sizes are carried as 64-bit
        // values.
        progress.Expect(3000000000LL);
        now += std::chrono::seconds(42);
        progress.Received(1000);
        // The clock moves 42 + 61 = 103 s in total, which the caption shows as 1 Min 43 Secs.
        now += std::chrono::seconds(61);
        progress.Received(3000000000LL);
    }
    // After each piece the status names the count from the call before, while the position shows
    // the new count; for example, the status says 0 and then the position moves to 1000.
    EXPECT_EQ(log, (std::vector<std::string>{
                       "show",
                       "max 3000000000",
                       "pos 0",
                       "status Receiving update ...",
                       "repaint",
                       "caption Update of prog in progress . . . 42 Secs",
                       "status  Received 0 of 3000000000 bytes",
                       "pos 1000",
                       "repaint",
                       "caption Update of prog in progress . . . 1 Min 43 Secs",
                       "status  Received 1000 of 3000000000 bytes",
                       "pos 3000000000",
                       "repaint",
                       "close",
                   }));
}

}  // namespace
