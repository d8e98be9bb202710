#include "dataclient/http_tunnel_carrier.h"

#include "dataclient/http_request.h"
#include "dataclient/web_server.h"

bool TRdaHttpTunnelCarrier::BeginReplyWait() {
    // A request written on a connection kept alive from the previous one waits for its reply
    // like any other; only a socket without a connection has to open one first (its connect
    // handler writes the queued request).
    if (!host_.ConnectionActive()) host_.Connect();
    return true;
}

std::string TRdaHttpTunnelCarrier::Wrap(std::string frame) const {
    const TRdaCarrierSettings route = host_.Settings();
    return rda::HttpTunnelRequest(route.web.RdaHttpDll, route.routeServerAddress,
                                  route.routeServerPort, frame);
}
