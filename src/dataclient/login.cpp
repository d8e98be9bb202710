// The login of the direct route: the login message sent on connect (unless AutoLoginDlg is
// ltNoChallenge), with the login dialog of ltLoginDlg, and the server's answer (token 17).
#include "dataclient/client_socket.h"
#include "dataclient/param_list.h"
#include "platform/app_services.h"
#include "platform/user_messages.h"

void TRdaClientSocket::SendLogin() {
    if (AutoLoginDlg == ltNoChallenge) return;
    if (AutoLoginDlg == ltLoginDlg) {
        int cancellations = 0;
        while (Active()) {
            std::string user = UserName();
            std::string password = Password();
            auto& ui = platform::CurrentUserMessages();
            bool confirmed = ui.PromptText("Login Dialog", "User Name", user) &&
                             ui.PromptText("Login Dialog", "Password", password, true);
            if (confirmed) {
                SetUserName(user);
                SetPassword(password);
                break;
            }
            SetUserName("Terminate");
            SetPassword("TheApp");
            if (++cancellations >= 3) {
                ui.Information(
                    "You have cancelled the Login Dialog three times.  The application will be "
                    "terminated!");
                platform::RequestTerminate();
                return;
            }
            if (ui.Confirm("You have cancelled the Login Attempt, would you like to Exit the "
                           "application?")) {
                platform::RequestTerminate();
                return;
            }
        }
        if (!Active()) return;
    }
    TRdaStringLine message;
    message.SetToken(rda::token::kLogin);
    message.AddInteger(AutoLoginDlg == ltLoginNoDlg ? 1 : 0);
    message.AddText(UserName());
    message.AddText(Password());
    message.AddText(ApplicationName);
    // The client information items follow the version, as a param list.
    TRdaParamList clientInfo;
    message.AddText(ApplicationVersion + rda::kParamListMarker + clientInfo.SaveToString(false));
    SendMessage(message, true);
    platform::ProcessMessages();
}

void TRdaClientSocket::HandleLoginReply(TRdaStringLine& message) {
    const bool accepted = message.ReadInteger() == rda::kLoginAccepted;
    ++loginAttempts_;
    if (OnLoginParamsAttempt) {
        TRdaParamList list;
        list.LoadFromString(message.ReadText());
        OnLoginParamsAttempt(this, accepted, list);
    } else if (OnLoginAttempt) {
        OnLoginAttempt(this, accepted);
    }
    if (!accepted && LoginMaxAttempts > 0 && loginAttempts_ >= LoginMaxAttempts) {
        platform::CurrentUserMessages().Error("Login failed.", platform::ApplicationTitle());
        platform::RequestTerminate();
    }
}
