/*
 * Reads the gateway's request target without any I/O. It checks that a path names the extension,
 * splits the query into an address, a port and an optional time-out, and tells whether an address
 * is loopback.
 */
#include "gateway/gateway_url.h"

#include <arpa/inet.h>

#include <vector>

#include "platform/ascii.h"

namespace server {

namespace {

// The longest host name that DNS allows in dotted text.
constexpr std::size_t kMaxAddressLength = 253;

using platform::EndsWithNoCase;
using platform::EqualsNoCase;

// A decimal number without sign of at most `maxDigits` digits.
std::optional<long> Number(std::string_view text, std::size_t maxDigits) {
    // The digit limit keeps the value far from overflow: five digits reach at most 99999.
    if (text.empty() || text.size() > maxDigits) return std::nullopt;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool UsableAddress(std::string_view address) {
    if (address.empty() || address.size() > kMaxAddressLength) return false;
    for (char c : address) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

bool IsExtensionPath(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    // A slash at 0 leaves no extension segment, so "/rda" is refused.
    if (slash == std::string_view::npos || slash == 0) return false;
    // For example, "/x/RDAHTTP.DLL/Rda" passes: its last segment is "Rda" and the rest ends in
    // "rdahttp.dll".
    if (!EqualsNoCase(path.substr(slash + 1), "rda")) return false;
    return EndsWithNoCase(path.substr(0, slash), "rdahttp.dll");
}

std::optional<GatewayTarget> ParseGatewayTarget(std::string_view requestTarget) {
    const std::size_t question = requestTarget.find('?');
    if (question == std::string_view::npos) return std::nullopt;
    std::string_view query = requestTarget.substr(question + 1);
    // Both forms are "&"-separated lists; the HTTP/1.0 form starts with an empty item.
    std::vector<std::string_view> items;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        std::string_view item = query.substr(0, amp);
        // Empty items are dropped, so "?&h&80" and "?h&80" both give {"h", "80"}.
        if (!item.empty()) items.push_back(item);
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    if (items.size() < 2 || items.size() > 3) return std::nullopt;
    if (!UsableAddress(items[0])) return std::nullopt;
    auto port = Number(items[1], 5);
    // Five digits still allow 70000, so the range is checked here.
    if (!port || *port < 1 || *port > 65535) return std::nullopt;
    GatewayTarget target;
    target.address.assign(items[0]);
    target.port = static_cast<int>(*port);
    if (items.size() == 3) {
        auto timeout = Number(items[2], 5);
        // A time-out of 0 is accepted here, and later use treats it as none named.
        if (!timeout) return std::nullopt;
        target.timeoutSeconds = static_cast<int>(*timeout);
    }
    return target;
}

bool IsLoopbackTarget(std::string_view address) {
    if (EqualsNoCase(address, "localhost")) return true;
    in_addr parsed{};
    const std::string text(address);
    if (::inet_pton(AF_INET, text.c_str(), &parsed) != 1) return false;
    return (ntohl(parsed.s_addr) >> 24) == 127;
}

}  // namespace server
