#include "dataclient/socket_user.h"

#include "platform/app_services.h"
#include "platform/user_messages.h"

void TRdaDefaultSocketUser::ShowError(const std::string& text) {
    platform::CurrentUserMessages().Error(text, platform::ApplicationTitle());
}

void TRdaDefaultSocketUser::ShowInformation(const std::string& text) {
    platform::CurrentUserMessages().Information(text, platform::ApplicationTitle());
}

bool TRdaDefaultSocketUser::Confirm(const std::string& question) {
    return platform::CurrentUserMessages().Confirm(question, platform::ApplicationTitle());
}

platform::LoginDialogLines TRdaDefaultSocketUser::AskLogin(const std::string& userName,
                                                           const std::string& password) {
    return platform::RunLoginDialog(userName, password);
}

void TRdaDefaultSocketUser::EndProgram() {
    platform::RequestTerminate();
}

IRdaSocketUser& DefaultSocketUser() {
    // Stateless: one serves every socket.
    static TRdaDefaultSocketUser user;
    return user;
}
