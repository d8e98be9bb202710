#pragma once
// A module's signed manifest (the module's path + ".manifest") and its detached signature
// (+ ".manifest.sig"), fetched over the module's own route before the module, with the caps of
// files that small and the module's time bounds. Nothing here is believed yet: the checks are
// module_publisher.h's.
#include <cstdint>
#include <string>

#include "netclients/http_get_to_file.h"

class TNetFTP;

namespace installer {

struct PublishedManifest {
    std::string text;
    std::string signature;
};

// Over the FTP client's open connection, two transfers and no SIZE (a missing file is the
// server's refusal of RETR). Raises EModulePublisherError (manifest) when either file is
// missing or too large, and the FTP client's other errors. A refusal of RETR closes the control
// connection, as any failed retrieval does.
PublishedManifest FetchFtpManifest(TNetFTP& ftp, const std::string& modulePath,
                                   const std::string& moduleName);

// By two plain GETs; 404 or 410 is a missing file. Raises as above, with the fetch's errors.
PublishedManifest FetchHttpManifest(const std::string& host, std::uint16_t port,
                                    const std::string& modulePath, const std::string& moduleName,
                                    const HttpGetOptions& moduleOptions);

}  // namespace installer
