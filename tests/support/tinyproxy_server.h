#pragma once
// tinyproxy (Debian package) as the customer's web proxy: started by a test on a free loopback
// port from a temporary folder, in the foreground as a child of the test, optionally asking for
// Basic credentials. Its log tells which requests reached it, one line per request (also those
// it answered with 407). Stopped (bounded) when the object goes. Construction throws
// std::runtime_error, with tinyproxy's log, when it cannot be started within a few seconds.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/served_folder.h"

namespace testsupport {

class TinyproxyServer {
  public:
    // Without a user name, the proxy lets every request from 127.0.0.1 through; with one, only
    // those that carry this pair.
    explicit TinyproxyServer(const std::string& basicAuthUser = {},
                             const std::string& basicAuthPassword = {});
    ~TinyproxyServer();
    TinyproxyServer(const TinyproxyServer&) = delete;
    TinyproxyServer& operator=(const TinyproxyServer&) = delete;

    std::uint16_t Port() const { return port_; }
    // "127.0.0.1:PORT", as messages name the proxy.
    std::string Name() const;
    // The request lines that reached the proxy so far, oldest first, e.g.
    // "POST http://127.0.0.1:8080/isapi/RdaHttp.dll/RDA?127.0.0.1&9406&20 HTTP/1.1".
    std::vector<std::string> Requests() const;
    // Requests() once it holds at least count lines, or as it is after waitMs.
    std::vector<std::string> WaitForRequests(std::size_t count, int waitMs) const;
    // The whole log, for a failing test's message.
    std::string Log() const;

  private:
    ServedFolder folder_;
    std::uint16_t port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace testsupport
