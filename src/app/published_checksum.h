#pragma once
// The SHA-256 a server may publish beside a module (the module's path + ".sha256"), fetched over
// the module's own route, and the check that holds a download to it before the download
// replaces the old module. A server that publishes none gets no check.
#include <cstdint>
#include <optional>
#include <string>

#include "app/module_checksum.h"
#include "netclients/http_get_to_file.h"
#include "platform/replacing_file.h"

class TNetFTP;

namespace installer {

inline constexpr char kChecksumSuffix[] = ".sha256";

// Over the FTP client's open connection: nothing when SIZE finds no such file; the digest
// listed for moduleName otherwise. Raises EModuleChecksumError for a file that cannot be a
// checksum file or does not list the module, and the FTP client's errors.
std::optional<Sha256Digest> FetchFtpChecksum(TNetFTP& ftp, const std::string& modulePath,
                                             const std::string& moduleName);

// By a plain GET: nothing when the web server answers 404 or 410; otherwise as above, with the
// fetch's errors passed on.
// The fetch keeps to the module's time bounds; it is never continued, and its size is that of a
// checksum file.
std::optional<Sha256Digest> FetchHttpChecksum(const std::string& host, std::uint16_t port,
                                              const std::string& modulePath,
                                              const std::string& moduleName,
                                              const HttpGetOptions& moduleOptions = {});

// The check a download's file goes through before it replaces the module: none without a
// published digest.
platform::ReplacingFile::CommitCheck ModuleDigestCheck(const std::string& moduleName,
                                                       const std::optional<Sha256Digest>& digest);

}  // namespace installer
