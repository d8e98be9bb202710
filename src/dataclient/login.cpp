// The login of the direct route: the login message sent on connect (unless AutoLoginDlg is
// ltNoChallenge), with the login dialog of ltLoginDlg, and the server's answer (token 17).
#include "dataclient/client_socket.h"
#include "dataclient/param_list.h"
#include "platform/app_services.h"
#include "platform/login_dialog.h"
#include "platform/process_env.h"

namespace {

constexpr int kCancellationsBeforeEnd = 3;

constexpr char kBadLoginText[] =
    "Bad Login Attempt.  Your User Name and Password was not validated at the server.";
constexpr char kCancelledThreeTimesText[] =
    "You have cancelled the Login Dialog three times.  The application will be terminated!";
constexpr char kExitAfterCancelQuestion[] =
    "You have cancelled the Login Attempt, would you like to Exit the application?";

}  // namespace

void TRdaClientSocket::SendLogin() {
    // On the web-server route the cookie record carries the user instead.
    if (AutoLoginDlg == ltNoChallenge || !DirectRoute()) return;
    if (AutoLoginDlg == ltLoginDlg && !RunLoginDialogLoop()) return;
    // The dialog may have stayed open for long. A login sent on a connection that has gone
    // would wait for a reply that cannot come, so none is sent; the next connection logs in.
    if (!Active()) return;
    clientInfo_.BeforeLogin(PatchFile, platform::ProgramFilePath());
    TRdaStringLine message;
    message.SetToken(rda::token::kLogin);
    message.AddInteger(static_cast<std::int32_t>(AutoLoginDlg));
    message.AddText(UserName());
    message.AddText(Password());
    message.AddText(ApplicationName);
    message.AddText(clientInfo_.LoginField(ApplicationVersion));
    SendMessage(message, true);
    platform::ProcessMessages();
}

bool TRdaClientSocket::RunLoginDialogLoop() {
    // Every round opens the dialog with what the socket held before it, never with the cancel
    // lines a cancelled round leaves in UserName and Password.
    const std::string offeredUser = UserName();
    const std::string offeredPassword = Password();
    int cancellations = 0;
    while (Active()) {
        const platform::LoginDialogLines lines = User().AskLogin(offeredUser, offeredPassword);
        SetUserName(lines.userName);
        SetPassword(lines.password);
        if (!lines.Cancelled()) return true;
        IRdaSocketUser& user = User();
        if (++cancellations >= kCancellationsBeforeEnd) {
            user.ShowInformation(kCancelledThreeTimesText);
            user.EndProgram();
            return false;
        }
        if (user.Confirm(kExitAfterCancelQuestion)) {
            user.EndProgram();
            return false;
        }
    }
    // The connection went away while the dialog showed and the user chose to stay: the cancel
    // lines are nobody's login, so the next connection's dialog starts from the old values.
    SetUserName(offeredUser);
    SetPassword(offeredPassword);
    return false;
}

void TRdaClientSocket::HandleLoginReply(TRdaStringLine& message) {
    const bool accepted = message.ReadInteger() == rda::kLoginAccepted;
    ++loginAttempts_;
    if (OnLoginParamsAttempt) {
        TRdaParamList list;
        // A reply without the list would otherwise read its result field again as the list.
        if (message.FieldCount() >= 2) list.LoadFromString(message.ReadText());
        // Of an accepted reply's list, the user-list and waiting-mail items are instant-messaging
        // notices (as code -75011 brings them); this client has no instant messaging, so they
        // change nothing here and stay in the list the handler gets.
        DoLoginParamsAttempt(accepted, list);
    } else if (OnLoginAttempt) {
        DoLoginAttempt(accepted);
    } else if (!accepted) {
        EndAfterRefusedLogin();
    }
    if (accepted || LoginMaxAttempts <= 0) return;
    if (loginAttempts_ >= LoginMaxAttempts) {
        EndAfterRefusedLogin();
    } else {
        ReconnectAfterRefusedLogin();
    }
}

void TRdaClientSocket::DoLoginAttempt(bool accepted) {
    if (OnLoginAttempt) OnLoginAttempt(this, accepted);
    if (accepted) FetchMetadataCache();
}

void TRdaClientSocket::DoLoginParamsAttempt(bool accepted, TRdaParamList& list) {
    if (OnLoginParamsAttempt) OnLoginParamsAttempt(this, accepted, list);
    if (accepted) FetchMetadataCache();
}

void TRdaClientSocket::EndAfterRefusedLogin() {
    User().ShowError(kBadLoginText);
    User().EndProgram();
}

void TRdaClientSocket::ReconnectAfterRefusedLogin() {
    // A server may keep a refused client connected (the reference server does), and the timer
    // only connects a socket that is not; the new login needs a new connection, so this end
    // closes it. The disconnect is ours: it is handled without "Disconnected from server!".
    if (DirectRoute() && Active()) {
        CloseOutright();
        try {
            HandleDisconnected();
        } catch (const ERdaConnectException&) {
        }
    }
    connection_.StartReconnectTimer();
}
