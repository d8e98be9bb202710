#pragma once
// The installer's main-window flows without any widget: the connection test over both
// transports, the client socket's configuration for a transport, and the install button.
// The Qt window and the command-line front end are thin shells over this class.
#include <memory>
#include <string>

#include "app/installer_view.h"
#include "dataclient/client_socket.h"
#include "dataclient/status_bar.h"
#include "datasets/client_dataset.h"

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

    // The two install flows; the module installation supplies their bodies.
    virtual bool InstallTCPIPClient();
    virtual bool InstallHTTPClient();

    TRdaClientSocket& ClientSocket() { return *clientSocket_; }
    TRdaClientDataSet& DataSet() { return *dataSet_; }
    TRdaClientDataSet& qryMisc() { return *qryMisc_; }

    // Window state.
    std::string TCPIPStatus;
    std::string HTTPStatus;
    std::string ServerVersion;
    std::string DownloadFileName;
    double DownloadSize = 0;
    std::string WebHost;
    int WebPort = 0;
    std::string ServerCompanyCode;

  private:
    // Status panels of the view as the client socket writes them.
    class StatusBarAdapter : public TRdaStatusBar {
      public:
        explicit StatusBarAdapter(IInstallerView& view) : view_(view) {}
        void SetPanelText(int panel, const std::string& text) override {
            view_.SetStatusPanel(panel, text);
        }

      private:
        IInstallerView& view_;
    };

    void ShowTransportStates();

    IInstallerView& view_;
    StatusBarAdapter statusBar_;
    std::unique_ptr<TRdaClientSocket> clientSocket_;
    std::unique_ptr<TRdaClientDataSet> dataSet_;
    std::unique_ptr<TRdaClientDataSet> qryMisc_;
};
