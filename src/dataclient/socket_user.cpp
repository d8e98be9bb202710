/*
 * A ready-made socket user for programs that install none. The message methods pass their text to
 * the process-wide user-message service, captioned with the application's title. Login opens the
 * platform login dialog, and ending the program asks the platform to terminate. DefaultSocketUser
 * hands out one function-local static instance, built on its first call.
 */
#include "dataclient/socket_user.h"

#include <utility>

#include "platform/app_services.h"
#include "platform/user_messages.h"

void TRdaDefaultSocketUser::ShowError(const std::string& text) {
    platform::CurrentUserMessages().Error(text, platform::ApplicationTitle());
}

void TRdaDefaultSocketUser::ShowInformation(const std::string& text) {
    platform::CurrentUserMessages().Information(text, platform::ApplicationTitle());
}

void TRdaDefaultSocketUser::ShowWarning(const std::string& text) {
    platform::CurrentUserMessages().Warning(text, platform::ApplicationTitle());
}

bool TRdaDefaultSocketUser::Confirm(const std::string& question) {
    return platform::CurrentUserMessages().Confirm(question, platform::ApplicationTitle());
}

platform::LoginDialogLines TRdaDefaultSocketUser::AskLogin(const std::string& userName,
                                                           const std::string& password) {
    return platform::RunLoginDialog(userName, password);
}

// The name prompt starts from the caller's user name and the password prompt starts empty. The
// caller's strings change only when both prompts succeed, so cancelling either prompt leaves them
// as they were.
bool TRdaDefaultSocketUser::AskProxyCredentials(std::string& userName, std::string& password) {
    const std::string caption = "Proxy Authentication Required";
    std::string name = userName;
    std::string secret;
    auto& messages = platform::CurrentUserMessages();
    if (!messages.PromptText(caption, "User name:", name, false) ||
        !messages.PromptText(caption, "Password:", secret, true))
        return false;
    userName = std::move(name);
    password = std::move(secret);
    return true;
}

void TRdaDefaultSocketUser::EndProgram() {
    platform::RequestTerminate();
}

IRdaSocketUser& DefaultSocketUser() {
    // Stateless: one serves every socket.
    static TRdaDefaultSocketUser user;
    return user;
}
