/*
 * Runs the installer's connection test and install without any widget of its own. The constructor
 * builds one client socket and two read-only datasets bound to it, then a TModuleInstaller that
 * holds references to all of them. btnTestConnectionClick probes TCP/IP first, and HTTP only when
 * that fails. It records each outcome in TCPIPStatus and HTTPStatus, and btnInstallClientClick
 * reads those fields to pick the install path. A successful test must therefore come before an
 * install does anything.
 */
#include "app/csiu_flows.h"

#include "app/hour_glass.h"
#include "app/installer_texts.h"
#include "app/port_text.h"
#include "app/tls_setting.h"
#include "app/transport_setup.h"
#include "app/update_key_setting.h"
#include "netclients/winsock.h"
#include "platform/app_services.h"
#include "platform/cursor.h"
#include "platform/format_settings.h"
#include "platform/proxy_settings.h"
#include "platform/user_messages.h"

using namespace installer;

TCSIUMainFlows::TCSIUMainFlows(IInstallerView& view)
    : view_(view),
      report_(view),
      statusBar_(report_),
      clientSocket_(std::make_unique<TRdaClientSocket>()),
      dataSet_(std::make_unique<TRdaClientDataSet>("DataSet")),
      qryMisc_(std::make_unique<TRdaClientDataSet>("qryMisc")) {
    ConfigureClientSocket();
    // The bar's own initial text; the socket writes its state there from now on.
    view_.SetStatusPanel(0, "No Connection");

    // DataSet carries the probe query that ConnectionCheck opens; both datasets share the one
    // socket.
    dataSet_->SetRdaClientSocket(clientSocket_.get());
    dataSet_->SetReadOnly(true);
    dataSet_->SQL().Add(kVersionQuery);
    qryMisc_->SetRdaClientSocket(clientSocket_.get());
    qryMisc_->SetReadOnly(true);

    // Built last because its context holds references to the socket and both datasets; the
    // destructor resets it first for the same reason.
    installer_ = std::make_unique<TModuleInstaller>(
        TModuleInstaller::Context{view_, report_, *clientSocket_, *dataSet_, *qryMisc_});
}

void TCSIUMainFlows::ConfigureClientSocket() {
    TRdaClientSocket& socket = *clientSocket_;
    // Loading stays true across every setting below and is cleared only at the end. The status bar
    // is attached after that.
    socket.Loading = true;
    socket.SetAddress("127.0.0.1");
    socket.SetPort(kDefaultRdaPort);
    socket.ClientType = ctNonBlocking;
    socket.ConnectAction = caNone;
    socket.LoginMaxAttempts = 0;
    socket.ApplicationName = "VynTolmInstall";
    socket.ApplicationVersion = "6.251";
    socket.SetEncryption(etRdaEncrypt);
    socket.SQLOptions = 1;  // ssNoTableNameInUpdateStatements
    socket.CacheMetaDataOptions = smNoCache;
    socket.SQLTransactionStart = "BEGIN TRANSACTION";
    socket.SQLTransactionEnd = "COMMIT";
    installer::ApplyUpdateKey(socket);
    socket.SetTls(installer::ConfiguredTls());
    // The handler captures this; the socket is a member, so it never outlives this object.
    socket.OnDisconnect = [this](TRdaCustomClientSocket* sender) {
        ClientSocketDisconnect(sender);
    };
    socket.WebServer().SetWinInet(false);
    socket.WebServer().WinInetToStatusBar = true;
    socket.WebServer().UseSSL = false;
    socket.WebServer().SSLOptions = 0;
    socket.WebServer().RdaHttpDll = "isapi/RdaHttp.dll";
    socket.WebServer().SetUseWebServer(true);
    socket.Loading = false;
    // From here on, the socket's panel texts go through the adapter into report_.
    socket.SetStatusBar(&statusBar_);
}

// The installer goes first because it refers to the socket and datasets. The socket is then
// detached from the status bar, so it no longer writes panels during teardown.
TCSIUMainFlows::~TCSIUMainFlows() {
    installer_.reset();
    clientSocket_->SetStatusBar(nullptr);
    // Datasets go first: they unregister from the socket.
    qryMisc_.reset();
    dataSet_.reset();
}

void TCSIUMainFlows::FormCreate() {
    view_.ShowInstallPage();
    view_.SetTestButton(true, true);
    view_.SetInstallButton(false, false);
    // Panel 1 shows the ApplicationVersion set in ConfigureClientSocket; panel 0 belongs to the
    // socket's state.
    view_.SetStatusPanel(1, "QORVA Extranet Software v" + clientSocket_->ApplicationVersion);
}

// The socket's OnDisconnect is wired here; it has no effect.
void TCSIUMainFlows::ClientSocketDisconnect(TRdaCustomClientSocket*) {}

void TCSIUMainFlows::ShowTransportStates() {
    view_.SetTransportStates(TCPIPStatus, HTTPStatus);
}

void TCSIUMainFlows::btnTestConnectionClick() {
    // Both states are reset so that a success from an earlier test cannot enable the install.
    TCPIPStatus = kNotTested;
    HTTPStatus = kNotTested;
    {
        HourGlass hourGlass;
        // HTTP is tried only when TCP/IP fails, so a TCP/IP success leaves HTTPStatus at
        // kNotTested. The hourglass ends before any message box shows.
        if (!ConnectionCheck(kTransportTcpIp)) ConnectionCheck(kTransportHttp);
    }
    report_.ShowPanel(0, "");
    report_.ShowPanel(1, "");
    ShowTransportStates();
    Log("connection test: TCP/IP " + TCPIPStatus + ", HTTP " + HTTPStatus);
    // Either transport succeeding is enough; install then uses TCP/IP when both are marked.
    if (TCPIPStatus == kSuccess || HTTPStatus == kSuccess) {
        view_.SetTestButton(false, false);
        view_.SetInstallButton(true, true);
        platform::CurrentUserMessages().Information(kTestSucceeded, kApplicationTitle);
    } else {
        view_.SetTestButton(true, true);
        view_.SetInstallButton(false, false);
        platform::CurrentUserMessages().Warning(kTestFailed, kApplicationTitle);
    }
}

bool TCSIUMainFlows::ConnectionCheck(const std::string& transport) {
    bool result = false;
    report_.ShowPanel(0, "");
    report_.ShowPanel(1, "Testing " + transport + " Connection");
    view_.RepaintStatusBar();
    ShowTransportStates();
    // Closing the dataset lets Open below run the probe query again.
    dataSet_->Close();
    const bool tcpip = transport == kTransportTcpIp;
    std::string& status = tcpip ? TCPIPStatus : HTTPStatus;
    try {
        // The socket is disconnected before SetupServer reconfigures it.
        clientSocket_->DisconnectAndWait();
        try {
            // TCP/IP resolves the RDA server's host name; HTTP uses kHttpRdaAddress. The web
            // server's host is resolved for both.
            const std::string rdaAddress =
                tcpip ? TNetWinsock::Instance().HostToAddress(view_.RdaServerText())
                      : kHttpRdaAddress;
            const std::string webAddress =
                TNetWinsock::Instance().HostToAddress(view_.WebServerText());
            const std::uint16_t rdaPort =
                PortFromEdit(view_.RdaServerPortText(), kDefaultRdaPort, kRdaServerPortEdit);
            const std::uint16_t webPort =
                PortFromEdit(view_.WebServerPortText(), kDefaultWebPort, kWebServerPortEdit);
            SetupServer(transport, rdaAddress, webAddress, view_.RdaHttpText(), rdaPort, webPort);
            if (!tcpip) LogProxyRoute(webAddress, webPort);
            clientSocket_->ConnectAndWait();
            dataSet_->Open();
            // An open result with no row counts as a failure, just as an exception does.
            if (dataSet_->IsEmpty()) {
                status = kFailed;
            } else {
                status = kSuccess;
                result = true;
            }
            // Only the normal path disconnects here; after an exception the disconnect at the next
            // check's start covers it.
            clientSocket_->DisconnectAndWait();
        } catch (...) {
            status = kFailed;
            throw;
        }
    } catch (const std::exception& e) {
        // A check's failure only marks its transport; why it failed (an unreachable proxy, one
        // that wants credentials) goes to the log and to whoever listens, since the socket
        // shows only what it has to show while the check waits.
        Log("connection test over " + transport + " failed: " + e.what());
        // Only std::exception reaches OnCheckError; any other exception is logged without a
        // message.
        if (OnCheckError) OnCheckError(transport, e.what());
    } catch (...) {
        Log("connection test over " + transport + " failed");
    }
    return result;
}

void TCSIUMainFlows::LogProxyRoute(const std::string& webAddress, std::uint16_t webPort) {
    // The POSTs take the road the module's GETs will take (platform/proxy_settings.h); the
    // proxy's name only, never its credentials.
    const platform::ProxyDecision route = platform::ProxyForRequest("http", webAddress, webPort);
    // A proxy logs its name and the variable it came from. With no proxy and no problem, the
    // direct route is logged; a reported problem logs nothing here.
    if (route.proxy) {
        Log("the HTTP test goes through the proxy " + route.proxy->Name() + " (" + route.variable +
            ")");
    } else if (route.problem.empty()) {
        Log("the HTTP test goes straight to the web server");
    }
}

void TCSIUMainFlows::SetupServer(const std::string& transport, const std::string& rdaAddress,
                                 const std::string& webAddress, const std::string& rdaHttpDll,
                                 int rdaPort, int webPort) {
    SetupTransport(*clientSocket_, transport, rdaAddress, webAddress, rdaHttpDll, rdaPort, webPort);
}

void TCSIUMainFlows::btnInstallClientClick() {
    view_.SetInstallButton(false, false);
    bool ok = false;
    try {
        // TCP/IP wins when both succeeded. When neither did, ok stays false and the failure
        // message follows.
        if (TCPIPStatus == kSuccess) {
            Log("install over TCP/IP");
            ok = installer_->InstallTCPIPClient();
        } else if (HTTPStatus == kSuccess) {
            Log("install over HTTP");
            ok = installer_->InstallHTTPClient();
        }
    } catch (const std::exception& e) {
        // Shown by the application's error box; the install button stays disabled.
        Log(std::string("install ended by an error: ") + e.what());
        throw;
    }
    if (ok) {
        Log("message: " + std::string(kInstallSucceeded));
        platform::CurrentUserMessages().Information(kInstallSucceeded, kApplicationTitle);
        // Termination is requested only after the user has seen the success box.
        platform::RequestTerminate();
        return;
    }
    Log("message: " + std::string(kInstallFailed));
    platform::CurrentUserMessages().Warning(kInstallFailed, kApplicationTitle);
    view_.SetInstallButton(true, false);
}
