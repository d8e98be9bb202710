#include "dataclient/login_handshake.h"

#include "dataclient/socket_user.h"
#include "platform/login_dialog.h"

namespace {

constexpr int kCancellationsBeforeEnd = 3;

constexpr char kBadLoginText[] =
    "Bad Login Attempt.  Your User Name and Password was not validated at the server.";
constexpr char kCancelledThreeTimesText[] =
    "You have cancelled the Login Dialog three times.  The application will be terminated!";
constexpr char kExitAfterCancelQuestion[] =
    "You have cancelled the Login Attempt, would you like to Exit the application?";

}  // namespace

bool TRdaLoginHandshake::RunDialog(const DialogContext& context) {
    // Every round opens the dialog with what the socket held before it, never with the cancel
    // lines a cancelled round leaves in UserName and Password.
    const std::string offeredUser = context.userName;
    const std::string offeredPassword = context.password;
    int cancellations = 0;
    while (context.connected()) {
        const platform::LoginDialogLines lines =
            context.user().AskLogin(offeredUser, offeredPassword);
        context.userName = lines.userName;
        context.password = lines.password;
        if (!lines.Cancelled()) return true;
        IRdaSocketUser& user = context.user();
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
    context.userName = offeredUser;
    context.password = offeredPassword;
    return false;
}

void TRdaLoginHandshake::EndAfterRefusal(const std::function<IRdaSocketUser&()>& user) {
    user().ShowError(kBadLoginText);
    user().EndProgram();
}

TRdaLoginHandshake::Next TRdaLoginHandshake::AfterReply(bool accepted, int maxAttempts) const {
    if (accepted || maxAttempts <= 0) return Next::kNothing;
    return attempts_ >= maxAttempts ? Next::kEndProgram : Next::kReconnect;
}
