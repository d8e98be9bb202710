/*
 * Builds the strings the web-server route sends. HttpPostPath gives the HTTP stack's URL path.
 * Both tunnel functions use TunnelTarget for the request target and TunnelFieldsAndBody for the
 * fixed fields, the length and the frame. The proxy form only puts an absolute URI, a Host field
 * and optional credentials in front of those fields.
 */
#include "dataclient/http_request.h"

namespace rda {
namespace {

// "/<httpDll>/Rda?&<address>&<port>": the extension finds the data server in the query.
std::string TunnelTarget(std::string_view httpDll, std::string_view routeAddress, int routePort) {
    std::string target = "/";
    target.append(httpDll);
    target += "/Rda?&";
    target.append(routeAddress);
    // Example: dll "rda", address "srv" and port 7000 give "/rda/Rda?&srv&7000".
    target += "&" + std::to_string(routePort);
    return target;
}

// Everything after the request line and the proxy's fields.
std::string TunnelFieldsAndBody(std::string_view frame) {
    std::string rest = "Accept: */*\r\n";
    rest += "Accept-Language: en-us\r\n";
    rest += "Content-Type: application/x-www-form-urlencoded\r\n";
    // The trailing space after the product token is what the extension has always been sent.
    rest += "User-Agent: Mozilla/4.0 \r\n";
    rest += "Connection: Keep-Alive\r\n";
    rest += "Content-Length: " + std::to_string(frame.size()) + "\r\n\r\n";
    rest.append(frame);
    return rest;
}

}  // namespace

std::string HttpPostPath(std::string_view httpDll, std::string_view routeAddress, int routePort,
                         int timeout) {
    std::string path = "/";
    path.append(httpDll);
    path += "/RDA?";
    path.append(routeAddress);
    // This path differs from the tunnel target: it has "RDA", no "&" after "?", and the timeout as
    // a third field.
    path += "&" + std::to_string(routePort) + "&" + std::to_string(timeout);
    return path;
}

std::string HttpTunnelRequest(std::string_view httpDll, std::string_view routeAddress,
                              int routePort, std::string_view frame) {
    return "POST " + TunnelTarget(httpDll, routeAddress, routePort) + " HTTP/1.0\r\n" +
           TunnelFieldsAndBody(frame);
}

std::string HttpTunnelProxyRequest(const HttpTunnelProxyForm& proxy, std::string_view httpDll,
                                   std::string_view routeAddress, int routePort,
                                   std::string_view frame) {
    std::string authority(proxy.webHost);
    // A host that contains a colon is taken as IPv6 and put in brackets, so its colons stay apart
    // from the port's: "::1" with port 80 gives "[::1]:80".
    if (authority.find(':') != std::string::npos) authority = "[" + authority + "]";
    authority += ":" + std::to_string(proxy.webPort);
    std::string request = "POST http://" + authority +
                          TunnelTarget(httpDll, routeAddress, routePort) + " HTTP/1.0\r\n";
    request += "Host: " + authority + "\r\n";
    if (!proxy.authorization.empty())
        request += "Proxy-Authorization: " + std::string(proxy.authorization) + "\r\n";
    return request + TunnelFieldsAndBody(frame);
}

}  // namespace rda
