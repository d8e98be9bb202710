#pragma once
// The two URL forms of the HTTP gateway, read without any I/O:
//   /<extension path>/RDA?<address>&<port>&<timeout>   (clients on the HTTP stack)
//   /<extension path>/Rda?&<address>&<port>            (clients writing HTTP/1.0 themselves)
// The extension path must end in "rdahttp.dll" and the last segment must be "rda", both
// without regard to case.
#include <optional>
#include <string>
#include <string_view>

namespace server {

struct GatewayTarget {
    std::string address;
    int port = 0;
    // Seconds the client lets the gateway wait for the data server; -1 when the URL names none.
    int timeoutSeconds = -1;
};

// True when the (decoded) path names the extension.
bool IsExtensionPath(std::string_view path);

// The data server named by a request target (path and query as sent). Nullopt when the query
// does not name an address and a port in 1..65535, or a time-out is not a number.
std::optional<GatewayTarget> ParseGatewayTarget(std::string_view requestTarget);

// True for an IPv4 address in 127.0.0.0/8 written as a dotted quad, or "localhost".
bool IsLoopbackTarget(std::string_view address);

}  // namespace server
