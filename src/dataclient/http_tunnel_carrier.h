#pragma once
// The socket's own carrier of the web-server route: each frame goes out as an HTTP/1.0 POST that
// the socket writes on its own connection to the web server, and the reply comes back on it. A
// request made without a connection opens one when its sender waits; the connect handler then
// writes it.
//
// The route's one proxy decision (platform/proxy_settings.h) is taken for every connection: when
// a proxy applies, the connection goes to it and the requests on it take the proxy's form. A
// proxy that asks for credentials gets those typed earlier in the run or the setting's own, then
// what the user types (IRdaSocketUser::AskProxyCredentials), each try on a new connection; a
// proxy that cannot be passed or reached, or a setting that cannot be used, ends the request
// with a text naming it.
#include <optional>
#include <string>

#include "dataclient/web_route_carrier.h"
#include "platform/proxy_auth.h"
#include "platform/proxy_settings.h"

class TRdaHttpTunnelCarrier : public TRdaWebRouteCarrier {
  public:
    using TRdaWebRouteCarrier::TRdaWebRouteCarrier;

    bool BeginReplyWait() override;
    // The web server, or the proxy the decision names; raises the setting's problem.
    TRdaSocketEndpoint ConnectEndpoint(TRdaSocketEndpoint named) override;
    void Opened() override;
    // A connection to a proxy that never opened is the proxy's failure.
    std::string SocketFailed(const std::string& error) override;

  protected:
    std::string Wrap(std::string frame) const override;
    // A proxy asking for credentials: asked, and sent again, or the request ends.
    bool AnswerErrorReply(int status) override;
    void ReplyArrived() override;
    // A proxy's connection is used again only when the proxy says it stays open.
    bool ClosesWhatTheServerEnds() const override { return proxy_.has_value(); }

  private:
    // The proxy the connection goes through; none: straight to the web server.
    std::optional<platform::ProxyEndpoint> proxy_;
    // The credentials offered to that proxy, kept over the tries of a request.
    std::optional<platform::ProxyCredentialOffer> offer_;
    // The connection of the present road has opened.
    bool opened_ = false;
};
