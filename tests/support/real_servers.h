#pragma once
// Real servers from Debian packages, started by a test on a free loopback port and serving a
// temporary folder: vsftpd (anonymous, passive FTP) and nginx (static files). Each writes its
// own configuration into its folder, runs in the foreground as a child of the test, and is
// stopped (bounded) when the object goes. Construction throws std::runtime_error, with the
// server's log, when the server cannot be started within a few seconds.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/served_folder.h"

namespace testsupport {

// One download as vsftpd's transfer log tells it.
struct FtpLoggedTransfer {
    std::string path;
    // The bytes the server sent in this transfer (after a REST, only the rest).
    std::int64_t bytes = 0;
    // False for a transfer that was cut off.
    bool complete = false;
};

// One request as nginx's access log tells it.
struct HttpLoggedRequest {
    int status = 0;
    // The body bytes nginx sent ($body_bytes_sent): for a client that went away, what it
    // handed to the connection before.
    std::int64_t bodyBytesSent = 0;
    std::string method;
    std::string uri;
    // The request's Range header; empty without one.
    std::string range;
};

class VsftpdServer {
  public:
    VsftpdServer();
    ~VsftpdServer();
    std::uint16_t Port() const { return port_; }
    const ServedFolder& Folder() const { return folder_; }
    // Every transfer logged so far, oldest first. The server logs a transfer when it has
    // ended on its side, a moment after the client may have seen it end: see WaitForTransfers.
    std::vector<FtpLoggedTransfer> Transfers() const;
    // Transfers() once it holds at least count transfers, or as it is after waitMs.
    std::vector<FtpLoggedTransfer> WaitForTransfers(std::size_t count, int waitMs) const;

  private:
    ServedFolder folder_;
    std::uint16_t port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

class NginxServer {
  public:
    // serverConfig goes into the server block beside the static root, e.g. locations that
    // pass some paths on to a server of the test's.
    explicit NginxServer(const std::string& serverConfig = {});
    ~NginxServer();
    std::uint16_t Port() const { return port_; }
    const ServedFolder& Folder() const { return folder_; }
    // Every request logged so far, oldest first. nginx logs a request when it has ended on its
    // side (for a client that went away: once nginx noticed): see WaitForRequests.
    std::vector<HttpLoggedRequest> Requests() const;
    // Requests() once it holds at least count requests, or as it is after waitMs.
    std::vector<HttpLoggedRequest> WaitForRequests(std::size_t count, int waitMs) const;

  private:
    ServedFolder folder_;
    std::uint16_t port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace testsupport
