/*
 * Keeps proxy credentials in one process-wide map keyed by proxy name. Every function takes the
 * same mutex before touching the map.
 */
#include "platform/proxy_credentials.h"

#include <map>
#include <mutex>
#include <utility>

namespace platform {
namespace {

// Function-local statics are built on first use, and that construction is thread-safe in C++11 and
// later.
std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, ProxyCredentials>& Store() {
    static std::map<std::string, ProxyCredentials> store;
    return store;
}

}  // namespace

std::optional<ProxyCredentials> RememberedProxyCredentials(const std::string& proxyName) {
    std::lock_guard lock(Mutex());
    const auto found = Store().find(proxyName);
    if (found == Store().end()) return std::nullopt;
    // Returns a copy, so the caller keeps it after the lock is released.
    return found->second;
}

void RememberProxyCredentials(const std::string& proxyName, ProxyCredentials credentials) {
    std::lock_guard lock(Mutex());
    // A later call for the same proxy name replaces the earlier credentials.
    Store()[proxyName] = std::move(credentials);
}

void ForgetProxyCredentials() {
    std::lock_guard lock(Mutex());
    Store().clear();
}

}  // namespace platform
