#pragma once
// The window's edits as plain values, for running the installer's flows without a window: the
// flows read the edits from the fields below, the two status panels keep what they were given,
// and everything else the window would show is dropped. A test that records more derives from it.
#include <string>

#include "app/installer_view.h"

namespace testsupport {

class EditsView : public IInstallerView {
  public:
    void SetStatusPanel(int panel, const std::string& text) override { panels[panel] = text; }
    std::string StatusPanel(int panel) const override { return panels[panel]; }
    void RepaintStatusBar() override {}
    void SetTransportStates(const std::string&, const std::string&) override {}
    void SetCompanyName(const std::string&) override {}
    void SetVersionNumber(const std::string&) override {}
    void SetTestButton(bool, bool) override {}
    void SetInstallButton(bool, bool) override {}
    void ShowInstallPage() override {}
    std::string RdaServerText() const override { return rdaServer; }
    std::string RdaServerPortText() const override { return dataPort; }
    std::string WebServerText() const override { return webServer; }
    std::string WebServerPortText() const override { return webPort; }
    std::string RdaHttpText() const override { return rdaHttp; }

    std::string rdaServer = "localhost";
    std::string dataPort = "9406";
    std::string webServer = "localhost";
    std::string webPort = "80";
    std::string rdaHttp = "isapi/Rdahttp.dll";
    // Panel 0 belongs to the client socket, panel 1 to the installer.
    std::string panels[2];
};

}  // namespace testsupport
