#pragma once
// The login dialog as the client socket uses it: two lines back, the user name and password
// typed, or "Terminate" and "TheApp" when the user cancelled. The dialog itself is the front
// end's (UserMessages::PromptLogin), so the socket never depends on a widget toolkit.
#include <string>

namespace platform {

inline constexpr char kLoginCancelledUser[] = "Terminate";
inline constexpr char kLoginCancelledPassword[] = "TheApp";

struct LoginDialogLines {
    std::string userName;
    std::string password;
    // True for the two cancel lines (a user may, in principle, type them too).
    bool Cancelled() const {
        return userName == kLoginCancelledUser && password == kLoginCancelledPassword;
    }
};

// Shows the login dialog through CurrentUserMessages(), opened with these values.
LoginDialogLines RunLoginDialog(const std::string& userName, const std::string& password);

}  // namespace platform
