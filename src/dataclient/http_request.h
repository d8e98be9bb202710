#pragma once
// The request forms of the web-server route, as pure functions: the URL path of the HTTP
// stack's POST and the HTTP/1.0 request the socket writes itself on its own connection, to the
// web server or, in the proxy's form, to a web proxy.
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

// What a request through a web proxy adds: the web server it is meant for, and the
// Proxy-Authorization value ("Basic ...") when credentials are known.
struct HttpTunnelProxyForm {
    std::string_view webHost;
    int webPort = 0;
    // Empty: the request carries no credentials.
    std::string_view authorization;
};

// The same request as a web proxy takes it: the absolute URI "http://WEBHOST:WEBPORT/..." in the
// request line, a Host field naming the web server, the proxy's credentials when known, and
// everything else as HttpTunnelRequest writes it.
std::string HttpTunnelProxyRequest(const HttpTunnelProxyForm& proxy, std::string_view httpDll,
                                   std::string_view routeAddress, int routePort,
                                   std::string_view frame);

}  // namespace rda
