// Program updates as the client socket receives them from a scripted server: the progress window
// while the update arrives, the patch update taken over by OnAutoClientUpgrade, refused
// signatures, the patch program of server information 15, and an update cut off by a lost
// connection. The direct replacement, which ends the program, is run end to end in
// tests/app/client_update_push_test.cpp.
#include <gtest/gtest.h>
#include <nettle/eddsa.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "dataclient/client_socket.h"
#include "dataclient/client_update.h"
#include "dataclient/client_update_window.h"
#include "dataclient/param_list.h"
#include "platform/app_services.h"
#include "platform/process_env.h"
#include "platform/user_messages.h"
#include "support/file_bytes.h"
#include "support/frame_peer.h"
#include "support/pump_events.h"
#include "support/qt_app.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// Bound, in milliseconds, that each scripted peer hands to ReadMessage while it waits for the
// client's opening request.
constexpr int kPeerWaitMs = 3000;

using testsupport::Names;
using testsupport::ReadAll;
using testsupport::WriteAll;

// Records what the update window was told, one line per call.
class RecordingWindow : public rda::IClientUpdateWindow {
  public:
    // The log is held by reference, so the vector must outlive every window the factory makes; the
    // fixture's windowLog does, and TearDown clears the factory.
    explicit RecordingWindow(std::vector<std::string>& log) : log_(log) {}
    void ShowWindow() override { log_.push_back("show"); }
    void SetCaption(const std::string& text) override { log_.push_back("caption " + text); }
    void SetStatus(const std::string& text) override { log_.push_back("status " + text); }
    void SetProgressMaximum(std::int64_t m) override { log_.push_back("max " + std::to_string(m)); }
    void SetProgressPosition(std::int64_t p) override {
        log_.push_back("pos " + std::to_string(p));
    }
    // Repaint is kept out of the log, so the checks below see only the show, caption, status, max,
    // pos and close lines.
    void Repaint() override {}
    void CloseWindow() override { log_.push_back("close"); }

  private:
    std::vector<std::string>& log_;
};

// The numbers after `prefix` in the log lines that start with it, in order.
std::vector<std::int64_t> Numbers(const std::vector<std::string>& log, const std::string& prefix) {
    std::vector<std::int64_t> numbers;
    for (const std::string& line : log) {
        // rfind(prefix, 0) == 0 is a starts-with test, and stoll stops at the first non-digit. For
        // example, "max 1234" with prefix "max " gives 1234, and "status  Received 0 of 9 bytes"
        // with prefix "status  Received " gives 0.
        if (line.rfind(prefix, 0) == 0) numbers.push_back(std::stoll(line.substr(prefix.size())));
    }
    return numbers;
}

class ClientUpdateRepliesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        EnsureCoreApplication();
        // A termination asked for by an earlier test would make every result here meaningless;
        // TearDown checks the same rule after each test.
        ASSERT_FALSE(platform::TerminateRequested());
        // The client socket, the server-side frame builder and the peer's reader all use the same
        // encryption, so each side can read the other's frames.
        socket.SetEncryption(etRdaEncrypt);
        socket.OnDisconnect = [](TRdaCustomClientSocket*) {};
        serverTransforms.SetEncryption(etRdaEncrypt);
        folder = dir.path().toStdString() + "/app";
        fs::create_directory(folder);
        program = folder + "/prog";
        WriteAll(program, "#!/bin/sh\necho version 1\n");
        ::chmod(program.c_str(), 0750);
        // Built only after program exists. While it lives, the update code treats this path and
        // these arguments as the running program, which is why ReStart.sh and patcher.exe are
        // looked for in folder.
        identity.emplace(program, std::vector<std::string>{"prog", "--x"});
    }

    void TearDown() override {
        // The factory lambda captures this fixture, so it must be dropped before the fixture dies
        // or a later update would write into a destroyed windowLog.
        rda::SetClientUpdateWindowFactory({});
        // No test here may end the program: that would end every later test too.
        EXPECT_FALSE(platform::TerminateRequested());
    }

    // Every window the socket opens from now on appends its calls to windowLog.
    void InstallRecordingWindow() {
        rda::SetClientUpdateWindowFactory(
            [this] { return std::make_unique<RecordingWindow>(windowLog); });
    }

    // Returns false if done is still false after bound; callers wrap it in ASSERT_TRUE so a
    // timeout fails the test.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = 5s) {
        return testsupport::PumpUntil(done, bound);
    }

    // ASSERT_TRUE here only leaves this helper, so a failed connect still lets the calling test
    // run on and fail at its own checks.
    void Connect(LoopbackPeer& peer) {
        socket.SetPort(peer.Port());
        socket.ConnectAndWait();
        ASSERT_TRUE(socket.Active());
    }

    // Encodes the line with serverTransforms, as the server would, so the client's reader decodes
    // it like a real reply.
    std::string Frame(TRdaStringLine line) { return ReplyFrame(std::move(line), serverTransforms); }

    std::string BeginsFrame() {
        TRdaStringLine line;
        line.SetToken(rda::token::kClientUpdateBegins);
        return Frame(std::move(line));
    }

    // The update bytes go in the first stream. A signature, when given, goes in a second stream;
    // nullopt sends no second stream at all, which is not the same as an empty one.
    std::string DataFrame(const std::string& data, const std::optional<std::string>& signature) {
        TRdaStringLine line;
        line.SetToken(rda::token::kClientUpdateData);
        line.AddStream(data);
        if (signature) line.AddStream(*signature);
        return Frame(std::move(line));
    }

    // A peer that takes the server-information request every connect sends, then sends the
    // parts with a pause before each later one, and stays connected a while.
    LoopbackPeer::Handler SendParts(std::vector<std::string> parts) {
        // parts is captured by value, so the handler still has the frames after SendParts returns.
        // The 60 ms pause makes each part arrive as a separate read; if Pause reports false the
        // handler stops sending.
        return [this, parts](LoopbackConnection& c) {
            ReadMessage(c, peerTransforms, kPeerWaitMs);
            for (std::size_t i = 0; i < parts.size(); ++i) {
                if (i > 0 && !c.Pause(60)) return;
                c.Send(parts[i]);
            }
            // Keeps the connection open so the test can still find the socket active after the
            // update is handled.
            c.HoldOpen(3000);
        };
    }

    platform::ScriptedUserMessages messages;
    // Declared after messages so it is built after it and destroyed before it; while it lives,
    // every message the code shows is recorded in messages instead.
    platform::ScopedUserMessages scoped{messages};
    TRdaClientSocket socket;
    TRdaTransforms serverTransforms;
    TRdaTransforms peerTransforms = [] {
        TRdaTransforms t;
        t.SetEncryption(etRdaEncrypt);
        return t;
    }();
    QTemporaryDir dir;
    std::string folder;
    std::string program;
    // Optional so it can be built in SetUp, once program is written.
    std::optional<platform::ScopedProgramIdentity> identity;
    std::vector<std::string> windowLog;
};

TEST_F(ClientUpdateRepliesTest, WindowFollowsAPatchArrivingInPiecesAndTheEventKeepsTheProgram) {
    // 300 KiB of bytes whose values change along the whole patch, so a piece that is dropped,
    // doubled or out of order changes what ReadAll returns.
    std::string patch(300 * 1024, '\0');
    for (std::size_t i = 0; i < patch.size(); ++i) patch[i] = static_cast<char>(i * 7 + i / 251);
    const std::string data = DataFrame(patch, std::nullopt);
    // The frame's size, length field included; every announced progress maximum must equal it.
    const std::int64_t frameSize = static_cast<std::int64_t>(data.size());
    struct Case {
        const char* what;
        std::vector<std::string> parts;
    } cases[] = {
        {"announcement alone, then the update in four parts",
         {BeginsFrame(), data.substr(0, 2), data.substr(2, 100000), data.substr(100002, 100000),
          data.substr(200002)}},
        // The update's first bytes come with the announcement, before progress is on: the next
        // read starts in the middle of the frame and must not be taken for a length field.
        {"the update's start glued to the announcement",
         {BeginsFrame() + data.substr(0, 150000), data.substr(150000, 77777), data.substr(227777)}},
    };
    // A patch update needs the patch program beside the running one; the other update test shows
    // it refused with kPatcherNotFound when the file is missing.
    WriteAll(folder + "/patcher.exe", "#!/bin/sh\n");
    const std::string patchFile = dir.path().toStdString() + "/prog.pat";
    // A non-empty PatchFile makes the client treat the received bytes as a patch saved at this
    // path instead of a replacement program.
    socket.PatchFile = patchFile;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with an empty log, no patch file and no restart script, so the checks
        // below see only this case's output.
        windowLog.clear();
        fs::remove(patchFile);
        fs::remove(folder + "/ReStart.sh");
        InstallRecordingWindow();
        std::vector<std::string> scriptLines;
        // Setting handled tells the socket the event took the restart over, so the program is not
        // ended. The lines are kept so the written ReStart.sh can be compared with them.
        socket.OnAutoClientUpgrade = [&](TRdaClientSocket* sender, std::vector<std::string>& lines,
                                         bool& handled) {
            EXPECT_EQ(sender, &socket);
            scriptLines = lines;
            handled = true;
        };
        LoopbackPeer peer(SendParts(c.parts));
        Connect(peer);
        // Done once the patch is on disk and the progress bar has been dropped; the bar is cleared
        // only after the whole frame has been taken.
        ASSERT_TRUE(PumpUntil([&] { return fs::exists(patchFile) && !socket.ProgressBar; }));

        EXPECT_EQ(ReadAll(patchFile), patch);
        ASSERT_FALSE(scriptLines.empty());
        EXPECT_EQ(ReadAll(folder + "/ReStart.sh"), rda::RestartScriptText(scriptLines));
        EXPECT_NE(scriptLines[scriptLines.size() - 3].find("'-p" + patchFile + "'"),
                  std::string::npos);
        EXPECT_TRUE(socket.Active()) << "the program goes on with its connection";
        EXPECT_TRUE(messages.Shown().empty());

        ASSERT_GE(windowLog.size(), 2u);
        EXPECT_EQ(windowLog.front(), "show");
        EXPECT_EQ(windowLog.back(), "close");
        EXPECT_NE(std::find(windowLog.begin(), windowLog.end(), "status Receiving update ..."),
                  windowLog.end());
        // Every announced size is the update's frame, length field included.
        const auto maxima = Numbers(windowLog, "max ");
        ASSERT_FALSE(maxima.empty());
        for (std::int64_t m : maxima) EXPECT_EQ(m, frameSize);
        // The bar moves forward through the frame, then back to 0 as the frame is taken whole.
        const auto positions = Numbers(windowLog, "pos ");
        std::int64_t highest = 0;
        for (std::int64_t p : positions) {
            EXPECT_LE(p, frameSize);
            highest = std::max(highest, p);
        }
        EXPECT_GT(highest, 0) << "no piece was reported";
        // Taking the whole frame resets the position to 0, so the last pos line is 0 even though
        // higher ones came before it.
        EXPECT_EQ(positions.back(), 0);
        // Two spaces after status, exactly as the progress text is formatted.
        const auto received = Numbers(windowLog, "status  Received ");
        EXPECT_FALSE(received.empty());
        EXPECT_NE(std::find_if(
                      windowLog.begin(), windowLog.end(),
                      [](const std::string& line) {
                          // Only the caption's start and its " Secs" ending are fixed; the elapsed
                          // time between them depends on how fast the pieces arrive.
                          return line.rfind("caption Update of prog in progress . . . ", 0) == 0 &&
                                 line.size() > 4 && line.compare(line.size() - 5, 5, " Secs") == 0;
                      }),
                  windowLog.end());
        // Closed before the next case so its new peer gets a fresh connection.
        socket.DisconnectAndWait();
    }
    // Both cases only saved a patch, so the running program's file is still version 1.
    EXPECT_EQ(ReadAll(program), "#!/bin/sh\necho version 1\n");
}

TEST_F(ClientUpdateRepliesTest, AnUpdateWithoutItsSignatureIsRefusedAndNothingChanges) {
    std::uint8_t secret[ED25519_KEY_SIZE];
    // A fixed secret gives the same key and the same signature on every run.
    for (std::size_t i = 0; i < sizeof secret; ++i) secret[i] = static_cast<std::uint8_t>(i * 29);
    rda::Ed25519PublicKey key{};
    ed25519_sha512_public_key(key.data(), secret);
    const std::string update = "#!/bin/sh\necho version 2\n";
    std::string signature(ED25519_SIGNATURE_SIZE, '\0');
    ed25519_sha512_sign(key.data(), secret, update.size(),
                        reinterpret_cast<const std::uint8_t*>(update.data()),
                        reinterpret_cast<std::uint8_t*>(signature.data()));
    std::string keyHex;
    // Each byte becomes two lowercase hex digits, high nibble first; for example, 0x3a becomes
    // "3a".
    for (std::uint8_t b : key) {
        const char digits[] = "0123456789abcdef";
        keyHex += digits[b >> 4];
        keyHex += digits[b & 15];
    }
    socket.SetUpdatePublicKey(keyHex);
    EXPECT_THROW(socket.SetUpdatePublicKey("not a key"), rda::EUpdateKeyError);
    // A key text that fails to parse throws, and the key set before it stays in force.
    EXPECT_EQ(socket.UpdatePublicKey(), keyHex) << "a refused key text keeps the key in force";

    std::string flipped = signature;
    // A single flipped bit is enough for verification to fail.
    flipped[3] ^= 0x40;
    struct Case {
        const char* what;
        std::string update;
        std::optional<std::string> signature;
        const char* shown;
    } cases[] = {
        {"no signature", update, std::nullopt, rda::kUpdateNotSigned},
        {"another signature", update, flipped, rda::kUpdateBadSignature},
        {"truncated update", update.substr(0, update.size() - 3), signature,
         rda::kUpdateBadSignature},
    };
    // No window factory: the update is handled all the same, without a window.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages.ClearShown();
        // The announcement and the data frame go in one send, so both arrive in the same read.
        LoopbackPeer peer(SendParts({BeginsFrame() + DataFrame(c.update, c.signature)}));
        Connect(peer);
        // Each refusal shows exactly one error message, with the text the refusal names, and
        // leaves the connection up, the folder holding only prog, and prog unchanged.
        ASSERT_TRUE(PumpUntil([&] { return !messages.Shown().empty(); }));
        ASSERT_EQ(messages.Shown().size(), 1u);
        EXPECT_EQ(messages.Shown()[0].kind, platform::MessageKind::Error);
        EXPECT_EQ(messages.Shown()[0].text, c.shown);
        EXPECT_FALSE(socket.ProgressBar);
        EXPECT_TRUE(socket.Active());
        EXPECT_EQ(Names(folder), std::vector<std::string>{"prog"});
        EXPECT_EQ(ReadAll(program), "#!/bin/sh\necho version 1\n");
        socket.DisconnectAndWait();
    }
}

TEST_F(ClientUpdateRepliesTest, ThePatchProgramIsSavedBesideTheProgram) {
    auto patcherFrame = [this](const std::string& bytes) {
        TRdaParamList list;
        // The patch program travels as a blob parameter, saved into a parameter list whose text is
        // the reply's body.
        list.CreateParam(ftBlob, rda::server_info::kPatcherItem, ptInput).AsBlob(bytes);
        TRdaStringLine line;
        line.SetToken(rda::token::kServerInfo);
        // This integer selects the kind of server information the reply carries.
        line.AddInteger(rda::server_info::kClientPatcher);
        line.AddText(list.SaveToString(false));
        return Frame(std::move(line));
    };
    // The length argument keeps the embedded NUL and the bytes after it, so the file must be
    // written as binary data, not as a C string.
    const std::string first("patcher\0one", 11);
    LoopbackPeer peer(SendParts({patcherFrame(first), patcherFrame("patcher two")}));
    Connect(peer);
    const std::string patcher = folder + "/patcher.exe";
    // Waiting for the second text proves that a later reply overwrites the patch program saved by
    // the first.
    ASSERT_TRUE(PumpUntil([&] { return ReadAll(patcher) == "patcher two"; }));
    struct stat st {};
    ASSERT_EQ(::stat(patcher.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u) << "startable as the program itself is";
    // Only the patch program was added; no temporary file is left behind.
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"patcher.exe", "prog"}));
    EXPECT_TRUE(messages.Shown().empty());
}

TEST_F(ClientUpdateRepliesTest, AnUpdateCutOffByTheConnectionClosesItsWindowAndChangesNothing) {
    InstallRecordingWindow();
    const std::string data = DataFrame(std::string(200000, 'u'), std::nullopt);
    // The handler returns after sending 120000 of the frame's bytes, so the client sees the
    // connection end in the middle of the update.
    LoopbackPeer peer([&](LoopbackConnection& c) {
        ReadMessage(c, peerTransforms, kPeerWaitMs);
        c.Send(BeginsFrame());
        c.Pause(60);
        c.Send(data.substr(0, 120000));
        c.Pause(60);
    });
    Connect(peer);
    // Accepted() == 1 makes sure the inactive socket comes after this peer's connection, not
    // before any connect took place.
    ASSERT_TRUE(PumpUntil([&] { return peer.Accepted() == 1 && !socket.Active(); }));
    EXPECT_FALSE(socket.ProgressBar);
    ASSERT_FALSE(windowLog.empty());
    EXPECT_EQ(windowLog.front(), "show");
    EXPECT_EQ(windowLog.back(), "close");
    // A partly received update writes nothing into the program's folder.
    EXPECT_EQ(Names(folder), std::vector<std::string>{"prog"});
}

}  // namespace
