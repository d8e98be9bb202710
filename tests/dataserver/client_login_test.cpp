// The client socket's login against the reference server on loopback, through a relay that
// keeps what the server got: no login without a challenge, the login message's fields, the
// client information list, refused logins, the reconnect of LoginMaxAttempts and the dialog.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>

#include "dataclient/client_socket.h"
#include "dataclient/frame.h"
#include "dataclient/param_list.h"
#include "dataserver/rda_server.h"
#include "platform/app_services.h"
#include "platform/process_env.h"
#include "platform/user_messages.h"
#include "serverbase/server_log.h"
#include "support/pump_events.h"
#include "support/qt_app.h"
#include "support/recording_relay.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The bound, in milliseconds, for waiting on frames that the relay records.
constexpr int kWaitMs = 5000;
// These texts are compared exactly with what the socket shows, including the double spaces.
constexpr char kBadLogin[] =
    "Bad Login Attempt.  Your User Name and Password was not validated at the server.";
constexpr char kExitQuestion[] =
    "You have cancelled the Login Attempt, would you like to Exit the application?";
constexpr char kThreeCancels[] =
    "You have cancelled the Login Dialog three times.  The application will be terminated!";

// One login message as the server read it.
struct LoginFields {
    // -1 means no login message was read into this entry.
    int mode = -1;
    std::string user;
    std::string password;
    std::string application;
    // Holds the version text, a 0x02 byte, then the text of the client information list.
    std::string versionField;
};

// The texts of the boxes of one kind.
std::vector<std::string> TextsOf(const platform::ScriptedUserMessages& messages,
                                 platform::MessageKind kind) {
    // Keeps the order in which the boxes were shown.
    std::vector<std::string> texts;
    for (const auto& shown : messages.Shown())
        if (shown.kind == kind) texts.push_back(shown.text);
    return texts;
}

// Every socket connects through a relay that keeps what each connection sent. A watchdog ends a
// client that hangs, and the program identity sets the path from which the socket takes its
// default application name.
class ClientLoginTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::EnsureCoreApplication();
        ASSERT_TRUE(folder.isValid());
        options.database_path = folder.filePath("demo.sqlite").toStdString();
        // Only these two user and password pairs are accepted. The refusal tests rely on any other
        // password failing.
        options.users = {{"QORVA", "GATEPASS"}, {"clerk", "s3cret"}};
        programPath = folder.filePath("TolmInstallACME").toStdString();
        // The identity is held in an optional so that a test can drop it and put another in its
        // place (see the renamed program below).
        identity.emplace(programPath, std::vector<std::string>{programPath});
        // A client stuck in a wait would hang the test: the request to end the program ends
        // every wait of the socket, and the test fails on the flag.
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [this] {
            watchdogFired = true;
            platform::RequestTerminate();
        });
        // 15 s is well above every wait in these tests, so the watchdog only fires when a client
        // is really stuck.
        watchdog.start(15000);
    }
    void TearDown() override {
        // The watchdog is stopped first so that it cannot fire during teardown. The terminate
        // request is then cleared so the next test starts without one.
        watchdog.stop();
        EXPECT_FALSE(watchdogFired) << "the client was stuck until the watchdog ended it";
        platform::CancelTerminateRequest();
        for (TRdaClientSocket* s : {&socket, &other}) {
            // Only active sockets are disconnected, because several tests disconnect their own
            // sockets.
            if (s->Active()) s->DisconnectAndWait();
        }
        server.Stop();
    }

    // This is kept out of SetUp so that a test can change the options first, as the idle timeout
    // test does.
    void StartServer() {
        server.Start(0, options);
        // The relay listens on its own port and forwards to the server. It records frames for each
        // accepted connection, numbered from 0 in order of arrival.
        relay = std::make_unique<testsupport::RecordingRelay>(server.Port());
        Configure(socket);
    }
    void Configure(TRdaClientSocket& s) {
        s.SetEncryption(etRdaEncrypt);
        s.OnDisconnect = [](TRdaCustomClientSocket*) {};
        s.SetPort(relay->Port());
    }

    // Processes events until done() or the bound passes.
    static bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
        return testsupport::PumpUntil(done, bound);
    }

    // What connection `index` sent, as the server reads it.
    std::vector<TRdaStringLine> ServerGot(int index) {
        // A fresh transforms object with the client's encryption reads the frames from the start
        // of the connection on every call.
        TRdaTransforms transforms;
        transforms.SetEncryption(etRdaEncrypt);
        std::vector<TRdaStringLine> messages;
        for (std::string& body : relay->FramesOf(index)) {
            auto message = rda::ServerDecodeMessage(std::move(body), transforms);
            // Frames that do not decode to a message are left out.
            if (message) messages.push_back(std::move(*message));
        }
        return messages;
    }
    std::vector<int> TokensOf(int index) {
        std::vector<int> tokens;
        for (const TRdaStringLine& m : ServerGot(index)) tokens.push_back(m.Token());
        return tokens;
    }
    std::vector<LoginFields> LoginsOf(int index) {
        std::vector<LoginFields> logins;
        for (TRdaStringLine& m : ServerGot(index)) {
            if (m.Token() != rda::token::kLogin) continue;
            LoginFields f;
            // The fields are read in the order the login message carries them: mode, user,
            // password, application and version field.
            f.mode = m.ReadInteger();
            f.user = m.ReadText();
            f.password = m.ReadText();
            f.application = m.ReadText();
            f.versionField = m.ReadText();
            logins.push_back(f);
        }
        return logins;
    }
    // The client information list of a login's last field.
    static TRdaParamList ClientInfoOf(const LoginFields& login) {
        // Everything after the first 0x02 is the list's text. With no marker, an empty list is
        // returned.
        const auto marker = login.versionField.find('\x02');
        if (marker == std::string::npos) return {};
        return TRdaParamList::CreateFromString(login.versionField.substr(marker + 1));
    }

    QTemporaryDir folder;
    server::ServerOptions options;
    std::string programPath;
    std::optional<platform::ScopedProgramIdentity> identity;
    server::RdaServer server{server::ServerLog::Silent()};
    std::unique_ptr<testsupport::RecordingRelay> relay;
    platform::ScriptedUserMessages messages;
    platform::ScopedUserMessages scoped{messages};
    QTimer watchdog;
    bool watchdogFired = false;
    TRdaClientSocket socket;
    TRdaClientSocket other;
};

TEST_F(ClientLoginTest, WithoutAChallengeTheFirstMessageIsTheServerInformationRequest) {
    StartServer();
    socket.SetUserName("QORVA");
    socket.SetPassword("GATEPASS");
    socket.ConnectAndWait();
    ASSERT_TRUE(socket.Active());
    // The version reply shows that the server has read what the connect sent.
    ASSERT_TRUE(PumpUntil([&] { return socket.ServerVersionNumber() > 0; }, 3s));
    const std::vector<TRdaStringLine> got = ServerGot(0);
    ASSERT_FALSE(got.empty());
    TRdaStringLine first = got.front();
    EXPECT_EQ(first.Token(), rda::token::kServerInfo);
    EXPECT_EQ(first.ReadInteger(), 6);
    for (const TRdaStringLine& m : got) EXPECT_NE(m.Token(), rda::token::kLogin);
    // A connect without a login leaves the attempt count at zero.
    EXPECT_EQ(socket.LoginAttempts(), 0);
}

TEST_F(ClientLoginTest, LoginWithoutDialogCarriesTheProgramNameAndTheVersion) {
    StartServer();
    // Without the dialog, the stored user name and password are sent at once.
    socket.AutoLoginDlg = ltLoginNoDlg;
    socket.SetUserName("clerk");
    socket.SetPassword("s3cret");
    socket.ApplicationVersion = "6.251";
    std::vector<bool> replies;
    socket.OnLoginAttempt = [&](TRdaClientSocket*, bool accepted) { replies.push_back(accepted); };
    socket.ConnectAndWait();
    ASSERT_TRUE(socket.Active());
    EXPECT_EQ(replies, std::vector<bool>{true});
    // Two frames are awaited: the login and the version request that the connect sends.
    ASSERT_TRUE(relay->WaitForFrames(0, 2, kWaitMs));
    EXPECT_EQ(TokensOf(0).front(), rda::token::kLogin);
    const std::vector<LoginFields> logins = LoginsOf(0);
    ASSERT_EQ(logins.size(), 1u);
    // A login sent without the dialog has mode 1; the dialog test below expects 0.
    EXPECT_EQ(logins[0].mode, 1);
    EXPECT_EQ(logins[0].user, "clerk");
    EXPECT_EQ(logins[0].password, "s3cret");
    EXPECT_EQ(logins[0].application, "TolmInstallACME");
    // The version, #2, then the text of the empty client information list.
    EXPECT_EQ(logins[0].versionField, std::string("6.251\x02"));
    // The empty ApplicationName was filled in from the program path's file name and kept on the
    // socket.
    EXPECT_EQ(socket.ApplicationName, "TolmInstallACME");

    // The defaulted name stays, also when the program looks different at the next connect.
    socket.DisconnectAndWait();
    identity.reset();
    // The new identity has another path and no arguments. An unchanged name then shows that the
    // first default was stored, not worked out again.
    platform::ScopedProgramIdentity elsewhere(folder.filePath("renamed").toStdString(), {});
    socket.ConnectAndWait();
    ASSERT_TRUE(relay->WaitForFrames(1, 1, kWaitMs));
    const std::vector<LoginFields> again = LoginsOf(1);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].application, "TolmInstallACME");
    EXPECT_EQ(socket.ApplicationName, "TolmInstallACME");
    // The count runs across connects: one login per connection gives 2.
    EXPECT_EQ(socket.LoginAttempts(), 2);
}

TEST_F(ClientLoginTest, AGivenApplicationNameIsSentAsItIs) {
    StartServer();
    socket.AutoLoginDlg = ltLoginNoDlg;
    socket.SetUserName("QORVA");
    socket.SetPassword("GATEPASS");
    socket.ApplicationName = "VynTolmInstall";
    socket.ConnectAndWait();
    ASSERT_TRUE(relay->WaitForFrames(0, 1, kWaitMs));
    const std::vector<LoginFields> logins = LoginsOf(0);
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].application, "VynTolmInstall");
    // With no version set, the field is only the marker followed by the empty list's text.
    EXPECT_EQ(logins[0].versionField, std::string("\x02"));
}

TEST_F(ClientLoginTest, NeedPatcherIsAddedOnceWhenThePatchProgramIsMissing) {
    StartServer();
    struct Case {
        const char* name;
        std::string patchFile;
        bool patcherBeside;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"no patch file", "", false, false},
        {"patch file, no patcher", "update.pat", false, true},
        {"patch file, patcher beside the program", "update.pat", true, false},
    };
    const std::string patcher = folder.filePath("patcher.exe").toStdString();
    int connection = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The return value is ignored because the patcher may not exist yet.
        std::remove(patcher.c_str());
        // The patcher is created in the same folder as the program path, which is what counts as
        // beside the program.
        if (c.patcherBeside) std::ofstream(patcher) << "patch program";
        TRdaClientSocket client;
        Configure(client);
        client.AutoLoginDlg = ltLoginNoDlg;
        client.SetUserName("QORVA");
        client.SetPassword("GATEPASS");
        client.PatchFile = c.patchFile;
        client.ConnectAndWait();
        ASSERT_TRUE(relay->WaitForFrames(connection, 1, kWaitMs));
        const std::vector<LoginFields> logins = LoginsOf(connection);
        // Every new client is a new connection at the relay, so the frame index moves on by one.
        ++connection;
        ASSERT_EQ(logins.size(), 1u);
        const TRdaParamList sent = ClientInfoOf(logins[0]);
        EXPECT_EQ(sent.FindParam("NeedPatcher") != nullptr, c.expected);
        EXPECT_EQ(client.ClientInformation().FindParam("NeedPatcher") != nullptr, c.expected);
        if (c.expected) {
            // NeedPatcher is then the list's only item, an empty string.
            EXPECT_EQ(sent.Count(), 1);
            EXPECT_EQ(sent[0].DataType(), ftString);
            EXPECT_EQ(sent[0].AsString(), "");
        }
        client.DisconnectAndWait();
    }

    // Once added, the item stays for the socket's life, and is never added twice.
    std::remove(patcher.c_str());
    Configure(other);
    other.AutoLoginDlg = ltLoginNoDlg;
    other.SetUserName("QORVA");
    other.SetPassword("GATEPASS");
    other.PatchFile = "update.pat";
    // The first round finds no patcher and adds the item. The second round runs after the patcher
    // was created, and the item must stay, counted once rather than twice.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        other.ConnectAndWait();
        ASSERT_TRUE(relay->WaitForFrames(connection, 1, kWaitMs));
        const std::vector<LoginFields> logins = LoginsOf(connection);
        ++connection;
        ASSERT_EQ(logins.size(), 1u);
        EXPECT_EQ(ClientInfoOf(logins[0]).Count(), 1);
        other.DisconnectAndWait();
        std::ofstream(patcher) << "the patch program came";
    }
    EXPECT_EQ(other.ClientInformation().Count(), 1);
}

TEST_F(ClientLoginTest, RefusedLoginWithoutHandlersShowsTheTextAndEndsTheProgram) {
    StartServer();
    struct Case {
        const char* name;
        int maxAttempts;
        int texts;
    };
    // At the limit of LoginMaxAttempts the text comes a second time.
    const std::vector<Case> cases = {{"no limit", 0, 1}, {"limit reached at once", 1, 2}};
    int connection = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.ClearShown();
        // This clears the request left by the previous case.
        platform::CancelTerminateRequest();
        TRdaClientSocket client;
        Configure(client);
        client.AutoLoginDlg = ltLoginNoDlg;
        client.SetUserName("QORVA");
        client.SetPassword("wrong");
        client.LoginMaxAttempts = c.maxAttempts;
        client.ConnectAndWait();
        // With no OnLoginAttempt handler, a refused login shows the error text and asks the
        // program to end.
        EXPECT_TRUE(platform::TerminateRequested());
        EXPECT_EQ(TextsOf(messages, platform::MessageKind::Error),
                  std::vector<std::string>(static_cast<std::size_t>(c.texts), kBadLogin));
        // In both cases the refusal stops further attempts after the single login.
        EXPECT_EQ(client.LoginAttempts(), 1);
        ASSERT_TRUE(relay->WaitForFrames(connection, 1, kWaitMs));
        EXPECT_EQ(LoginsOf(connection).size(), 1u);
        ++connection;
        platform::CancelTerminateRequest();
        client.DisconnectAndWait();
    }
}

TEST_F(ClientLoginTest, LoginMaxAttemptsReconnectsAfter500MsAndEndsAtTheLimit) {
    StartServer();
    socket.AutoLoginDlg = ltLoginNoDlg;
    socket.SetUserName("clerk");
    socket.SetPassword("wrong");
    // With a handler set, the first refusal is only reported. A reconnect follows, and the second
    // refusal reaches the limit, which shows the text once and ends the program.
    socket.LoginMaxAttempts = 2;
    std::vector<Clock::time_point> refusals;
    socket.OnLoginAttempt = [&](TRdaClientSocket*, bool accepted) {
        EXPECT_FALSE(accepted);
        refusals.push_back(Clock::now());
    };
    socket.ConnectAndWait();
    ASSERT_EQ(refusals.size(), 1u);
    // With a handler there is no text yet, and the program goes on.
    EXPECT_TRUE(TextsOf(messages, platform::MessageKind::Error).empty());
    EXPECT_FALSE(platform::TerminateRequested());
    // The reconnect and the second refusal happen while events are processed here.
    ASSERT_TRUE(PumpUntil([] { return platform::TerminateRequested(); }, 5s));

    ASSERT_EQ(refusals.size(), 2u);
    EXPECT_EQ(socket.LoginAttempts(), 2);
    EXPECT_EQ(TextsOf(messages, platform::MessageKind::Error), std::vector<std::string>{kBadLogin});
    // Two accepted connections show that the limit led to exactly one reconnect.
    ASSERT_EQ(relay->Accepted(), 2);
    const auto secondConnect = relay->AcceptTimes()[1];
    // The timer is a coarse one: it may fire up to 5 % early, and it counts whole milliseconds.
    EXPECT_GE(secondConnect - refusals[0], 470ms);
    EXPECT_LT(secondConnect - refusals[0], 3s);
    for (int connection : {0, 1}) {
        SCOPED_TRACE(connection);
        ASSERT_TRUE(relay->WaitForFrames(connection, 1, kWaitMs));
        const std::vector<LoginFields> logins = LoginsOf(connection);
        ASSERT_EQ(logins.size(), 1u);
        EXPECT_EQ(logins[0].user, "clerk");
        EXPECT_EQ(logins[0].password, "wrong");
    }
}

TEST_F(ClientLoginTest, AnAcceptedLoginFetchesTheMetadataCache) {
    StartServer();
    struct Case {
        const char* name;
        const char* password;
        bool fetched;
    };
    const std::vector<Case> cases = {{"accepted", "GATEPASS", true}, {"refused", "wrong", false}};
    int connection = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRdaClientSocket client;
        Configure(client);
        client.AutoLoginDlg = ltLoginNoDlg;
        client.SetUserName("QORVA");
        client.SetPassword(c.password);
        // Metadata is fetched only after a login is validated, so the refused case must send no
        // such request.
        client.CacheMetaDataOptions = smFetchOnValidate;
        bool replied = false;
        client.OnLoginAttempt = [&](TRdaClientSocket*, bool) { replied = true; };
        client.ConnectAndWait();
        EXPECT_TRUE(replied);
        // Login, then the version request the connect always sends, and any metadata request.
        ASSERT_TRUE(relay->WaitForFrames(connection, 2, kWaitMs));
        ASSERT_TRUE(PumpUntil([&] { return client.ServerVersionNumber() > 0; }, 3s));
        int metadataRequests = 0;
        for (TRdaStringLine& m : ServerGot(connection)) {
            // Server information requests whose first integer is 13 are counted as metadata
            // requests.
            if (m.Token() == rda::token::kServerInfo && m.ReadInteger() == 13) ++metadataRequests;
        }
        EXPECT_EQ(metadataRequests, c.fetched ? 1 : 0);
        ++connection;
        client.DisconnectAndWait();
    }
}

TEST_F(ClientLoginTest, DialogCancelledTwiceThenConfirmedSendsOneLoginWithTheTypedValues) {
    StartServer();
    socket.AutoLoginDlg = ltLoginDlg;
    // false makes this dialog a cancel. The confirmation queued after it answers No to the exit
    // question, so the dialog opens again.
    messages.QueueLogin("", "", false);
    messages.QueueConfirm(false);
    messages.QueueLogin("", "", false);
    messages.QueueConfirm(false);
    messages.QueueLogin("clerk", "s3cret");
    std::vector<bool> replies;
    socket.OnLoginAttempt = [&](TRdaClientSocket*, bool accepted) { replies.push_back(accepted); };
    socket.ConnectAndWait();
    ASSERT_TRUE(socket.Active());

    EXPECT_EQ(messages.LoginPrompts(), 3);
    // "Please Login" is recorded each time the dialog opens, and the exit question follows each
    // cancel.
    EXPECT_EQ(TextsOf(messages, platform::MessageKind::Confirmation),
              (std::vector<std::string>{"Please Login", kExitQuestion, "Please Login",
                                        kExitQuestion, "Please Login"}));
    EXPECT_FALSE(platform::TerminateRequested());
    EXPECT_EQ(replies, std::vector<bool>{true});
    ASSERT_TRUE(relay->WaitForFrames(0, 2, kWaitMs));
    const std::vector<LoginFields> logins = LoginsOf(0);
    ASSERT_EQ(logins.size(), 1u);
    // A login typed into the dialog has mode 0, unlike the 1 of a login sent without it.
    EXPECT_EQ(logins[0].mode, 0);
    EXPECT_EQ(logins[0].user, "clerk");
    EXPECT_EQ(logins[0].password, "s3cret");
    // The values typed into the dialog replace the socket's user name and password.
    EXPECT_EQ(socket.UserName(), "clerk");
    EXPECT_EQ(socket.Password(), "s3cret");
}

TEST_F(ClientLoginTest, GivingUpOnTheDialogEndsTheProgramWithoutALogin) {
    StartServer();
    struct Case {
        const char* name;
        std::vector<bool> exitAnswers;  // the answers to the question after each cancel
        int dialogs;
        std::vector<std::string> information;
    };
    // Answering Yes after the first cancel ends things with one dialog and no text. Two No answers
    // lead to a third dialog, and its cancel ends the program with the information text.
    const std::vector<Case> cases = {
        {"Yes after the first cancel", {true}, 1, {}},
        {"the third cancel", {false, false}, 3, {kThreeCancels}},
    };
    int connection = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ScriptedUserMessages script;
        platform::ScopedUserMessages use(script);
        platform::CancelTerminateRequest();
        for (bool answer : c.exitAnswers) script.QueueConfirm(answer);
        // No login answers queued: every dialog is cancelled.
        TRdaClientSocket client;
        Configure(client);
        client.AutoLoginDlg = ltLoginDlg;
        client.ConnectAndWait();
        EXPECT_TRUE(platform::TerminateRequested());
        EXPECT_EQ(script.LoginPrompts(), c.dialogs);
        EXPECT_EQ(TextsOf(script, platform::MessageKind::Information), c.information);
        // The connect goes on with its version request: what the server got ends there.
        ASSERT_TRUE(relay->WaitForFrames(connection, 1, kWaitMs));
        // Only the version request reached the server, and no login was sent.
        EXPECT_EQ(TokensOf(connection), std::vector<int>{rda::token::kServerInfo});
        ++connection;
        platform::CancelTerminateRequest();
        client.DisconnectAndWait();
    }
}

// The login dialog of a desktop runs the event loop while it shows; this one lets the server
// drop the connection meanwhile, then answers as scripted.
class DialogThatOutlivesTheConnection : public platform::ScriptedUserMessages {
  public:
    explicit DialogThatOutlivesTheConnection(TRdaClientSocket& socket) : socket_(socket) {}
    bool PromptLogin(std::string& user, std::string& password) override {
        if (dropFirst_) {
            dropFirst_ = false;
            const auto until = Clock::now() + 5s;
            while (socket_.Active() && Clock::now() < until) platform::WaitForEvents(10, false);
        }
        return ScriptedUserMessages::PromptLogin(user, password);
    }

  private:
    TRdaClientSocket& socket_;
    // This makes only the first prompt wait for the drop.
    bool dropFirst_ = true;
};

TEST_F(ClientLoginTest, ConnectionLostWhileTheDialogShowsAndNoSendsNothing) {
    // The server drops a client that stays silent this long: the dialog outlives it.
    options.idle_timeout = 300ms;
    StartServer();
    DialogThatOutlivesTheConnection dialog(socket);
    platform::ScopedUserMessages use(dialog);
    dialog.QueueLogin("", "", false);
    dialog.QueueConfirm(false);
    socket.AutoLoginDlg = ltLoginDlg;
    socket.SetUserName("clerk");
    socket.SetPassword("old");
    // Every message the client builds, also one it could not deliver.
    std::vector<int> built;
    socket.Transforms().OnBytesOutEvent = [&](const std::string& data, std::int64_t, std::int64_t) {
        // The first byte of each message built is taken as its token, and the checks below count
        // those bytes.
        if (!data.empty()) built.push_back(static_cast<unsigned char>(data[0]));
    };
    socket.ConnectAndWait();

    EXPECT_FALSE(socket.Active());
    EXPECT_EQ(dialog.LoginPrompts(), 1);
    EXPECT_EQ(TextsOf(dialog, platform::MessageKind::Confirmation),
              (std::vector<std::string>{"Please Login", kExitQuestion}));
    // After the connection was lost, the cancel and the No answer built no login, and no second
    // dialog opened.
    EXPECT_EQ(std::count(built.begin(), built.end(), rda::token::kLogin), 0);
    EXPECT_FALSE(platform::TerminateRequested());
    // The cancel lines are nobody's login: the next dialog opens with the old values again.
    EXPECT_EQ(socket.UserName(), "clerk");
    EXPECT_EQ(socket.Password(), "old");

    // The next connection logs in as usual.
    dialog.QueueLogin("clerk", "s3cret");
    bool accepted = false;
    socket.OnLoginAttempt = [&](TRdaClientSocket*, bool a) { accepted = a; };
    socket.ConnectAndWait();
    EXPECT_TRUE(accepted);
    // Across both connections exactly one login was built, the one from the second connect.
    EXPECT_EQ(std::count(built.begin(), built.end(), rda::token::kLogin), 1);
}

}  // namespace
