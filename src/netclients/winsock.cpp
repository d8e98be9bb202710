/*
 * Resolves host names through one process-wide instance. A too-long name is refused, an IPv4
 * literal returns unchanged, and any other name goes to LookupIpv4, whose nonzero code becomes an
 * EWinsockError.
 */
#include "netclients/winsock.h"

#include <arpa/inet.h>

#include "netclients/ipv4_lookup.h"
#include "platform/socket_errors.h"

TNetWinsock& TNetWinsock::Instance() {
    static TNetWinsock instance;
    return instance;
}

std::string TNetWinsock::HostToAddress(const std::string& name) const {
    if (name.size() > kMaxHostNameLength) {
        throw EWinsockError(platform::kWsaENameTooLong,
                            "Host name too long: " + std::to_string(name.size()) +
                                " characters, at most " + std::to_string(kMaxHostNameLength) +
                                " are allowed");
    }
    in_addr parsed{};
    // The NUL check keeps c_str() from hiding a suffix, which could otherwise pass text after it
    // as a literal.
    if (name.find('\0') == std::string::npos && ::inet_pton(AF_INET, name.c_str(), &parsed) == 1) {
        return name;
    }
    netclients::Ipv4LookupResult found = netclients::LookupIpv4(name);
    if (found.code != 0) throw EWinsockError(found.code, platform::WinsockErrorText(found.code));
    return netclients::DottedText(found.address);
}

std::string HostToAddress(const std::string& name) {
    return TNetWinsock::Instance().HostToAddress(name);
}
