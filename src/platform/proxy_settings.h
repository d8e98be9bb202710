#pragma once
// Which web proxy, if any, a request to a web server goes through: the one decision that the
// tunnel's POSTs, the directory lookup and the module download all take, so that an install
// never takes a road its connection test did not.
//
// The settings are where Linux programs keep them, read as curl reads them:
//   http_proxy               for http:// requests (lower case only: a CGI program gets the
//                            client's "Proxy:" header as HTTP_PROXY, so the upper-case name
//                            cannot be trusted)
//   https_proxy, HTTPS_PROXY for https:// requests, the lower-case name first
//   no_proxy, NO_PROXY       the servers reached directly, the lower-case name first
// An unset or empty variable means no proxy. A proxy is "[http://][USER[:PASSWORD]@]HOST[:PORT]
// [/]", the port 1080 when none is given, user and password percent-encoded; only plain HTTP
// proxies are spoken to. no_proxy is a list separated by commas or blanks: "*" alone matches
// every server; an entry matches its host and every name below it ("example.com" and
// ".example.com" both match example.com and www.example.com), names without regard to letter
// case; "HOST:PORT" (or "[V6]:PORT") matches only that port.
//
// Nothing here does I/O: the environment comes in as a lookup, so the table of cases in the
// test sees exactly what a user's shell would hand over.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct ProxyEndpoint {
    std::string host;
    std::uint16_t port = 0;
    // From the proxy URL, percent-decoded; hasCredentials tells "user:" (an empty password)
    // from no credentials at all.
    bool hasCredentials = false;
    std::string userName;
    std::string password;

    // "HOST:PORT" ("[V6]:PORT"), as a user names the proxy in a message; never the credentials.
    std::string Name() const;
};

// What to do for one request.
struct ProxyDecision {
    // No value: straight to the server.
    std::optional<ProxyEndpoint> proxy;
    // Not empty: the setting cannot be used (what is wrong with which variable). The request is
    // not made: going around a proxy the user set up, or through one that was misread, is
    // never what was asked for.
    std::string problem;
    // The variable the proxy came from, for the support log.
    std::string variable;
};

// The proxy a user wrote; nullopt with `problem` set when it cannot be used.
std::optional<ProxyEndpoint> ParseProxyUrl(std::string_view text, std::string& problem);

// True when the no_proxy list sends host:port straight to the server.
bool NoProxyMatches(std::string_view list, std::string_view host, std::uint16_t port);

// Looks a variable up; nullptr when it is not set.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// The decision for a request with this scheme ("http" or "https") to host:port.
ProxyDecision DecideProxy(const EnvironmentLookup& environment, std::string_view scheme,
                          std::string_view host, std::uint16_t port);
// The same from the process's environment.
ProxyDecision ProxyForRequest(std::string_view scheme, std::string_view host, std::uint16_t port);

// "Basic " + base64 of "USER:PASSWORD": the Proxy-Authorization value.
std::string BasicCredentials(std::string_view userName, std::string_view password);

}  // namespace platform
