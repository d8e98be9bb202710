#pragma once
// The installer's main-window flows without any widget: the connection test over both
// transports, the client socket's configuration for a transport, and the install button, whose
// work TModuleInstaller does. The Qt window and the command-line front end are thin shells over
// this class.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/flow_report.h"
#include "app/installer_view.h"
#include "app/module_installer.h"
#include "dataclient/client_socket.h"
#include "dataclient/status_bar.h"
#include "datasets/client_dataset.h"
#include "netclients/ftp_client.h"

namespace installer {
class InstallLog;
}

class TCSIUMainFlows {
  public:
    explicit TCSIUMainFlows(IInstallerView& view);
    virtual ~TCSIUMainFlows();
    TCSIUMainFlows(const TCSIUMainFlows&) = delete;
    TCSIUMainFlows& operator=(const TCSIUMainFlows&) = delete;

    // Runs once when the window has been created.
    void FormCreate();
    void btnTestConnectionClick();
    // Tests one transport ("TCP/IP" or "HTTP"); true when the probe query returned a row.
    bool ConnectionCheck(const std::string& transport);
    // The client socket set up for a transport (installer::SetupTransport).
    void SetupServer(const std::string& transport, const std::string& rdaAddress,
                     const std::string& webAddress, const std::string& rdaHttpDll, int rdaPort,
                     int webPort);
    void btnInstallClientClick();
    void ClientSocketDisconnect(TRdaCustomClientSocket* sender);

    // The install, its settings (OnInstallError, DownloadLimits, DownloadTimeoutMs) and what
    // it found out (ServerVersion, DownloadFileName, ...).
    TModuleInstaller& Installer() { return *installer_; }
    // The install's steps, as the window's events and the tests call them.
    bool InstallTCPIPClient() { return installer_->InstallTCPIPClient(); }
    bool InstallHTTPClient() { return installer_->InstallHTTPClient(); }
    bool FTPDownloadVynModule(const std::string& fileName) {
        return installer_->FTPDownloadVynModule(fileName);
    }
    bool HTTPDownloadVynModule(const std::string& fileName) {
        return installer_->HTTPDownloadVynModule(fileName);
    }
    void FTPClientWork(TNetTCPConnection* sender, TWorkMode workMode, std::int64_t workCount) {
        installer_->FTPClientWork(sender, workMode, workCount);
    }
    void HTTPShowDownloadProgress(TNetTCPConnection* sender, std::int64_t contentLength,
                                  std::int64_t received, bool& cancel) {
        installer_->HTTPShowDownloadProgress(sender, contentLength, received, cancel);
    }

    TRdaClientSocket& ClientSocket() { return *clientSocket_; }
    TRdaClientDataSet& DataSet() { return *dataSet_; }
    TRdaClientDataSet& qryMisc() { return *qryMisc_; }
    TNetFTP& FTPClient() { return installer_->FTPClient(); }

    // The support log the flows write to (not owned; none by default).
    void SetInstallLog(installer::InstallLog* log) { report_.SetLog(log); }

    // Told why a transport's check failed (transport, error text), after it is logged; the
    // window shows only the test's result box, the command line prints it.
    std::function<void(const std::string& transport, const std::string& message)> OnCheckError;

    // Window state.
    std::string TCPIPStatus;
    std::string HTTPStatus;

  private:
    // Status panels of the view as the client socket writes them.
    class StatusBarAdapter : public TRdaStatusBar {
      public:
        explicit StatusBarAdapter(installer::FlowReport& report) : report_(report) {}
        void SetPanelText(int panel, const std::string& text) override {
            report_.ShowPanel(panel, text);
        }

      private:
        installer::FlowReport& report_;
    };

    // The window's client socket with its stored settings.
    void ConfigureClientSocket();
    void ShowTransportStates();
    // Which road the HTTP test's POSTs take to the web server.
    void LogProxyRoute(const std::string& webAddress, std::uint16_t webPort);
    void Log(const std::string& text) { report_.Log(text); }

    IInstallerView& view_;
    installer::FlowReport report_;
    StatusBarAdapter statusBar_;
    std::unique_ptr<TRdaClientSocket> clientSocket_;
    std::unique_ptr<TRdaClientDataSet> dataSet_;
    std::unique_ptr<TRdaClientDataSet> qryMisc_;
    std::unique_ptr<TModuleInstaller> installer_;
};
