#pragma once
// The install button's work once a transport has worked: find the customer's data server, read
// its version, fetch the module by FTP (TCP/IP) or by a plain HTTP GET (HTTP) with the
// publisher's signed manifest checked when a module key is set (module_publisher.h), the
// published checksum otherwise, and give the installer's INI file the module's name. Progress
// shows in status panel 1; the support log hears every step.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/server_location.h"
#include "dataclient/signed_manifest.h"
#include "dataclient/update_signature.h"
#include "dataclient/value_types.h"
#include "netclients/download_limits.h"
#include "netclients/ftp_client.h"

class IInstallerView;
class TRdaClientSocket;
class TRdaClientDataSet;

namespace installer {
class FlowReport;
class EModulePublisherError;
struct PublishedManifest;
}  // namespace installer

class TModuleInstaller {
  public:
    // What the install works with; all of it belongs to the window's flows, which set the
    // socket up for a transport before each use.
    struct Context {
        IInstallerView& view;
        installer::FlowReport& report;
        TRdaClientSocket& socket;
        // The version query of the connection test, run again against the customer's server.
        TRdaClientDataSet& versionQuery;
        // The master-table query of a server whose version row is not of the 5 series.
        TRdaClientDataSet& masterQuery;
    };

    explicit TModuleInstaller(const Context& context);
    ~TModuleInstaller();
    TModuleInstaller(const TModuleInstaller&) = delete;
    TModuleInstaller& operator=(const TModuleInstaller&) = delete;

    // The whole install over each transport: true when the module was downloaded.
    bool InstallTCPIPClient();
    bool InstallHTTPClient();
    bool FTPDownloadVynModule(const std::string& fileName);
    bool HTTPDownloadVynModule(const std::string& fileName);
    // Progress of the two downloads, shown in status panel 1.
    void FTPClientWork(TNetTCPConnection* sender, TWorkMode workMode, std::int64_t workCount);
    void HTTPShowDownloadProgress(TNetTCPConnection* sender, std::int64_t contentLength,
                                  std::int64_t received, bool& cancel);

    TNetFTP& FTPClient() { return *ftpClient_; }

    // Told the text of every error an install swallows (the window shows only its failure box
    // then; the command line prints it).
    std::function<void(const std::string& message)> OnInstallError;
    // How the downloads are bounded: the size cap for a module whose size is not announced
    // (CSIU_MAX_MODULE_SIZE), the speed floor and resume.
    netclients::DownloadLimits DownloadLimits;
    // One bound for every wait of the downloads (connects, reads, the FTP data connection), as
    // the command line's --timeout sets it; 0 keeps each download's own (60 s for FTP, 5 s for
    // a read of the HTTP fetch, 60 s for a connect).
    int DownloadTimeoutMs = 0;

    // What the install found out, as the window shows it.
    std::string ServerVersion;
    std::string DownloadFileName;
    // The size the FTP server reported, kept as a currency value like the window's other
    // fixed-point fields; the progress share is worked out on it.
    Currency DownloadSize;
    std::string WebHost;
    int WebPort = 0;
    std::string ServerCompanyCode;

  private:
    // The company code and its data server, as both install paths find them; false when the
    // user cancelled, the program then ending.
    bool ResolveCustomerServer(installer::ServerLocation& location);
    // The version read of both install paths; false when the server sent no version.
    bool ReadServerVersion(const std::string& query, bool httpPath);
    // From the master table, for a server whose version row is not of the 5 series.
    bool ReadMasterVersion(const std::string& query, bool httpPath);
    // The FTP client pointed at the module's server with the install's bounds.
    void SetUpFtpClient();
    // How long a download's connect may take.
    int DownloadConnectTimeoutMs() const;
    // Panel 1 says the download of fileName starts.
    void ShowDownloadStart(const std::string& fileName);
    void ShowPanel(int panel, const std::string& text);
    void Log(const std::string& text);
    // Which road the module's GETs take to the web server at WebHost:port.
    void LogProxyRoute(std::uint16_t port);

    // A manifest that passed the publisher's checks, with the exact text that was signed (kept
    // beside the module once it is in place).
    struct VerifiedModule {
        installer::ModuleManifest manifest;
        std::string text;
    };
    // The publisher checks that come before the download (signature, file name, expiry,
    // version). Raises installer::EModulePublisherError.
    VerifiedModule VerifyModule(const rda::Ed25519PublicKey& key,
                                const installer::PublishedManifest& published,
                                const std::string& fileName);
    // The verified manifest beside the installed module; a failure is logged, not raised.
    void KeepManifest(const std::string& fileName, const std::string& text);
    // A refused module: logged and shown in an error box; the old module stays.
    void RefuseModule(const installer::EModulePublisherError& e);

    Context context_;
    std::unique_ptr<TNetFTP> ftpClient_;
};
