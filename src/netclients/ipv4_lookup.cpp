/*
 * Turns host names into IPv4 addresses and converts addresses to and from dotted text. LookupIpv4
 * stops names the resolver must not see, asks getaddrinfo for IPv4 stream entries and maps
 * failures to the socket error codes of platform/socket_errors.h. DottedText and ParseDottedQuad
 * compute in host byte order and keep the address itself in network order.
 */
#include "netclients/ipv4_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/ascii.h"
#include "platform/socket_errors.h"

namespace netclients {
namespace {

bool IsReservedInvalidName(std::string_view name) {
    if (!name.empty() && name.back() == '.') name.remove_suffix(1);
    constexpr std::string_view kTld = "invalid";
    if (!platform::EndsWithNoCase(name, kTld)) return false;
    // Once a trailing dot is dropped, the match must be a whole label: "x.INVALID." and "invalid"
    // pass, while "notinvalid" fails because the character before the suffix is not a dot.
    return name.size() == kTld.size() || name[name.size() - kTld.size() - 1] == '.';
}

}  // namespace

Ipv4LookupResult LookupIpv4(const std::string& name) {
    Ipv4LookupResult result;
    if (name.find('\0') != std::string::npos || IsReservedInvalidName(name)) {
        result.code = platform::kWsaHostNotFound;
        return result;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    errno = 0;
    int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &list);
    // Saved at once so no later call can change errno before the mapping, which receives both the
    // resolver code and errno.
    int savedErrno = errno;
    if (rc != 0) {
        result.code = platform::WinsockCodeFromResolverError(rc, savedErrno);
        return result;
    }
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        // Entries of another family or with too short an address are skipped; memcpy copies into
        // an aligned sockaddr_in rather than casting ai_addr.
        if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in sin;
            std::memcpy(&sin, ai->ai_addr, sizeof(sin));
            result.address = sin.sin_addr;
            ::freeaddrinfo(list);
            return result;
        }
    }
    ::freeaddrinfo(list);
    result.code = platform::kWsaNoData;
    return result;
}

std::string DottedText(in_addr address) {
    std::uint32_t h = ntohl(address.s_addr);
    return std::to_string((h >> 24) & 0xFF) + "." + std::to_string((h >> 16) & 0xFF) + "." +
           std::to_string((h >> 8) & 0xFF) + "." + std::to_string(h & 0xFF);
}

bool ParseDottedQuad(std::string_view text, in_addr* address) {
    std::uint32_t value = 0;
    int parts = 0;
    size_t pos = 0;
    while (true) {
        size_t dot = text.find('.', pos);
        std::string_view part =
            text.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
        if (part.empty()) return false;
        unsigned number = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return false;
            number = number * 10 + static_cast<unsigned>(c - '0');
            if (number > 255) return false;
        }
        value = (value << 8) | number;
        ++parts;
        if (dot == std::string_view::npos) break;
        if (parts == 4) return false;
        pos = dot + 1;
    }
    if (parts != 4) return false;
    if (address) address->s_addr = htonl(value);
    return true;
}

}  // namespace netclients
