/*
 * Runs the install of the module over TCP/IP or HTTP: each path resets the shared socket, resolves
 * the customer's data server, reads its version and then downloads the module. The version read
 * fills ServerVersion, and on the HTTP path ServerCompanyCode, which the module's folder on the
 * server is built from, so it must come before the download. Before each download a signed
 * manifest is verified when a module key is configured, or the published checksum is fetched
 * otherwise. The result becomes the commit check handed to the download, so a module that fails it
 * does not replace the installed one. Progress callbacks read DownloadFileName and DownloadSize,
 * which the download methods set first.
 */
#include "app/module_installer.h"

#include <chrono>
#include <cstdio>

#include "app/company_code.h"
#include "app/download_progress.h"
#include "app/fixed_endpoints.h"
#include "app/flow_report.h"
#include "app/hour_glass.h"
#include "app/installer_texts.h"
#include "app/installer_view.h"
#include "app/module_checksum.h"
#include "app/module_key_setting.h"
#include "app/module_paths.h"
#include "app/module_publisher.h"
#include "app/module_size_setting.h"
#include "app/port_text.h"
#include "app/published_checksum.h"
#include "app/published_manifest.h"
#include "app/resolve_server.h"
#include "app/server_ini.h"
#include "app/transport_setup.h"
#include "dataclient/client_socket.h"
#include "dataclient/default_settings.h"
#include "datasets/client_dataset.h"
#include "netclients/http_get_to_file.h"
#include "netclients/net_exceptions.h"
#include "netclients/winsock.h"
#include "platform/app_services.h"
#include "platform/format_settings.h"
#include "platform/process_env.h"
#include "platform/proxy_settings.h"
#include "platform/replacing_file.h"
#include "platform/user_messages.h"

using namespace installer;

namespace {

// Gives the installer's INI file the module's name, once: an INI file the module has already
// got keeps its name.
void RenameInstallerIni(const char* moduleIni) {
    // On later installs the installer's INI file is already gone or the module's exists, so this
    // does nothing.
    if (platform::FileExists(kInstallerIni) && !platform::FileExists(moduleIni)) {
        platform::RenameFile(kInstallerIni, moduleIni);
    }
}

// A steady clock, so a change of the wall clock during a download does not distort the logged
// time.
double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// An error as the support log and the command line show it: an FTP server's refusal with its
// reply code, which its message text leaves out.
std::string Describe(const std::exception& e) {
    // dynamic_cast yields null for every other exception type, which then gives plain what(); a
    // reply code 550 gives "the FTP server answered 550 " followed by the message.
    if (const auto* reply = dynamic_cast<const ENetProtocolReplyError*>(&e)) {
        return "the FTP server answered " + std::to_string(reply->ReplyCode()) + " " + e.what();
    }
    return e.what();
}

std::string Seconds(double seconds) {
    char text[32];
    // 1.234 gives "1.23 s"; 32 bytes hold any value this log meets.
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

// An overload for the optional digest of the checksum path; nullopt reads "no published checksum".
std::string DigestText(const std::optional<Sha256Digest>& digest) {
    return digest ? "published SHA-256 " + ToHex(*digest) : std::string("no published checksum");
}

std::string ManifestText(const ModuleManifest& manifest) {
    return "publisher checked: " + manifest.file + " version " + std::to_string(manifest.version) +
           ", " + std::to_string(manifest.length) + " bytes, SHA-256 " + ToHex(manifest.sha256) +
           ", signed " + UtcTimeText(manifest.signedAt) + ", expires " +
           UtcTimeText(manifest.expiresAt);
}

constexpr char kPublisherNotChecked[] =
    "publisher not checked: no module key is set (CSIU_MODULE_KEY or [Publisher] ModuleKey)";

}  // namespace

TModuleInstaller::TModuleInstaller(const Context& context)
    : context_(context), ftpClient_(std::make_unique<TNetFTP>()) {
    // The client receives DownloadLimits only in SetUpFtpClient, so limits changed after
    // construction still apply to the next FTP install.
    DownloadLimits.maxUnannouncedBytes = installer::MaxModuleSize();
    // The FTP client's stored settings. Its reads keep their own time limit: a stalled server
    // ends the download with an error instead of holding the installer for good.
    ftpClient_->SetPassive(true);
    ftpClient_->SetMaxLineAction(maException);
    // The handler feeds FTPClientWork, which reads DownloadFileName and DownloadSize, set by
    // FTPDownloadVynModule before the transfer.
    ftpClient_->OnWork = [this](TNetTCPConnection* sender, TWorkMode mode, std::int64_t count) {
        FTPClientWork(sender, mode, count);
    };
}

TModuleInstaller::~TModuleInstaller() = default;

void TModuleInstaller::ShowPanel(int panel, const std::string& text) {
    context_.report.ShowPanel(panel, text);
}

void TModuleInstaller::Log(const std::string& text) {
    context_.report.Log(text);
}

int TModuleInstaller::DownloadConnectTimeoutMs() const {
    // Without a bound of the caller's, a connect gets as long as the data connection's silence.
    return DownloadTimeoutMs > 0 ? DownloadTimeoutMs : rda::kDefaultSilenceTimeoutMs;
}

bool TModuleInstaller::ReadServerVersion(const std::string& query, bool httpPath) {
    TRdaClientDataSet& versionQuery = context_.versionQuery;
    // The socket must already be set up for a transport; the query is closed and the socket
    // disconnected again on a normal return.
    context_.socket.ConnectAndWait();
    versionQuery.Open();
    bool result = false;
    if (versionQuery.IsEmpty()) {
        ServerVersion = kVersionError;
    } else {
        const std::string version = versionQuery.FieldByName("Version Number").AsString();
        // "5.2" is taken directly; "6.0" or an empty version goes to the master table.
        if (!version.empty() && version[0] == '5') {
            ServerVersion = version;
            // A 5-series server's HTTP folder is built without a company code.
            if (httpPath) ServerCompanyCode.clear();
            context_.view.SetCompanyName(versionQuery.FieldByName("Comp_Name").AsString());
            result = true;
        } else {
            result = ReadMasterVersion(query, httpPath);
        }
        if (result) context_.view.SetVersionNumber("v" + ServerVersion);
    }
    // Logged whether or not a version was found; an empty version query leaves kVersionError.
    Log("server version: " + ServerVersion +
        (httpPath ? ", company code on the server: " + ServerCompanyCode : std::string()));
    versionQuery.Close();
    context_.socket.DisconnectAndWait();
    return result;
}

bool TModuleInstaller::ReadMasterVersion(const std::string& query, bool httpPath) {
    TRdaClientDataSet& master = context_.masterQuery;
    // Closing before the SQL is replaced; Clear then Add leaves only the given query.
    master.Close();
    master.SQL().Clear();
    master.SQL().Add(query);
    master.Open();
    // A master table without a row leaves no version to choose the module's folder by, which
    // is the same as no version at all.
    if (master.IsEmpty()) {
        ServerVersion = kVersionError;
        return false;
    }
    ServerVersion = master.FieldByName("VersionNumber").AsString();
    if (httpPath) ServerCompanyCode = master.FieldByName("CompanyCode").AsString();
    context_.view.SetCompanyName(master.FieldByName("CompanyName").AsString());
    return true;
}

bool TModuleInstaller::ResolveCustomerServer(ServerLocation& location) {
    const std::string code = GetCompanyCode(kProgramName);
    Log("company code \"" + code + "\"" +
        (HasFirstArgument() ? " from the command line" : " from the program's file name"));
    const ServerResolution resolution =
        ResolveServer(context_.socket, code, [this](const std::string& text) { Log(text); });
    // Any outcome but a cancel is taken, its port checked by RequireResolvedPort before use.
    if (resolution.outcome != ResolutionOutcome::kCancelled) {
        location = resolution.location;
        RequireResolvedPort(location, code);
        return true;
    }
    Log("company code dialog cancelled: the program ends");
    // How the front ends tell a cancelled install from a failed one.
    context_.socket.SetHost(kTerminateMarker);
    // The cancel path returns false after asking the program to end; callers see the same false as
    // a failed read.
    platform::RequestTerminate();
    return false;
}

void TModuleInstaller::SetUpFtpClient() {
    // Applied again on each install, so DownloadTimeoutMs and DownloadLimits set after
    // construction take effect.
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
}

bool TModuleInstaller::InstallTCPIPClient() {
    TRdaClientSocket& socket = context_.socket;
    // ResolveServer works through the socket, so it is first set to TCP/IP with no host and the
    // default ports.
    context_.versionQuery.Close();
    socket.DisconnectAndWait();
    SetupTransport(socket, kTransportTcpIp, "", "", "", kDefaultRdaPort, kDefaultWebPort);
    ServerLocation location;
    if (!ResolveCustomerServer(location)) return false;
    // An empty host keeps the HostIP that the resolution gave.
    if (!location.Host.empty()) {
        location.HostIP = TNetWinsock::Instance().HostToAddress(location.Host);
    }
    Log("data server " + location.HostIP + ":" + std::to_string(location.Port) + " over TCP/IP");
    SetupTransport(socket, kTransportTcpIp, location.HostIP, "", "", location.Port,
                   kDefaultWebPort);
    // FTPDownloadVynModule builds the folder from ServerVersion, so the version must be read
    // first.
    if (!ReadServerVersion(kTcpIpVersionQuery, false)) return false;
    RenameInstallerIni(kTcpIpModuleIni);

    // Lives until return, covering the FTP setup, the download and the catch.
    HourGlass hourGlass;
    SetUpFtpClient();
    try {
        return FTPDownloadVynModule(kTcpIpModule);
    } catch (const std::exception& e) {
        // The failure box says the rest; the log and the command line say why.
        Log("download failed: " + Describe(e));
        if (OnInstallError) OnInstallError(Describe(e));
        // Only a connected client is closed, so an error before OpenConnection does not close an
        // unopened connection.
        if (ftpClient_->Connected()) ftpClient_->CloseConnection();
        return false;
    }
}

void TModuleInstaller::ShowDownloadStart(const std::string& fileName) {
    ShowPanel(0, "");
    ShowPanel(1, DownloadingText(fileName));
    context_.view.RepaintStatusBar();
}

bool TModuleInstaller::FTPDownloadVynModule(const std::string& fileName) {
    bool result = false;
    ShowDownloadStart(fileName);
    const std::string remote = FtpModuleFolder(ServerVersion) + fileName;
    ftpClient_->OpenConnection();
    DownloadFileName = fileName;
    // The size is asked for before any manifest or checksum is fetched; it sets DownloadSize for
    // progress and decides whether there is a module at all.
    const std::int64_t size = ftpClient_->QuerySize(remote);
    DownloadSize = SizeAsCurrency(size);
    Log("FTP " + remote + ": size " + std::to_string(size));
    // A size of 0 or less is taken as no module on the server.
    if (size > 0) {
        try {
            const auto key = ConfiguredModuleKey();
            platform::ReplacingFile::CommitCheck check;
            std::optional<VerifiedModule> verified;
            if (key) {
                verified =
                    VerifyModule(*key, FetchFtpManifest(*ftpClient_, remote, fileName), fileName);
                // The server's size is compared with the signed length before a byte of the module
                // is fetched.
                CheckAnnouncedLength(verified->manifest, size);
                check = ManifestCheck(verified->manifest);
            } else {
                Log(kPublisherNotChecked);
                const auto digest = FetchFtpChecksum(*ftpClient_, remote, fileName);
                Log(DigestText(digest));
                // digest may be nullopt when no line names the module; ModuleDigestCheck receives
                // that as it is.
                check = ModuleDigestCheck(fileName, digest);
            }
            const auto started = std::chrono::steady_clock::now();
            // check goes along as the commit check, so the new file replaces the old only when it
            // passes.
            ftpClient_->Retrieve(remote, fileName, true, false, check);
            result = true;
            Log("downloaded " + fileName + ": " + std::to_string(size) + " bytes in " +
                Seconds(SecondsSince(started)));
            // The manifest is kept only after Retrieve has returned.
            if (verified) KeepManifest(fileName, verified->text);
        } catch (const EModulePublisherError& e) {
            RefuseModule(e);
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
    // Reached after success and after each handled refusal; other exceptions skip it and reach
    // InstallTCPIPClient's catch, which closes the connection.
    ftpClient_->SendQuit();
    ShowPanel(1, "");
    return result;
}

void TModuleInstaller::FTPClientWork(TNetTCPConnection*, TWorkMode, std::int64_t workCount) {
    ShowPanel(1,
              DownloadProgressText(DownloadFileName, FtpProgressPercent(workCount, DownloadSize)));
    context_.view.RepaintStatusBar();
}

bool TModuleInstaller::InstallHTTPClient() {
    TRdaClientSocket& socket = context_.socket;
    IInstallerView& view = context_.view;
    context_.versionQuery.Close();
    socket.DisconnectAndWait();
    SetupTransport(socket, kTransportHttp, "", "", "", kDefaultRdaPort, kDefaultWebPort);
    // A new HTTP session: cookie id 0 and cookies added by the web server.
    socket.SetCookieId(0);
    socket.WebServer().SetAddCookie(true);
    ServerLocation location;
    if (!ResolveCustomerServer(location)) return false;
    // No host from the resolution falls back to the demo server.
    WebHost = location.Host.empty() ? DefaultDemoServerHost() : location.Host;
    WebPort = PortFromEdit(view.WebServerPortText(), kDefaultWebPort, kWebServerPortEdit);
    const std::string webAddress = TNetWinsock::Instance().HostToAddress(WebHost);
    Log("web server " + WebHost + ":" + std::to_string(WebPort) + " (" + webAddress +
        "), data server port " + std::to_string(location.Port) + " over HTTP");
    // The data server is addressed from the web server's side.
    SetupTransport(socket, kTransportHttp, kHttpRdaAddress, webAddress, view.RdaHttpText(),
                   location.Port, WebPort);
    if (!ReadServerVersion(kHttpVersionQuery, true)) return false;
    // Runs before RenameInstallerIni while the installer's INI file still has its own name; once
    // renamed, later installs skip it.
    if (platform::FileExists(kInstallerIni)) {
        WriteWebServerIni(WebHost, kHttpRdaAddress, view.RdaHttpText(), WebPort);
    }
    RenameInstallerIni(kHttpModuleIni);
    return HTTPDownloadVynModule(kHttpModule);
}

bool TModuleInstaller::HTTPDownloadVynModule(const std::string& fileName) {
    ShowDownloadStart(fileName);
    DownloadFileName = fileName;
    const std::string path = HttpModuleFolder(ServerVersion, ServerCompanyCode) + fileName;
    // The web port is checked before any request is made.
    const std::uint16_t port = RequirePort(WebPort, kWebServerPortEdit);
    HttpGetOptions options;
    // As with FTP, a positive DownloadTimeoutMs overrides the fetch's own read timeout.
    options.readTimeoutMs = DownloadTimeoutMs > 0 ? DownloadTimeoutMs : kHttpGetReadTimeoutMs;
    options.connectTimeoutMs = DownloadConnectTimeoutMs();
    options.limits = DownloadLimits;
    // A proxy's question for credentials is the socket user's, as on the connection test.
    options.askProxyCredentials = [this](std::string& userName, std::string& password) {
        return context_.socket.User().AskProxyCredentials(userName, password);
    };
    LogProxyRoute(port);
    std::optional<VerifiedModule> verified;
    try {
        const auto key = ConfiguredModuleKey();
        if (key) {
            verified = VerifyModule(*key, FetchHttpManifest(WebHost, port, path, fileName, options),
                                    fileName);
            // The signed length is the cap, announced or not.
            options.limits.maxUnannouncedBytes = verified->manifest.length;
            options.check = ManifestCheck(verified->manifest);
            Log("GET /" + path + " from " + WebHost + ":" + std::to_string(WebPort));
        } else {
            Log(kPublisherNotChecked);
            const auto digest = FetchHttpChecksum(WebHost, port, path, fileName, options);
            Log("GET /" + path + " from " + WebHost + ":" + std::to_string(WebPort) + "; " +
                DigestText(digest));
            options.check = ModuleDigestCheck(fileName, digest);
        }
        const auto started = std::chrono::steady_clock::now();
        // No size is asked for first; the announced length reaches the progress callback instead.
        const std::int64_t received = HttpGetToFile(
            WebHost, path, fileName,
            [this, &verified](TNetTCPConnection* sender, std::int64_t contentLength,
                              std::int64_t got, bool& cancel) {
                // A longer module than the signed one is refused at its announcement.
                if (verified) CheckAnnouncedLength(verified->manifest, contentLength);
                HTTPShowDownloadProgress(sender, contentLength, got, cancel);
            },
            port, options);
        Log("downloaded " + fileName + ": " + std::to_string(received) + " bytes received in " +
            Seconds(SecondsSince(started)));
        // Nothing received means no module, so the manifest is not kept.
        if (verified && received > 0) KeepManifest(fileName, verified->text);
        ShowPanel(1, "");
        context_.view.RepaintStatusBar();
        return received > 0;
    } catch (const EModulePublisherError& e) {
        RefuseModule(e);
        ShowPanel(1, "");
        context_.view.RepaintStatusBar();
        return false;
    }
}

void TModuleInstaller::LogProxyRoute(std::uint16_t port) {
    // The same decision the GETs take, made for the web host and port, so the log shows their
    // route.
    const platform::ProxyDecision route = platform::ProxyForRequest("http", WebHost, port);
    if (!route.problem.empty()) {
        Log(route.problem);
    } else if (route.proxy) {
        // The proxy's name only: credentials never reach the log.
        Log("the module's GETs go through the proxy " + route.proxy->Name() + " (" +
            route.variable + ")");
    } else {
        Log("the module's GETs go straight to the web server");
    }
}

TModuleInstaller::VerifiedModule TModuleInstaller::VerifyModule(const rda::Ed25519PublicKey& key,
                                                                const PublishedManifest& published,
                                                                const std::string& fileName) {
    // The signature is checked against the exact published text, and the expiry against the
    // current UTC time.
    VerifiedModule verified{
        VerifyPublishedManifest(key, published.text, published.signature, fileName, UtcNow()),
        published.text};
    // A manifest whose version is older than the installed module's kept manifest is refused.
    CheckNotOlder(verified.manifest, InstalledManifest(fileName));
    Log(ManifestText(verified.manifest));
    return verified;
}

void TModuleInstaller::KeepManifest(const std::string& fileName, const std::string& text) {
    try {
        // Runs after the module is in place, so an exception here must not turn the install into a
        // failure.
        KeepInstalledManifest(fileName, text);
    } catch (const std::exception& e) {
        // The module is in place; only the floor for the next install's version stays lower.
        Log(std::string("the installed module's manifest could not be kept: ") + e.what());
    }
}

void TModuleInstaller::RefuseModule(const EModulePublisherError& e) {
    // Every refusal names its check, so the user and the support log can tell which one.
    Log("publisher check \"" + e.Check() + "\" failed: " + e.Message());
    // The box, as a checksum's refusal has: the window shows it and the command line prints it
    // (once; OnInstallError would print it a second time).
    Log("message: " + e.Message());
    // The error box carries the same message the log shows.
    platform::CurrentUserMessages().Error(e.Message(), kApplicationTitle);
}

void TModuleInstaller::HTTPShowDownloadProgress(TNetTCPConnection*, std::int64_t contentLength,
                                                std::int64_t received, bool&) {
    ShowPanel(1,
              DownloadProgressText(DownloadFileName, HttpProgressPercent(contentLength, received)));
    context_.view.RepaintStatusBar();
}
