#include "dataclient/http_request.h"

namespace rda {

std::string HttpPostPath(std::string_view httpDll, std::string_view routeAddress, int routePort,
                         int timeout) {
    std::string path = "/";
    path.append(httpDll);
    path += "/RDA?";
    path.append(routeAddress);
    path += "&" + std::to_string(routePort) + "&" + std::to_string(timeout);
    return path;
}

std::string HttpTunnelRequest(std::string_view httpDll, std::string_view routeAddress,
                              int routePort, std::string_view frame) {
    std::string request = "POST /";
    request.append(httpDll);
    request += "/Rda?&";
    request.append(routeAddress);
    request += "&" + std::to_string(routePort) + " HTTP/1.0\r\n";
    request += "Accept: */*\r\n";
    request += "Accept-Language: en-us\r\n";
    request += "Content-Type: application/x-www-form-urlencoded\r\n";
    // The trailing space after the product token is what the extension has always been sent.
    request += "User-Agent: Mozilla/4.0 \r\n";
    request += "Connection: Keep-Alive\r\n";
    request += "Content-Length: " + std::to_string(frame.size()) + "\r\n\r\n";
    request.append(frame);
    return request;
}

}  // namespace rda
