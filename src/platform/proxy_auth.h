#pragma once
// The credentials a request through a web proxy carries, and what the user is told when the
// proxy cannot be passed: one rule for every client of the HTTP route. A request offers the
// credentials typed earlier in the run for that proxy, else those of the proxy URL. A proxy that
// asks for credentials (407; tinyproxy refuses wrong ones with 401, so a 401 to a request that
// carried some counts too) is answered with what the user types next; what it then lets through
// serves the rest of the run. No I/O: the question goes to the caller.
#include <functional>
#include <optional>
#include <string>

#include "platform/proxy_credentials.h"
#include "platform/proxy_settings.h"

namespace platform {

// "The proxy HOST:PORT asked for credentials (407); none were given", or "...; the credentials
// given were refused" when the request carried some.
std::string ProxyCredentialsMissingText(const std::string& proxyName, bool credentialsRefused);
// "The proxy HOST:PORT could not be reached (DETAIL)".
std::string ProxyUnreachableText(const std::string& proxyName, const std::string& detail);

// A proxy's status asks for credentials.
bool AsksForProxyCredentials(int status, bool credentialsSent);

// The credentials of the requests through one proxy, from the first until one is let through or
// the user gives up.
class ProxyCredentialOffer {
  public:
    // Fills the two texts (the user name comes in as the one tried last); false: none given.
    using Ask = std::function<bool(std::string& userName, std::string& password)>;

    explicit ProxyCredentialOffer(const ProxyEndpoint& proxy);

    const std::string& ProxyName() const { return proxyName_; }
    // The Proxy-Authorization value to send; empty: none.
    std::string Authorization() const;
    bool Offered() const { return credentials_.has_value(); }
    // The proxy asked: true when the user gave credentials to send the request again with.
    bool AskAgain(const Ask& ask);
    // The proxy let a request through: what the user typed is kept for the run.
    void Accepted();

  private:
    std::string proxyName_;
    std::optional<ProxyCredentials> credentials_;
    // The credentials were typed and have not been let through yet.
    bool typed_ = false;
};

}  // namespace platform
