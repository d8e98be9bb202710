/*
 * Holds the shared rule for proxy credentials and builds the texts a user sees when a proxy cannot
 * be passed. A ProxyCredentialOffer starts from credentials remembered for the run, else those in
 * the proxy URL. The caller sends Authorization(); when AsksForProxyCredentials says the proxy
 * asked, it calls AskAgain and retries. It calls Accepted once a request gets through, which
 * stores typed credentials in the process-wide store.
 */
#include "platform/proxy_auth.h"

#include <utility>

namespace platform {

std::string ProxyCredentialsMissingText(const std::string& proxyName, bool credentialsRefused) {
    return "The proxy " + proxyName + " asked for credentials (407)" +
           (credentialsRefused ? "; the credentials given were refused" : "; none were given");
}

std::string ProxyUnreachableText(const std::string& proxyName, const std::string& detail) {
    return "The proxy " + proxyName + " could not be reached (" + detail + ")";
}

bool AsksForProxyCredentials(int status, bool credentialsSent) {
    // The web servers of the route never ask for HTTP credentials themselves, so a 401 that
    // follows credentials sent through a proxy is the proxy's refusal.
    return status == 407 || (status == 401 && credentialsSent);
}

ProxyCredentialOffer::ProxyCredentialOffer(const ProxyEndpoint& proxy)
    : proxyName_(proxy.Name()), credentials_(RememberedProxyCredentials(proxyName_)) {
    // Remembered credentials win over those written in the proxy URL.
    if (!credentials_ && proxy.hasCredentials)
        credentials_ = ProxyCredentials{proxy.userName, proxy.password};
}

std::string ProxyCredentialOffer::Authorization() const {
    return credentials_ ? BasicCredentials(credentials_->userName, credentials_->password)
                        : std::string();
}

bool ProxyCredentialOffer::AskAgain(const Ask& ask) {
    // The user name is prefilled with the one tried last; the password always starts empty.
    std::string userName = credentials_ ? credentials_->userName : std::string();
    std::string password;
    // With no callback, or when the user declines, the current credentials stay and nothing is
    // retried.
    if (!ask || !ask(userName, password)) return false;
    credentials_ = ProxyCredentials{std::move(userName), std::move(password)};
    typed_ = true;
    return true;
}

void ProxyCredentialOffer::Accepted() {
    // Only typed credentials reach the store, never the URL's. Clearing typed_ keeps a repeated
    // Accepted from storing again.
    if (!typed_ || !credentials_) return;
    RememberProxyCredentials(proxyName_, *credentials_);
    typed_ = false;
}

}  // namespace platform
