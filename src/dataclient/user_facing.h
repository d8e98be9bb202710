#pragma once
// Where what the socket shows goes: its texts to the status bar the owner gave it, if any (not
// owned; the owner sets it back to nullptr before the bar goes away), and its boxes, questions
// and requests to end the program to the user the program installed (socket_user.h; not owned).
// The connection state goes to panel 0, or to the bar's one text in simple mode; SQL errors and
// the stages of an HTTP exchange to panel 1.
#include <string>

#include "dataclient/socket_user.h"
#include "dataclient/status_bar.h"

class TRdaUserFacing {
  public:
    TRdaStatusBar* Bar() const { return bar_; }
    void SetBar(TRdaStatusBar* bar) { bar_ = bar; }

    void ShowConnectionText(const std::string& text) {
        if (!bar_) return;
        if (bar_->SimplePanel()) {
            bar_->SetSimpleText(text);
        } else {
            bar_->SetPanelText(0, text);
        }
    }
    void ShowPanelText(int panel, const std::string& text) {
        if (bar_) bar_->SetPanelText(panel, text);
    }

    // The installed user, or DefaultSocketUser() while none is.
    IRdaSocketUser& User() const { return user_ ? *user_ : DefaultSocketUser(); }
    IRdaSocketUser* InstalledUser() const { return user_; }
    void SetUser(IRdaSocketUser* user) { user_ = user; }

  private:
    TRdaStatusBar* bar_ = nullptr;
    IRdaSocketUser* user_ = nullptr;
};
