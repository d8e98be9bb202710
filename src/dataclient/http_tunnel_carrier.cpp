#include "dataclient/http_tunnel_carrier.h"

#include <cstdint>
#include <utility>

#include "dataclient/http_request.h"
#include "dataclient/socket_user.h"
#include "dataclient/web_server.h"
#include "platform/exception.h"

bool TRdaHttpTunnelCarrier::BeginReplyWait() {
    // A request written on a connection kept alive from the previous one waits for its reply
    // like any other; only a socket without a connection has to open one first (its connect
    // handler writes the queued request).
    if (host_.ConnectionActive()) return true;
    try {
        host_.Connect();
    } catch (...) {
        // No connection can be made (an unusable proxy setting): what waits for it is given up.
        host_.OutQueue().clear();
        throw;
    }
    return true;
}

TRdaSocketEndpoint TRdaHttpTunnelCarrier::ConnectEndpoint(TRdaSocketEndpoint named) {
    opened_ = false;
    proxy_.reset();
    // A port no connect can use is left to the socket to report.
    if (named.port <= 0 || named.port > 65535) return named;
    const platform::ProxyDecision decision =
        platform::ProxyForRequest("http", named.host, static_cast<std::uint16_t>(named.port));
    // Going around a proxy the user set up is never what was asked for.
    if (!decision.problem.empty()) throw Exception(decision.problem);
    proxy_ = decision.proxy;
    if (!proxy_) {
        offer_.reset();
        return named;
    }
    // A new try of a request keeps what the user typed for it.
    if (!offer_ || offer_->ProxyName() != proxy_->Name()) offer_.emplace(*proxy_);
    return {proxy_->host, proxy_->port};
}

void TRdaHttpTunnelCarrier::Opened() {
    opened_ = true;
    TRdaWebRouteCarrier::Opened();
}

std::string TRdaHttpTunnelCarrier::SocketFailed(const std::string& error) {
    TRdaWebRouteCarrier::SocketFailed(error);
    if (!proxy_ || opened_) return {};
    return platform::ProxyUnreachableText(proxy_->Name(), error);
}

std::string TRdaHttpTunnelCarrier::Wrap(std::string frame) const {
    const TRdaCarrierSettings route = host_.Settings();
    if (!proxy_) {
        return rda::HttpTunnelRequest(route.web.RdaHttpDll, route.routeServerAddress,
                                      route.routeServerPort, frame);
    }
    const std::string authorization = offer_ ? offer_->Authorization() : std::string();
    return rda::HttpTunnelProxyRequest(
        {.webHost = route.serverName, .webPort = route.serverPort, .authorization = authorization},
        route.web.RdaHttpDll, route.routeServerAddress, route.routeServerPort, frame);
}

bool TRdaHttpTunnelCarrier::AnswerErrorReply(int status) {
    if (!proxy_ || !offer_) return false;
    const bool offered = offer_->Offered();
    if (!platform::AsksForProxyCredentials(status, offered)) {
        // Let through, though the web server did not like the request.
        offer_->Accepted();
        return false;
    }
    const bool answered = offer_->AskAgain([this](std::string& userName, std::string& password) {
        return host_.User().AskProxyCredentials(userName, password);
    });
    // However long the user took, the wait's silence starts now.
    host_.NoteActivity();
    if (answered) {
        SendAgain();
        return true;
    }
    const std::string proxyName = offer_->ProxyName();
    // The next request starts again from what the run knows.
    offer_.reset();
    FailRequest(platform::ProxyCredentialsMissingText(proxyName, offered));
}

void TRdaHttpTunnelCarrier::ReplyArrived() {
    if (offer_) offer_->Accepted();
}
