/*
 * Fetches a module's manifest and its detached signature over FTP or HTTP, and returns both as
 * plain text, unchecked. Each file goes through a helper that turns a missing file, or one past
 * its cap, into EModulePublisherError naming the module and that file. The FTP and HTTP helpers
 * differ only in how a missing file shows: a RETR refused with reply 550 or 450, or an empty
 * optional for 404 or 410.
 */
#include "app/published_manifest.h"

#include "app/module_publisher.h"
#include "app/published_checksum.h"
#include "dataclient/signed_manifest.h"
#include "netclients/ftp_client.h"
#include "netclients/net_exceptions.h"

namespace installer {
namespace {

std::string ManifestPath(const std::string& modulePath) {
    return modulePath + kManifestSuffix;
}

std::string SignaturePath(const std::string& modulePath) {
    // The signature's path extends the manifest's path, so the two files always sit side by side
    // on the server.
    return modulePath + kManifestSuffix + kSignatureSuffix;
}

// Marked noreturn, so a caller may go on as if the file was found; HttpFile relies on this before
// dereferencing its optional.
[[noreturn]] void RefuseMissing(const std::string& moduleName, const std::string& file,
                                const std::string& detail) {
    throw EModulePublisherError("manifest", moduleName,
                                "the server publishes no " + file + " beside it" + detail +
                                    "; with a publisher key set, a module comes only with its "
                                    "signed manifest.");
}

// The file as fetched, refused when it is past its cap.
std::string Capped(std::string bytes, std::size_t cap, const std::string& moduleName,
                   const std::string& file) {
    // A file of exactly cap bytes passes; the fetchers stop at cap + 1 bytes, so anything larger
    // arrives as cap + 1 bytes and is refused.
    if (bytes.size() > cap) {
        throw EModulePublisherError("manifest", moduleName,
                                    file + " is larger than " + std::to_string(cap) + " bytes.");
    }
    return bytes;
}

std::string FtpFile(TNetFTP& ftp, const std::string& path, std::size_t cap,
                    const std::string& moduleName, const std::string& file) {
    try {
        return Capped(FetchFtpSmallFile(ftp, path, cap), cap, moduleName, file);
    } catch (const ENetProtocolReplyError& e) {
        // 550 is the usual "no such file"; 450 a file the server cannot give now. Either way
        // there is nothing signed to install by.
        if (e.ReplyCode() == 550 || e.ReplyCode() == 450) {
            RefuseMissing(moduleName, file,
                          " (the FTP server answered " + std::to_string(e.ReplyCode()) + ")");
        }
        // Any other reply code reaches the caller as the FTP client's own error.
        throw;
    } catch (const ENetTransferLimit&) {
        // A string one byte past the cap sends the transfer limit through Capped, so the user gets
        // the same "larger than cap bytes" error as for an oversized file that was returned.
        Capped(std::string(cap + 1, '\0'), cap, moduleName, file);
        throw;
    }
}

std::string HttpFile(const std::string& host, std::uint16_t port, const std::string& path,
                     std::size_t cap, const std::string& moduleName, const std::string& file,
                     const HttpGetOptions& moduleOptions) {
    std::optional<std::string> bytes;
    try {
        bytes = FetchHttpSmallFile(host, port, path, cap, moduleOptions);
    } catch (const ENetTransferLimit&) {
        Capped(std::string(cap + 1, '\0'), cap, moduleName, file);
        throw;
    }
    // RefuseMissing never returns, so the dereference below only runs with a value.
    if (!bytes) RefuseMissing(moduleName, file, " (the web server answered 404 or 410)");
    return Capped(std::move(*bytes), cap, moduleName, file);
}

// Errors name the file by the module's name, not its path: the manifest suffix, plus the signature
// suffix when signature is true.
std::string FileName(const std::string& moduleName, bool signature) {
    return moduleName + kManifestSuffix + (signature ? kSignatureSuffix : "");
}

}  // namespace

PublishedManifest FetchFtpManifest(TNetFTP& ftp, const std::string& modulePath,
                                   const std::string& moduleName) {
    PublishedManifest published;
    // The manifest comes first; if it fails, the signature is never requested.
    published.text = FtpFile(ftp, ManifestPath(modulePath), kMaxManifestBytes, moduleName,
                             FileName(moduleName, false));
    published.signature = FtpFile(ftp, SignaturePath(modulePath), kMaxSignatureBytes, moduleName,
                                  FileName(moduleName, true));
    return published;
}

PublishedManifest FetchHttpManifest(const std::string& host, std::uint16_t port,
                                    const std::string& modulePath, const std::string& moduleName,
                                    const HttpGetOptions& moduleOptions) {
    PublishedManifest published;
    published.text = HttpFile(host, port, ManifestPath(modulePath), kMaxManifestBytes, moduleName,
                              FileName(moduleName, false), moduleOptions);
    published.signature = HttpFile(host, port, SignaturePath(modulePath), kMaxSignatureBytes,
                                   moduleName, FileName(moduleName, true), moduleOptions);
    return published;
}

}  // namespace installer
