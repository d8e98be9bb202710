#pragma once
// What the installer's flows need of a front end: the window's labels, edits, buttons and
// status panels. The Qt window implements it; the command-line front end and the tests too.
// Message boxes go through platform::UserMessages, the cursor through platform::CursorControl.
#include <string>

class IInstallerView {
  public:
    virtual ~IInstallerView() = default;

    // Status bar: panel 0 belongs to the client socket, panel 1 to the installer.
    virtual void SetStatusPanel(int panel, const std::string& text) = 0;
    virtual std::string StatusPanel(int panel) const = 0;
    // Repaints the status bar at once, without waiting for the event loop.
    virtual void RepaintStatusBar() = 0;

    virtual void SetTransportStates(const std::string& tcpip, const std::string& http) = 0;
    virtual void SetCompanyName(const std::string& text) = 0;
    virtual void SetVersionNumber(const std::string& text) = 0;

    // Button states; "default" is the button that Enter presses.
    virtual void SetTestButton(bool enabled, bool isDefault) = 0;
    virtual void SetInstallButton(bool enabled, bool isDefault) = 0;
    virtual void ShowInstallPage() = 0;

    // The Configuration Options edits.
    virtual std::string RdaServerText() const = 0;
    virtual std::string RdaServerPortText() const = 0;
    virtual std::string WebServerText() const = 0;
    virtual std::string WebServerPortText() const = 0;
    virtual std::string RdaHttpText() const = 0;
};
