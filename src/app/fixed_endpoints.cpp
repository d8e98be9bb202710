/*
 * Reads the three endpoints from their environment variables at each call, falling back to
 * localhost and the fixed port when a variable is unset or empty. ParseEndpoint does the checking
 * without side effects. FromEnvironment turns its refusal into an EEndpointSetting whose message
 * carries the variable, its value, the reason and the default. EndpointSettingsProblem runs all
 * three lookups in turn and reports the first failure as text.
 */
#include "app/fixed_endpoints.h"

#include <cstdint>
#include <cstdlib>

#include "app/port_text.h"
#include "netclients/winsock.h"

namespace installer {
namespace {

// Writes the reason only when a place for it was given, then yields the empty result.
std::optional<Endpoint> Fail(std::string* problem, std::string why) {
    if (problem) *problem = std::move(why);
    return std::nullopt;
}

Endpoint FromEnvironment(const char* variable, int defaultPort) {
    const char* value = std::getenv(variable);
    if (!value || !*value) return Endpoint{kDefaultEndpointHost, defaultPort};
    std::string problem;
    if (auto endpoint = ParseEndpoint(value, defaultPort, &problem)) return *endpoint;
    // Example: CSIU_FTP_SERVER="ftp:" gives CSIU_FTP_SERVER="ftp:" cannot be used: the port after
    // ':' is missing. Set it to HOST or HOST:PORT, or unset it for localhost:21.
    throw EEndpointSetting(std::string(variable) + "=\"" + value + "\" cannot be used: " + problem +
                           ". Set it to HOST or HOST:PORT, or unset it for " +
                           kDefaultEndpointHost + ":" + std::to_string(defaultPort) + ".");
}

}  // namespace

std::optional<Endpoint> ParseEndpoint(std::string_view text, int defaultPort,
                                      std::string* problem) {
    std::string_view host = text;
    int port = defaultPort;
    // Splits at the first colon, so "a:b:c" keeps host "a" and refuses "b:c" as not a number.
    const auto colon = text.find(':');
    if (colon != std::string_view::npos) {
        host = text.substr(0, colon);
        const std::string_view digits = text.substr(colon + 1);
        if (digits.empty()) return Fail(problem, "the port after ':' is missing");
        // Digits only, so that " 80", "+80" and "0x50" are refused rather than guessed at.
        std::int64_t value = 0;
        // Builds the value digit by digit: "8080" gives 8, 80, 808, 8080.
        for (char c : digits) {
            if (c < '0' || c > '9') return Fail(problem, "the port is not a number");
            // Stops growing once out of range, so that no number of digits can overflow it.
            if (value <= kMaxPort) value = value * 10 + (c - '0');
        }
        // The digit loop takes "0" or "99999" as numbers; whether they are in range is left to
        // ValidPort.
        const auto valid = ValidPort(value);
        if (!valid) return Fail(problem, "the port is not from 1 to 65535");
        port = *valid;
    }
    // Checked after the port, so ":abc" reports the port, and ":80" reports the missing host.
    if (host.empty()) return Fail(problem, "the host name is missing");
    if (host.size() > TNetWinsock::kMaxHostNameLength) {
        return Fail(problem, "the host name is longer than " +
                                 std::to_string(TNetWinsock::kMaxHostNameLength) + " characters");
    }
    // Bytes 0 to 32 and 127 are refused; bytes above 127 pass.
    for (unsigned char c : host) {
        if (c <= ' ' || c == 0x7F) {
            return Fail(problem, "the host name holds a blank or a control character");
        }
    }
    return Endpoint{std::string(host), port};
}

Endpoint DirectoryServer() {
    return FromEnvironment(kDirectoryServerVariable, kDirectoryServerPort);
}

Endpoint DemoServer() {
    return FromEnvironment(kDemoServerVariable, kDemoWebServerPort);
}

Endpoint FtpServer() {
    return FromEnvironment(kFtpServerVariable, kFtpServerPort);
}

std::string DefaultDemoServerHost() {
    return DemoServer().host;
}

// Stops at the first variable that throws, in the order directory, demo, FTP; the later ones are
// then not checked.
std::string EndpointSettingsProblem() {
    try {
        DirectoryServer();
        DemoServer();
        FtpServer();
    } catch (const EEndpointSetting& e) {
        return e.Message();
    }
    return {};
}

}  // namespace installer
