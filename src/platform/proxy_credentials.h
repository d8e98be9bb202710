#pragma once
// Credentials a user typed for a web proxy, kept for the rest of the run: asked once, they
// serve every later request through the same proxy (the connection test's POSTs, the directory
// lookup, the module's GETs) instead of a prompt per request. Held in memory only, never
// written anywhere. Any thread.
#include <optional>
#include <string>

namespace platform {

struct ProxyCredentials {
    std::string userName;
    std::string password;
};

// What was typed for the proxy named "HOST:PORT" (ProxyEndpoint::Name), if anything.
std::optional<ProxyCredentials> RememberedProxyCredentials(const std::string& proxyName);
void RememberProxyCredentials(const std::string& proxyName, ProxyCredentials credentials);
// Forgets everything typed (a test's fresh start).
void ForgetProxyCredentials();

}  // namespace platform
