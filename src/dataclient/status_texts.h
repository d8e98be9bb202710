#pragma once
// Where the socket's texts show: the status bar the owner gave it, if any (not owned; the owner
// sets it back to nullptr before the bar goes away). The connection state goes to panel 0, or
// to the bar's one text in simple mode; SQL errors and the stages of an HTTP exchange to panel 1.
#include <string>

#include "dataclient/status_bar.h"

class TRdaStatusTexts {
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

  private:
    TRdaStatusBar* bar_ = nullptr;
};
