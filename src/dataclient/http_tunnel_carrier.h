#pragma once
// The socket's own carrier of the web-server route: each frame goes out as an HTTP/1.0 POST that
// the socket writes on its own connection to the web server, and the reply comes back on it. A
// request made without a connection opens one when its sender waits; the connect handler then
// writes it.
#include <string>

#include "dataclient/web_route_carrier.h"

class TRdaHttpTunnelCarrier : public TRdaWebRouteCarrier {
  public:
    using TRdaWebRouteCarrier::TRdaWebRouteCarrier;

    bool BeginReplyWait() override;

  protected:
    std::string Wrap(std::string frame) const override;
};
