#pragma once
// The installer's main-window flows without any widget: the connection test over both
// transports, the client socket's configuration for a transport, and the install button.
// The Qt window and the command-line front end are thin shells over this class.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/installer_view.h"
#include "app/server_location.h"
#include "dataclient/client_socket.h"
#include "dataclient/status_bar.h"
#include "dataclient/value_types.h"
#include "datasets/client_dataset.h"
#include "netclients/download_limits.h"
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
    void SetupServer(const std::string& transport, const std::string& rdaAddress,
                     const std::string& webAddress, const std::string& rdaHttpDll, int rdaPort,
                     int webPort);
    void btnInstallClientClick();
    void ClientSocketDisconnect(TRdaCustomClientSocket* sender);

    // The module installation over each transport: true when the module was downloaded.
    bool InstallTCPIPClient();
    bool InstallHTTPClient();
    bool FTPDownloadVynModule(const std::string& fileName);
    bool HTTPDownloadVynModule(const std::string& fileName);
    // Progress of the two downloads, shown in status panel 1.
    void FTPClientWork(TNetTCPConnection* sender, TWorkMode workMode, std::int64_t workCount);
    void HTTPShowDownloadProgress(TNetTCPConnection* sender, std::int64_t contentLength,
                                  std::int64_t received, bool& cancel);

    TRdaClientSocket& ClientSocket() { return *clientSocket_; }
    TRdaClientDataSet& DataSet() { return *dataSet_; }
    TRdaClientDataSet& qryMisc() { return *qryMisc_; }
    TNetFTP& FTPClient() { return *ftpClient_; }

    // The support log the flows write to (not owned; none by default).
    void SetInstallLog(installer::InstallLog* log) { log_ = log; }
    // Told the text of every error an install swallows (the window shows only its failure box
    // then; the command line prints it).
    std::function<void(const std::string& message)> OnInstallError;

    // How the install's downloads are bounded: the size cap for a module whose size is not
    // announced (CSIU_MAX_MODULE_SIZE), the speed floor and resume.
    netclients::DownloadLimits DownloadLimits;
    // One bound for every wait of the downloads (connects, reads, the FTP data connection), as
    // the command line's --timeout sets it; 0 keeps each download's own (60 s for FTP, 5 s for
    // a read of the HTTP fetch, 60 s for a connect).
    int DownloadTimeoutMs = 0;

    // Window state.
    std::string TCPIPStatus;
    std::string HTTPStatus;
    std::string ServerVersion;
    std::string DownloadFileName;
    // The size the FTP server reported, kept as a currency value like the window's other
    // fixed-point fields; the progress share is worked out on it.
    Currency DownloadSize;
    std::string WebHost;
    int WebPort = 0;
    std::string ServerCompanyCode;

  private:
    // Status panels of the view as the client socket writes them.
    class StatusBarAdapter : public TRdaStatusBar {
      public:
        explicit StatusBarAdapter(TCSIUMainFlows& flows) : flows_(flows) {}
        void SetPanelText(int panel, const std::string& text) override {
            flows_.ShowPanel(panel, text);
        }

      private:
        TCSIUMainFlows& flows_;
    };

    void ShowTransportStates();
    // The company code and its data server, as both install paths find them; false when the
    // user cancelled, the program then ending.
    bool ResolveCustomerServer(installer::ServerLocation& location);
    // How long a download's connect may take.
    int DownloadConnectTimeoutMs() const;
    // The version read of both install paths; false when the server sent no version.
    bool ReadServerVersion(const std::string& query, bool httpPath);
    // A status panel of the view; what it says is logged when it changes.
    void ShowPanel(int panel, const std::string& text);
    // A download's percentage in panel 1.
    void ShowProgress(std::int64_t percent);
    void Log(const std::string& text);

    IInstallerView& view_;
    StatusBarAdapter statusBar_;
    std::unique_ptr<TRdaClientSocket> clientSocket_;
    std::unique_ptr<TRdaClientDataSet> dataSet_;
    std::unique_ptr<TRdaClientDataSet> qryMisc_;
    std::unique_ptr<TNetFTP> ftpClient_;
    installer::InstallLog* log_ = nullptr;
    std::string loggedPanels_[2];
    std::int64_t loggedPercent_ = -1;
};
