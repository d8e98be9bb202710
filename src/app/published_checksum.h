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

// A small file published beside a module (its checksum, its manifest, the manifest's signature),
// fetched whole into memory: never continued, never reported as the module's progress, never
// more than maxBytes + 1 bytes (so a caller can tell a file that is too large), within the
// module's time bounds.
// Over the FTP client's open connection, without a SIZE of its own (PASV and RETR only): raises
// the FTP client's errors, ENetProtocolReplyError with the server's code for a file it refuses
// (550 for one it does not have) and ENetTransferLimit for one past the cap.
std::string FetchFtpSmallFile(TNetFTP& ftp, const std::string& path, std::size_t maxBytes);
// By a plain GET: nothing when the web server answers 404 or 410; the fetch's errors otherwise
// (ENetTransferLimit for a file past the cap).
std::optional<std::string> FetchHttpSmallFile(const std::string& host, std::uint16_t port,
                                              const std::string& path, std::size_t maxBytes,
                                              const HttpGetOptions& moduleOptions = {});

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
