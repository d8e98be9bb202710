#pragma once
// Real servers from Debian packages, started by a test on a free loopback port and serving a
// temporary folder: vsftpd (anonymous, passive FTP) and nginx (static files). Each writes its
// own configuration into its folder, runs in the foreground as a child of the test, and is
// stopped (bounded) when the object goes. Construction throws std::runtime_error, with the
// server's log, when the server cannot be started within a few seconds.
#include <cstdint>
#include <memory>
#include <string>

#include "support/child_process.h"
#include "support/served_folder.h"

namespace testsupport {

class VsftpdServer {
  public:
    VsftpdServer();
    ~VsftpdServer();
    std::uint16_t Port() const { return port_; }
    const ServedFolder& Folder() const { return folder_; }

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

  private:
    ServedFolder folder_;
    std::uint16_t port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace testsupport
