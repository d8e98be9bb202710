#pragma once
// What the installer's flows tell while they run: the view's status panels, and the support
// log, which hears a panel's text only when it changes (a download repaints its percentage far
// more often than it moves).
#include <string>

class IInstallerView;

namespace installer {

class InstallLog;

class FlowReport {
  public:
    explicit FlowReport(IInstallerView& view) : view_(view) {}
    FlowReport(const FlowReport&) = delete;
    FlowReport& operator=(const FlowReport&) = delete;

    // The support log (not owned; none by default).
    void SetLog(InstallLog* log) { log_ = log; }
    // Status panel 0 or 1 of the view.
    void ShowPanel(int panel, const std::string& text);
    void Log(const std::string& text);

  private:
    IInstallerView& view_;
    InstallLog* log_ = nullptr;
    std::string loggedPanels_[2];
};

}  // namespace installer
