// Switching between the routes: the route's settings and status texts here; which carrier a
// route uses, TRdaSocketConnection knows (ChooseCarrier, in client_socket.cpp, installs it).
#include <utility>

#include "dataclient/client_socket.h"
#include "dataclient/http_stage.h"

void TRdaClientSocket::ApplyUseWebServer(bool value) {
    if (value) {
        connection_.SetRoute(TRdaRoute::kWebServer);
        ChooseCarrier();
        std::string routeServer = webServer_->RdaServerAddress;
        if (routeServer.empty()) routeServer = !Address().empty() ? Address() : Host();
        connection_.SetRouteServer(std::move(routeServer), webServer_->RdaServerPort);
        SetHost(webServer_->WebServerAddress);
        SetPort(webServer_->WebServerPort);
        if (!Active()) SetAddress("");
        facing_.ShowPanelText(0, "");
        if (webServer_->WinInetToStatusBar && !OnWinInetStatus) {
            // Bound to this socket, not to the sender: a dataset's private copy has no status
            // bar of its own, and its stages show in this socket's bar.
            OnWinInetStatus = [this](TRdaClientSocket*, unsigned stage, const void*, unsigned) {
                // Shown as the stage happens; the running wait repaints, so there is no need to
                // process the whole message queue here (that would let user input through the
                // modal wait).
                facing_.ShowPanelText(1, rda::HttpStageText(stage));
            };
        }
        return;
    }
    connection_.SetRoute(TRdaRoute::kDirect);
    ChooseCarrier();
    connection_.SetRouteServer("", 0);
    ClientType = ctNonBlocking;
    if (Address().empty() && Host().empty() && !webServer_->RdaServerAddress.empty()) {
        const std::string& target = webServer_->RdaServerAddress;
        char first = target[0];
        if ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z')) {
            SetHost(target);
        } else {
            SetAddress(target);
        }
        SetPort(webServer_->RdaServerPort);
    }
}

void TRdaClientSocket::SetWebServerRoute(const std::string& webServerHost,
                                         const std::string& rdaServerAddress, int rdaServerPort,
                                         int webServerPort, const std::string& httpDll) {
    connection_.SetRoute(TRdaRoute::kWebServer);
    ChooseCarrier();
    SetAddress("");
    SetHost(webServerHost);
    SetPort(webServerPort);
    webServer_->RdaHttpDll = httpDll;
    webServer_->WebServerAddress = webServerHost;
    webServer_->WebServerPort = webServerPort;
    webServer_->RdaServerAddress = rdaServerAddress;
    webServer_->RdaServerPort = rdaServerPort;
    connection_.SetRouteServer(rdaServerAddress, rdaServerPort);
}
