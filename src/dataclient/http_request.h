#pragma once
// The request forms of the web-server route, as pure functions: the URL path of the HTTP
// stack's POST and the HTTP/1.0 request the socket writes itself on its own connection.
#include <string>
#include <string_view>

namespace rda {

// "/<httpDll>/RDA?<address>&<port>&<timeout>" (the HTTP stack's carrier).
std::string HttpPostPath(std::string_view httpDll, std::string_view routeAddress, int routePort,
                         int timeout);

// The whole HTTP/1.0 request around one frame (the socket's own carrier). It names no Host:
// the extension finds the data server in the URL.
std::string HttpTunnelRequest(std::string_view httpDll, std::string_view routeAddress,
                              int routePort, std::string_view frame);

}  // namespace rda
