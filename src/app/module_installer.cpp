// The install button's two flows: find the customer's data server, read its version, and fetch
// the module by FTP (TCP/IP) or by a plain HTTP GET (HTTP), with the progress in the status bar.
#include <chrono>

#include "app/company_code.h"
#include "app/csiu_flows.h"
#include "app/download_progress.h"
#include "app/fixed_endpoints.h"
#include "app/hour_glass.h"
#include "app/install_log.h"
#include "app/installer_texts.h"
#include "app/module_checksum.h"
#include "app/module_paths.h"
#include "app/port_text.h"
#include "app/published_checksum.h"
#include "app/resolve_server.h"
#include "app/server_ini.h"
#include "dataclient/default_settings.h"
#include "netclients/http_get_to_file.h"
#include "netclients/net_exceptions.h"
#include "netclients/winsock.h"
#include "platform/app_services.h"
#include "platform/cursor.h"
#include "platform/format_settings.h"
#include "platform/process_env.h"
#include "platform/replacing_file.h"
#include "platform/user_messages.h"

using namespace installer;

namespace {

// Gives the installer's INI file the module's name, once: an INI file the module has already
// got keeps its name.
void RenameInstallerIni(const char* moduleIni) {
    if (platform::FileExists(kInstallerIni) && !platform::FileExists(moduleIni)) {
        platform::RenameFile(kInstallerIni, moduleIni);
    }
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// An error as the support log and the command line show it: an FTP server's refusal with its
// reply code, which its message text leaves out.
std::string Describe(const std::exception& e) {
    if (const auto* reply = dynamic_cast<const ENetProtocolReplyError*>(&e)) {
        return "the FTP server answered " + std::to_string(reply->ReplyCode()) + " " + e.what();
    }
    return e.what();
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

}  // namespace

int TCSIUMainFlows::DownloadConnectTimeoutMs() const {
    // Without a bound of the caller's, a connect gets as long as the data connection's silence.
    return DownloadTimeoutMs > 0 ? DownloadTimeoutMs : rda::kDefaultSilenceTimeoutMs;
}

bool TCSIUMainFlows::ReadServerVersion(const std::string& query, bool httpPath) {
    clientSocket_->ConnectAndWait();
    dataSet_->Open();
    bool result = false;
    if (dataSet_->IsEmpty()) {
        ServerVersion = kVersionError;
    } else {
        const std::string version = dataSet_->FieldByName("Version Number").AsString();
        if (!version.empty() && version[0] == '5') {
            ServerVersion = version;
            if (httpPath) ServerCompanyCode.clear();
            view_.SetCompanyName(dataSet_->FieldByName("Comp_Name").AsString());
            result = true;
        } else {
            qryMisc_->Close();
            qryMisc_->SQL().Clear();
            qryMisc_->SQL().Add(query);
            qryMisc_->Open();
            // A master table without a row leaves no version to choose the module's folder by,
            // which is the same as no version at all.
            if (qryMisc_->IsEmpty()) {
                ServerVersion = kVersionError;
            } else {
                ServerVersion = qryMisc_->FieldByName("VersionNumber").AsString();
                if (httpPath) ServerCompanyCode = qryMisc_->FieldByName("CompanyCode").AsString();
                view_.SetCompanyName(qryMisc_->FieldByName("CompanyName").AsString());
                result = true;
            }
        }
        if (result) view_.SetVersionNumber("v" + ServerVersion);
    }
    Log("server version: " + ServerVersion +
        (httpPath ? ", company code on the server: " + ServerCompanyCode : std::string()));
    dataSet_->Close();
    clientSocket_->DisconnectAndWait();
    return result;
}

bool TCSIUMainFlows::ResolveCustomerServer(ServerLocation& location) {
    const std::string code = GetCompanyCode(kProgramName);
    Log("company code \"" + code + "\"" +
        (HasFirstArgument() ? " from the command line" : " from the program's file name"));
    location = ResolveServer(*clientSocket_, code, [this](const std::string& text) { Log(text); });
    if (location.Host != kTerminateMarker) {
        RequireResolvedPort(location, code);
        return true;
    }
    Log("company code dialog cancelled: the program ends");
    clientSocket_->SetHost(kTerminateMarker);
    platform::RequestTerminate();
    return false;
}

bool TCSIUMainFlows::InstallTCPIPClient() {
    dataSet_->Close();
    clientSocket_->DisconnectAndWait();
    SetupServer(kTransportTcpIp, "", "", "", kDefaultRdaPort, kDefaultWebPort);
    ServerLocation location;
    if (!ResolveCustomerServer(location)) return false;
    if (!location.Host.empty()) {
        location.HostIP = TNetWinsock::Instance().HostToAddress(location.Host);
    }
    Log("data server " + location.HostIP + ":" + std::to_string(location.Port) + " over TCP/IP");
    SetupServer(kTransportTcpIp, location.HostIP, "", "", location.Port, kDefaultWebPort);
    if (!ReadServerVersion(kTcpIpVersionQuery, false)) return false;
    RenameInstallerIni(kTcpIpModuleIni);

    HourGlass hourGlass;
    const Endpoint ftp = FtpServer();
    ftpClient_->SetHost(ftp.host);
    ftpClient_->SetPort(ftp.port);
    ftpClient_->SetLimits(DownloadLimits);
    ftpClient_->SetReadTimeout(DownloadTimeoutMs > 0 ? DownloadTimeoutMs
                                                     : TNetFTP::kDefaultReadTimeoutMs);
    ftpClient_->SetConnectTimeout(DownloadConnectTimeoutMs());
    ftpClient_->SetPassive(true);
    ftpClient_->SetUsername(kFtpUser);
    ftpClient_->SetPassword(kFtpPassword);
    Log("FTP server " + ftp.host + ":" + std::to_string(ftp.port));
    try {
        return FTPDownloadVynModule(kTcpIpModule);
    } catch (const std::exception& e) {
        // The failure box says the rest; the log and the command line say why.
        Log("download failed: " + Describe(e));
        if (OnInstallError) OnInstallError(Describe(e));
        if (ftpClient_->Connected()) ftpClient_->CloseConnection();
        return false;
    }
}

bool TCSIUMainFlows::FTPDownloadVynModule(const std::string& fileName) {
    bool result = false;
    ShowPanel(0, "");
    ShowPanel(1, DownloadingText(fileName));
    view_.RepaintStatusBar();
    loggedPercent_ = -1;
    const std::string remote = FtpModuleFolder(ServerVersion) + fileName;
    ftpClient_->OpenConnection();
    DownloadFileName = fileName;
    const std::int64_t size = ftpClient_->QuerySize(remote);
    DownloadSize = SizeAsCurrency(size);
    Log("FTP " + remote + ": size " + std::to_string(size));
    if (size > 0) {
        try {
            const auto digest = FetchFtpChecksum(*ftpClient_, remote, fileName);
            Log(digest ? "published SHA-256 " + ToHex(*digest)
                       : std::string("no published checksum"));
            const auto started = std::chrono::steady_clock::now();
            ftpClient_->Retrieve(remote, fileName, true, false,
                                 ModuleDigestCheck(fileName, digest));
            result = true;
            Log("downloaded " + fileName + ": " + std::to_string(size) + " bytes in " +
                Seconds(SecondsSince(started)));
        } catch (const platform::EFCreateError& e) {
            Log(std::string("cannot replace the module: ") + e.what());
            Log("message: " + std::string(kModuleInUse));
            platform::CurrentUserMessages().Warning(kModuleInUse, kApplicationTitle);
        } catch (const EModuleChecksumError& e) {
            // A module that is not the one the server vouches for, or a checksum that cannot
            // be read, must not pass unnoticed.
            Log(std::string("checksum: ") + e.what());
            platform::CurrentUserMessages().Error(e.what(), kApplicationTitle);
        }
    } else {
        Log("message: " + std::string(kModuleNotAvailable));
        platform::CurrentUserMessages().Information(kModuleNotAvailable, kApplicationTitle);
    }
    ftpClient_->SendQuit();
    ShowPanel(1, "");
    return result;
}

void TCSIUMainFlows::FTPClientWork(TNetTCPConnection*, TWorkMode, std::int64_t workCount) {
    ShowPanel(1,
              DownloadProgressText(DownloadFileName, FtpProgressPercent(workCount, DownloadSize)));
    view_.RepaintStatusBar();
}

bool TCSIUMainFlows::InstallHTTPClient() {
    dataSet_->Close();
    clientSocket_->DisconnectAndWait();
    SetupServer(kTransportHttp, "", "", "", kDefaultRdaPort, kDefaultWebPort);
    clientSocket_->SetCookieId(0);
    clientSocket_->WebServer().SetAddCookie(true);
    ServerLocation location;
    if (!ResolveCustomerServer(location)) return false;
    WebHost = location.Host.empty() ? DefaultDemoServerHost() : location.Host;
    WebPort = PortFromEdit(view_.WebServerPortText(), kDefaultWebPort, kWebServerPortEdit);
    const std::string webAddress = TNetWinsock::Instance().HostToAddress(WebHost);
    Log("web server " + WebHost + ":" + std::to_string(WebPort) + " (" + webAddress +
        "), data server port " + std::to_string(location.Port) + " over HTTP");
    // The data server is addressed from the web server's side.
    SetupServer(kTransportHttp, kHttpRdaAddress, webAddress, view_.RdaHttpText(), location.Port,
                WebPort);
    if (!ReadServerVersion(kHttpVersionQuery, true)) return false;
    if (platform::FileExists(kInstallerIni)) {
        WriteWebServerIni(WebHost, kHttpRdaAddress, view_.RdaHttpText(), WebPort);
    }
    RenameInstallerIni(kHttpModuleIni);
    return HTTPDownloadVynModule(kHttpModule);
}

bool TCSIUMainFlows::HTTPDownloadVynModule(const std::string& fileName) {
    ShowPanel(0, "");
    ShowPanel(1, DownloadingText(fileName));
    view_.RepaintStatusBar();
    loggedPercent_ = -1;
    DownloadFileName = fileName;
    const std::string path = HttpModuleFolder(ServerVersion, ServerCompanyCode) + fileName;
    const std::uint16_t port = RequirePort(WebPort, kWebServerPortEdit);
    HttpGetOptions options;
    options.readTimeoutMs = DownloadTimeoutMs > 0 ? DownloadTimeoutMs : kHttpGetReadTimeoutMs;
    options.connectTimeoutMs = DownloadConnectTimeoutMs();
    options.limits = DownloadLimits;
    const auto digest = FetchHttpChecksum(WebHost, port, path, fileName, options);
    Log("GET /" + path + " from " + WebHost + ":" + std::to_string(WebPort) + "; " +
        (digest ? "published SHA-256 " + ToHex(*digest) : std::string("no published checksum")));
    options.check = ModuleDigestCheck(fileName, digest);
    const auto started = std::chrono::steady_clock::now();
    const std::int64_t received = HttpGetToFile(
        WebHost, path, fileName,
        [this](TNetTCPConnection* sender, std::int64_t contentLength, std::int64_t got,
               bool& cancel) { HTTPShowDownloadProgress(sender, contentLength, got, cancel); },
        port, options);
    Log("downloaded " + fileName + ": " + std::to_string(received) + " bytes received in " +
        Seconds(SecondsSince(started)));
    ShowPanel(1, "");
    view_.RepaintStatusBar();
    return received > 0;
}

void TCSIUMainFlows::HTTPShowDownloadProgress(TNetTCPConnection*, std::int64_t contentLength,
                                              std::int64_t received, bool&) {
    ShowPanel(1,
              DownloadProgressText(DownloadFileName, HttpProgressPercent(contentLength, received)));
    view_.RepaintStatusBar();
}
