// The client socket shows nothing and ends nothing itself: its boxes, questions, login dialog
// and requests to end the program go to the IRdaSocketUser the program installs, and to the
// process-wide boxes and the terminate request when it installs none.
#include "dataclient/socket_user.h"

#include <gtest/gtest.h>

#include <chrono>

#include "dataclient/client_socket.h"
#include "platform/app_services.h"
#include "platform/user_messages.h"
#include "support/frame_peer.h"
#include "support/http_peer.h"
#include "support/pump_events.h"
#include "support/qt_app.h"
#include "support/scoped_environment.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// Milliseconds each loopback peer waits for the client's first message or HTTP request.
constexpr int kPeerWaitMs = 3000;
// Expected text of the error box for a refused login; it is joined to "error:" so the whole
// message is compared, not just a prefix.
constexpr char kBadLoginText[] =
    "Bad Login Attempt.  Your User Name and Password was not validated at the server.";

// Records every call as "kind:text" in order, so each case can compare the exact sequence; it
// shows nothing and never ends the process.
class RecordingUser : public IRdaSocketUser {
  public:
    void ShowError(const std::string& text) override { calls.push_back("error:" + text); }
    void ShowInformation(const std::string& text) override {
        calls.push_back("information:" + text);
    }
    void ShowWarning(const std::string& text) override { calls.push_back("warning:" + text); }
    // Declining to exit keeps the cancelled-login case asking again, which is why that case
    // expects three login calls.
    bool Confirm(const std::string& question) override {
        calls.push_back("confirm:" + question);
        return false;
    }
    platform::LoginDialogLines AskLogin(const std::string& userName,
                                        const std::string& password) override {
        calls.push_back("login:" + userName + "/" + password);
        // Returning the cancelled pair makes every login dialog read as cancelled.
        return {platform::kLoginCancelledUser, platform::kLoginCancelledPassword};
    }
    // Only the user name is recorded; returning false gives no credentials, which the proxy test
    // expects to end the request.
    bool AskProxyCredentials(std::string& userName, std::string&) override {
        calls.push_back("proxy:" + userName);
        return false;
    }
    // Records the request instead of ending anything, so TerminateRequested stays false while this
    // user is installed.
    void EndProgram() override { calls.push_back("end"); }
    std::vector<std::string> calls;
};

// A reply line carrying only a token, with object id and fields left at their defaults.
TRdaStringLine Reply(int token) {
    TRdaStringLine line;
    line.SetToken(token);
    return line;
}

// Frames one text field with the peer's transforms, so it arrives under the same encryption the
// socket uses.
std::string TextReply(TRdaTransforms& t, int token, const std::string& text) {
    TRdaStringLine line = Reply(token);
    line.AddText(text);
    return ReplyFrame(std::move(line), t);
}

// Reads the client's first message, expecting `token`, then sends `frames` and stays.
LoopbackPeer::Handler ReadThenSend(int token, std::function<std::string(TRdaTransforms&)> frames) {
    return [token, frames](LoopbackConnection& c) {
        // The peer's transforms must use the same cipher as the socket (etRdaEncrypt), or neither
        // side could read the other.
        TRdaTransforms t;
        t.SetEncryption(etRdaEncrypt);
        auto first = ReadMessage(c, t, kPeerWaitMs);
        // Inside the lambda this assert only returns from the handler; the test then fails through
        // its own checks on the calls.
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(first->Token(), token);
        c.Send(frames(t));
        // Keeps the connection open after sending, so the reply is handled while the socket is
        // still connected.
        c.HoldOpen(2000);
    };
}

// One table row: a name for SCOPED_TRACE, an optional socket set-up run before connecting, the
// peer's script, and the exact calls the user must receive.
struct UserCase {
    const char* name;
    std::function<void(TRdaClientSocket&)> setUp;
    LoopbackPeer::Handler peer;
    std::vector<std::string> expected;
};

class SocketUserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        EnsureCoreApplication();
        // Clears any terminate request left over from an earlier test, so the TerminateRequested
        // checks start from false; TearDown clears it again after the last test requests one.
        platform::CancelTerminateRequest();
    }
    void TearDown() override { platform::CancelTerminateRequest(); }

    // Scripted process-wide boxes: any box that bypasses the installed user is recorded in
    // Shown(), which must stay empty unless no user is installed.
    platform::ScriptedUserMessages messages;
    platform::ScopedUserMessages scoped{messages};
};

TEST_F(SocketUserTest, BoxesQuestionsLoginAndTheEndGoToTheInstalledUser) {
    // Tokens 9 and 14 both become an information box and 25 becomes EndProgram. A reply to token
    // 17 carrying integer 0 becomes the bad-login error followed by the end. Cancelling the dialog
    // three times ends the program after two declined exit questions.
    const std::vector<UserCase> cases = {
        {"server message box, token 9",
         nullptr,
         ReadThenSend(48, [](TRdaTransforms& t) { return TextReply(t, 9, "Look here"); }),
         {"information:Look here"}},
        {"server message box, token 14",
         nullptr,
         ReadThenSend(48, [](TRdaTransforms& t) { return TextReply(t, 14, "And here"); }),
         {"information:And here"}},
        {"server asks the client to end, token 25",
         nullptr,
         ReadThenSend(48, [](TRdaTransforms& t) { return TextReply(t, 25, "Bye"); }),
         {"end"}},
        {"refused login",
         [](TRdaClientSocket& s) { s.AutoLoginDlg = ltLoginNoDlg; },
         ReadThenSend(17,
                      [](TRdaTransforms& t) {
                          // The login reply carries the single integer 0, which the client treats
                          // as a refused login.
                          TRdaStringLine line = Reply(17);
                          line.AddInteger(0);
                          return ReplyFrame(std::move(line), t);
                      }),
         {std::string("error:") + kBadLoginText, "end"}},
        {"login dialog cancelled three times",
         [](TRdaClientSocket& s) {
             // With the dialog enabled, the socket passes the stored name and password to
             // AskLogin, and they appear in each "login:" record.
             s.AutoLoginDlg = ltLoginDlg;
             s.SetUserName("ann");
             s.SetPassword("pw");
         },
         ReadThenSend(48, [](TRdaTransforms&) { return std::string(); }),
         {"login:ann/pw",
          "confirm:You have cancelled the Login Attempt, would you like to Exit the application?",
          "login:ann/pw",
          "confirm:You have cancelled the Login Attempt, would you like to Exit the application?",
          "login:ann/pw",
          "information:You have cancelled the Login Dialog three times.  The application will be "
          "terminated!",
          "end"}},
    };
    // Each case gets a fresh peer, user and socket; only the shared scripted boxes have to be
    // cleared by hand.
    for (const UserCase& c : cases) {
        SCOPED_TRACE(c.name);
        messages.ClearShown();
        LoopbackPeer peer(c.peer);
        RecordingUser user;
        TRdaClientSocket socket;
        socket.SetUser(&user);
        // Must match the encryption of the peer's transforms in ReadThenSend.
        socket.SetEncryption(etRdaEncrypt);
        socket.OnDisconnect = [](TRdaCustomClientSocket*) {};
        // Set-up runs before SetPort and ConnectAndWait, so login settings are already in place
        // when the connection starts.
        if (c.setUp) c.setUp(socket);
        socket.SetPort(peer.Port());
        socket.ConnectAndWait();
        // Waits until at least as many calls as expected have arrived; a case that gets fewer
        // times out after three seconds and then fails the comparison below.
        EXPECT_TRUE(PumpUntil([&] { return user.calls.size() >= c.expected.size(); }, 3s));
        // One more round of events lets any extra, unexpected call arrive before the exact
        // comparison.
        platform::ProcessMessages();
        EXPECT_EQ(user.calls, c.expected);
        // With a user installed, nothing may reach the process-wide boxes or the terminate
        // request.
        EXPECT_TRUE(messages.Shown().empty());
        EXPECT_FALSE(platform::TerminateRequested());
    }
}

TEST_F(SocketUserTest, AReportedSocketErrorGoesToTheInstalledUser) {
    LoopbackClosedPort closed;
    RecordingUser user;
    TRdaClientSocket socket;
    socket.SetUser(&user);
    // Makes a failed connect report to the user instead of throwing, so ConnectAndWait returns and
    // the error text can be compared.
    socket.SQLErrorHandling |= seSocketErrorNoException;
    socket.SetPort(closed.Port());
    socket.ConnectAndWait();
    EXPECT_FALSE(socket.Active());
    // The text names the refused port, taken from the closed loopback port, so the expected string
    // is built at run time.
    EXPECT_EQ(user.calls,
              (std::vector<std::string>{"error:10061: Connection refused.  Verify that a server is "
                                        "available. at 127.0.0.1 on Port:" +
                                        std::to_string(closed.Port())}));
    EXPECT_TRUE(messages.Shown().empty());
}

// The HTTP stack asks its questions for proxy credentials on its worker thread; they reach the
// installed user on the GUI thread, and a user who gives none ends the request.
TEST_F(SocketUserTest, AProxyAskingForCredentialsAsksTheInstalledUser) {
    int requests = 0;
    LoopbackPeer proxy(
        [&](LoopbackConnection& c) {
            if (!ReadHttpRequest(c, kPeerWaitMs)) return;
            ++requests;
            c.Send(HttpReply(407, "Proxy Authentication Required", "",
                             "Proxy-Authenticate: Basic realm=\"lan\"\r\n"));
        },
        2);
    ScopedVariable httpProxy("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.Port()));
    ScopedVariable noProxy("no_proxy", "");
    ScopedVariable noProxyUpper("NO_PROXY", "");
    RecordingUser user;
    TRdaClientSocket socket;
    socket.SetUser(&user);
    // This name is what the user receives in the single "proxy:" call.
    socket.WebServer().ProxyUserName = "ann";
    socket.WebServer().RdaServerAddress = "127.0.0.1";
    socket.WebServer().RdaServerPort = 9406;
    socket.WebServer().WebServerAddress = "127.0.0.1";
    socket.WebServer().WebServerPort = 8080;
    // Together with SetUseWebServer, sends through the web route using the HTTP stack, so the
    // request reaches the proxy rather than a raw socket.
    socket.WebServer().SetWinInet(true);
    socket.WebServer().SetUseWebServer(true);
    std::string failure;
    try {
        // The proxy only ever answers 407; once the user gives no credentials, the send fails with
        // an exception whose message carries that code.
        socket.SendCodedMessage(1, "go");
    } catch (const Exception& e) {
        failure = e.Message();
    }
    EXPECT_NE(failure.find("407"), std::string::npos) << failure;
    // Exactly one question reaches the user, although the proxy saw two requests.
    EXPECT_EQ(user.calls, (std::vector<std::string>{"proxy:ann"}));
    // Without credentials, then with the stored ones, before the user is asked.
    EXPECT_EQ(requests, 2);
    EXPECT_TRUE(messages.Shown().empty());
}

// A dataset's private copy on the web route speaks to the same user.
TEST_F(SocketUserTest, ACopyOfTheSocketKeepsItsUser) {
    RecordingUser user;
    TRdaClientSocket socket;
    socket.SetUser(&user);
    const auto copy = socket.CreateCopy();
    // The copy returns the very same user object, compared by address.
    EXPECT_EQ(&copy->User(), static_cast<IRdaSocketUser*>(&user));
}

// With no user installed, the boxes and the end are those of the process, as they always were.
TEST_F(SocketUserTest, WithoutAnInstalledUserTheProcessWideBoxesAndTerminateAreUsed) {
    // The title becomes the caption of the process-wide box, checked at the end.
    platform::SetApplicationTitle("Socket User Test");
    LoopbackPeer peer(ReadThenSend(48, [](TRdaTransforms& t) {
        // Both replies go out in one send: the first must show a box and the second must request
        // termination.
        return TextReply(t, 9, "Look here") + TextReply(t, 25, "Bye");
    }));
    TRdaClientSocket socket;
    socket.SetEncryption(etRdaEncrypt);
    socket.OnDisconnect = [](TRdaCustomClientSocket*) {};
    socket.SetPort(peer.Port());
    socket.ConnectAndWait();
    // With no user installed, a terminate request takes the place of EndProgram; once it is seen,
    // the token 9 box sent ahead of it is expected to have been shown.
    ASSERT_TRUE(PumpUntil([] { return platform::TerminateRequested(); }, 3s));
    const auto shown = messages.Shown();
    // Only the token 9 text becomes a box; the end request shows none.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, platform::MessageKind::Information);
    EXPECT_EQ(shown[0].text, "Look here");
    EXPECT_EQ(shown[0].caption, "Socket User Test");
}

}  // namespace
