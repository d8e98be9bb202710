#pragma once
// The installer's window as lines on a terminal: every status and state change is printed
// as it happens. The command-line front end runs the same flows through it.
#include <cstdio>
#include <string>

#include "app/installer_view.h"

struct ConsoleViewSettings {
    std::string rdaServer;
    std::string rdaPort;
    std::string webServer;
    std::string webPort;
    std::string rdaHttp;
};

class ConsoleInstallerView : public IInstallerView {
  public:
    // Download progress is a bar that redraws itself when out is a terminal, and a line per
    // ten per cent otherwise.
    ConsoleInstallerView(ConsoleViewSettings settings, std::FILE* out);
    ~ConsoleInstallerView() override;

    void SetStatusPanel(int panel, const std::string& text) override;
    std::string StatusPanel(int panel) const override;
    void RepaintStatusBar() override {}
    void SetTransportStates(const std::string& tcpip, const std::string& http) override;
    void SetCompanyName(const std::string& text) override {}
    void SetVersionNumber(const std::string& text) override {}
    void SetTestButton(bool, bool) override {}
    void SetInstallButton(bool, bool) override {}
    void ShowInstallPage() override {}
    std::string RdaServerText() const override { return settings_.rdaServer; }
    std::string RdaServerPortText() const override { return settings_.rdaPort; }
    std::string WebServerText() const override { return settings_.webServer; }
    std::string WebServerPortText() const override { return settings_.webPort; }
    std::string RdaHttpText() const override { return settings_.rdaHttp; }

  private:
    // Ends the bar's line before anything else is printed.
    void EndBar();

    ConsoleViewSettings settings_;
    std::FILE* out_;
    bool terminal_;
    bool barShown_ = false;
    int printedPercent_ = -1;
    std::string panels_[2];
    std::string tcpip_;
    std::string http_;
};
