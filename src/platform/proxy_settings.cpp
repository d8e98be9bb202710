/*
 * Decides per request whether a proxy is used and which one, reading environment variables the way
 * the header describes. DecideProxy picks the variable by scheme through FirstSet and checks the
 * no_proxy list with NoProxyMatches. NoProxyMatches splits entries, and EntryMatches parses each
 * through SplitHostPort and PortNumber; both sides are normalized with HostKey. ParseProxyUrl
 * reads the proxy, and its failure text becomes the decision's problem. BasicCredentials builds
 * the header value. Nothing keeps state between calls.
 */
#include "platform/proxy_settings.h"

#include <cstdlib>
#include <initializer_list>

#include "platform/ascii.h"

namespace platform {
namespace {

// What curl assumes for a proxy named without a port.
constexpr std::uint16_t kDefaultProxyPort = 1080;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The result views the same buffer as the argument, so it lives only as long as that text.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// "a%3Ab" gives "a:b". A '%' with fewer than two characters after it, or a negative HexDigit
// result, gives nullopt.
std::optional<std::string> PercentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = HexDigit(text[i + 1]);
        const int low = HexDigit(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// 1 to 65535 in decimal digits only; nullopt otherwise.
std::optional<std::uint16_t> PortNumber(std::string_view text) {
    // Capping the length at five digits keeps value at most 99999, so the sum cannot overflow.
    // "080" gives 80, while "0" and "65536" fail the range check.
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value < 1 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// A host (bracketed when it is an IPv6 address) and an optional ":PORT". False when the text
// is neither.
bool SplitHostPort(std::string_view text, std::string_view& host, std::string_view& port,
                   bool& hasPort) {
    // host and port are only written when found, so callers start them empty.
    hasPort = false;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) return false;
        // "[::1]:8080" gives host "::1" and port "8080", and "[::1]" gives no port. "[::1]x" is
        // false, and "[::1]:" gives an empty port that PortNumber later rejects.
        host = text.substr(1, close - 1);
        const std::string_view rest = text.substr(close + 1);
        if (rest.empty()) return true;
        if (rest.front() != ':') return false;
        port = rest.substr(1);
        hasPort = true;
        return true;
    }
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        host = text;
        return true;
    }
    // "fe80::1" stays whole, while "a:b" with one colon splits into host "a" and port "b".
    if (text.find(':', colon + 1) != std::string_view::npos) {
        // More than one colon without brackets: an IPv6 address alone.
        host = text;
        return true;
    }
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    hasPort = true;
    return true;
}

// "[FE80::1]" becomes "fe80::1" and "Example.COM." becomes "example.com", so both sides of a
// comparison share one form.
std::string HostKey(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    while (!host.empty() && host.back() == '.') host.remove_suffix(1);
    return ToLowerAscii(host);
}

bool EntryMatches(std::string_view entry, const std::string& host, std::uint16_t port) {
    std::string_view entryHost, entryPort;
    bool hasPort = false;
    if (!SplitHostPort(entry, entryHost, entryPort, hasPort)) return false;
    if (hasPort) {
        const std::optional<std::uint16_t> number = PortNumber(entryPort);
        // An entry whose port is not a port matches nothing rather than every port.
        if (!number || *number != port) return false;
    }
    while (!entryHost.empty() && entryHost.front() == '.') entryHost.remove_prefix(1);
    const std::string name = HostKey(entryHost);
    // An entry such as ":80" or "." leaves no name and matches nothing.
    if (name.empty()) return false;
    if (host == name) return true;
    return host.size() > name.size() &&
           host.compare(host.size() - name.size(), name.size(), name) == 0 &&
           host[host.size() - name.size() - 1] == '.';
}

// A variable set only to blanks counts as unset, so an empty https_proxy falls through to
// HTTPS_PROXY.
const char* FirstSet(const EnvironmentLookup& environment, std::initializer_list<const char*> names,
                     const char*& used) {
    for (const char* name : names) {
        const char* value = environment(name);
        if (value && !Trimmed(value).empty()) {
            used = name;
            return value;
        }
    }
    used = nullptr;
    return nullptr;
}

}  // namespace

std::string ProxyEndpoint::Name() const {
    // The stored host carries no brackets, so any colon marks an IPv6 literal that needs them
    // back.
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::optional<ProxyEndpoint> ParseProxyUrl(std::string_view text, std::string& problem) {
    problem.clear();
    text = Trimmed(text);
    // Without "://" the text is read as an http proxy; the scheme is compared without regard to
    // case.
    if (const std::size_t sep = text.find("://"); sep != std::string_view::npos) {
        const std::string scheme = ToLowerAscii(text.substr(0, sep));
        if (scheme != "http") {
            problem =
                "the proxy's scheme \"" + scheme + "\" is not supported (only http:// proxies are)";
            return std::nullopt;
        }
        text.remove_prefix(sep + 3);
    }
    // The authority ends at the first '/', '?' or '#'.
    std::string_view authority = text.substr(0, text.find_first_of("/?#"));
    ProxyEndpoint proxy;
    // rfind takes the last '@', and find takes the first ':' of the user info, so "u:p@s:s@host"
    // gives user "u" and password "p@s:s".
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view userInfo = authority.substr(0, at);
        const std::size_t colon = userInfo.find(':');
        const std::optional<std::string> user = PercentDecoded(userInfo.substr(0, colon));
        const std::optional<std::string> password =
            colon == std::string_view::npos ? std::optional<std::string>(std::string())
                                            : PercentDecoded(userInfo.substr(colon + 1));
        if (!user || !password) {
            problem = "the proxy's user name or password has a broken %-escape";
            return std::nullopt;
        }
        proxy.hasCredentials = true;
        proxy.userName = *user;
        proxy.password = *password;
        authority.remove_prefix(at + 1);
    }
    std::string_view host, port;
    bool hasPort = false;
    if (!SplitHostPort(authority, host, port, hasPort) || host.empty()) {
        problem = "no proxy host can be read from it";
        return std::nullopt;
    }
    for (char c : host) {
        if (static_cast<unsigned char>(c) <= ' ' || c == '@' || c == '[' || c == ']') {
            problem = "the proxy host \"" + std::string(host) + "\" is not a host name";
            return std::nullopt;
        }
    }
    proxy.host = std::string(host);
    proxy.port = kDefaultProxyPort;
    if (hasPort) {
        const std::optional<std::uint16_t> number = PortNumber(port);
        if (!number) {
            problem = "the proxy port \"" + std::string(port) + "\" is not a port from 1 to 65535";
            return std::nullopt;
        }
        proxy.port = *number;
    }
    return proxy;
}

// The host is normalized once; commas and blanks both end an entry. Runs of separators yield empty
// entries, which are skipped. "*" counts only as a whole entry.
bool NoProxyMatches(std::string_view list, std::string_view host, std::uint16_t port) {
    const std::string key = HostKey(host);
    std::size_t from = 0;
    while (from < list.size()) {
        std::size_t end = from;
        while (end < list.size() && list[end] != ',' && !IsBlank(list[end])) ++end;
        const std::string_view entry = list.substr(from, end - from);
        // Skipping one separator is enough because the next empty entry is dropped; past the end
        // the loop stops.
        from = end + 1;
        if (entry.empty()) continue;
        if (entry == "*") return true;
        if (EntryMatches(entry, key, port)) return true;
    }
    return false;
}

ProxyDecision DecideProxy(const EnvironmentLookup& environment, std::string_view scheme,
                          std::string_view host, std::uint16_t port) {
    ProxyDecision decision;
    // Any scheme other than "https", in any letter case, uses http_proxy.
    const bool https = EqualsNoCase(scheme, "https");
    const char* variable = nullptr;
    const char* value = https ? FirstSet(environment, {"https_proxy", "HTTPS_PROXY"}, variable)
                              : FirstSet(environment, {"http_proxy"}, variable);
    // With no proxy variable, the request goes direct and no_proxy is never read.
    if (!value) return decision;
    const char* noProxyVariable = nullptr;
    if (const char* noProxy = FirstSet(environment, {"no_proxy", "NO_PROXY"}, noProxyVariable);
        noProxy && NoProxyMatches(noProxy, host, port)) {
        return decision;
    }
    // The variable is recorded before parsing, so a parse failure can name it.
    decision.variable = variable;
    std::string problem;
    decision.proxy = ParseProxyUrl(value, problem);
    if (!decision.proxy) {
        decision.problem = "The proxy setting " + decision.variable + " cannot be used: " + problem;
    }
    return decision;
}

ProxyDecision ProxyForRequest(std::string_view scheme, std::string_view host, std::uint16_t port) {
    return DecideProxy([](const char* name) { return std::getenv(name); }, scheme, host, port);
}

// Base64 with '=' padding. "a:b" (0x61 0x3A 0x62) splits into 24, 19, 41, 34 and gives "YTpi", so
// the result is "Basic YTpi".
std::string BasicCredentials(std::string_view userName, std::string_view password) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string plain = std::string(userName) + ":" + std::string(password);
    std::string out = "Basic ";
    std::size_t i = 0;
    for (; i + 2 < plain.size(); i += 3) {
        const unsigned n = (static_cast<unsigned char>(plain[i]) << 16) |
                           (static_cast<unsigned char>(plain[i + 1]) << 8) |
                           static_cast<unsigned char>(plain[i + 2]);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    // One or two bytes are left over. "u:" gives indexes 29, 19, 40 and then '=', which is "dTo=";
    // with one byte left, the third character is '=' too.
    if (i < plain.size()) {
        unsigned n = static_cast<unsigned char>(plain[i]) << 16;
        if (i + 1 < plain.size()) n |= static_cast<unsigned char>(plain[i + 1]) << 8;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += i + 1 < plain.size() ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

}  // namespace platform
