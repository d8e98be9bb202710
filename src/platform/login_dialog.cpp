/*
 * Runs the front end's login prompt on copies of the given values, which the prompt may overwrite,
 * and turns a cancel into the fixed cancel lines.
 */
#include "platform/login_dialog.h"

#include "platform/user_messages.h"

namespace platform {

LoginDialogLines RunLoginDialog(const std::string& userName, const std::string& password) {
    std::string user = userName;
    std::string secret = password;
    if (!CurrentUserMessages().PromptLogin(user, secret)) {
        return {kLoginCancelledUser, kLoginCancelledPassword};
    }
    return {std::move(user), std::move(secret)};
}

}  // namespace platform
