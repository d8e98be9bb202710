#pragma once
// IPv4 host lookup and dotted-address texts, the one place that calls the system resolver.
#include <netinet/in.h>

#include <string>
#include <string_view>

namespace netclients {

struct Ipv4LookupResult {
    int code = 0;  // socket error code (platform/socket_errors.h); 0 on success
    in_addr address{};
};

// Looks name up (IPv4 only) and returns the first address. Names under the reserved top-level
// domain "invalid" fail at once as "host not found" without asking any name server, and so do
// names holding a NUL byte, which the system resolver would silently cut short.
Ipv4LookupResult LookupIpv4(const std::string& name);

// "a.b.c.d" as four decimal numbers.
std::string DottedText(in_addr address);

// Four dot-separated parts, each decimal digits only with a value from 0 to 255 ("010" is ten,
// never octal); fills address when it is one.
bool ParseDottedQuad(std::string_view text, in_addr* address);

}  // namespace netclients
