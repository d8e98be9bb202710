// Switching between the routes, and the one place that knows which carrier a route uses.
#include <typeinfo>

#include "dataclient/client_socket.h"
#include "dataclient/direct_carrier.h"
#include "dataclient/http_stack_carrier.h"
#include "dataclient/http_tunnel_carrier.h"

namespace {

// Keeps the carrier when it already is a C: a carrier holds the state of a reply in progress.
template <class C>
void Install(std::shared_ptr<TRdaCarrier>& carrier, TRdaCarrierHost& host) {
    if (carrier) {
        const TRdaCarrier& current = *carrier;
        if (typeid(current) == typeid(C)) return;
    }
    carrier = std::make_shared<C>(host);
}

}  // namespace

void TRdaClientSocket::ChooseCarrier() {
    if (route_ == TRdaRoute::kDirect) {
        Install<TRdaDirectCarrier>(carrier_, HostForCarriers());
    } else if (webServer_->WinInet()) {
        Install<TRdaHttpStackCarrier>(carrier_, HostForCarriers());
    } else {
        Install<TRdaHttpTunnelCarrier>(carrier_, HostForCarriers());
    }
    assembler_.SetRepliesCarryHttpHead(carrier_->RepliesMayCarryHttpHead());
}

void TRdaClientSocket::UseRoute(TRdaRoute route) {
    route_ = route;
    ChooseCarrier();
}

void TRdaClientSocket::ApplyUseWebServer(bool value) {
    if (value) {
        UseRoute(TRdaRoute::kWebServer);
        if (!webServer_->RdaServerAddress.empty()) {
            routeServerAddress_ = webServer_->RdaServerAddress;
        } else if (!Address().empty()) {
            routeServerAddress_ = Address();
        } else {
            routeServerAddress_ = Host();
        }
        routeServerPort_ = webServer_->RdaServerPort;
        SetHost(webServer_->WebServerAddress);
        SetPort(webServer_->WebServerPort);
        if (!Active()) SetAddress("");
        ShowPanelText(0, "");
        if (webServer_->WinInetToStatusBar && !OnWinInetStatus) {
            // Bound to this socket, not to the sender: a dataset's private copy has no status
            // bar of its own, and its stages show in this socket's bar.
            OnWinInetStatus = [this](TRdaClientSocket*, unsigned stage, const void*, unsigned) {
                ShowHttpStageText(stage);
            };
        }
        return;
    }
    UseRoute(TRdaRoute::kDirect);
    routeServerAddress_.clear();
    routeServerPort_ = 0;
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
    UseRoute(TRdaRoute::kWebServer);
    SetAddress("");
    SetHost(webServerHost);
    SetPort(webServerPort);
    webServer_->RdaHttpDll = httpDll;
    webServer_->WebServerAddress = webServerHost;
    webServer_->WebServerPort = webServerPort;
    webServer_->RdaServerAddress = rdaServerAddress;
    webServer_->RdaServerPort = rdaServerPort;
    routeServerAddress_ = rdaServerAddress;
    routeServerPort_ = rdaServerPort;
}
