#pragma once
// Where a client socket shows its texts: panel 0 takes the connection state, panel 1 the SQL
// error texts and web-server status texts. The window implements it; tests record it.
#include <string>

class TRdaStatusBar {
  public:
    virtual ~TRdaStatusBar() = default;
    // A bar in simple mode shows one text instead of panels.
    virtual bool SimplePanel() const { return false; }
    virtual void SetSimpleText(const std::string& text) { SetPanelText(0, text); }
    virtual void SetPanelText(int panel, const std::string& text) = 0;
};
