#include "app/published_checksum.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "netclients/ftp_client.h"
#include "netclients/http_get_to_file.h"
#include "netclients/net_exceptions.h"

namespace installer {
namespace {

// A private folder for a file published beside the module, gone with the object.
class ScratchFolder {
  public:
    ScratchFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "csiu-published-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            throw EModuleChecksumError(
                "Cannot make a folder for a file published beside the module: " +
                std::string(std::strerror(errno)));
        }
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string File() const { return path_ + "/published"; }

  private:
    std::string path_;
};

// At most maxBytes + 1 bytes of the file.
std::string ReadCapped(const std::string& path, std::size_t maxBytes) {
    std::ifstream in(path, std::ios::binary);
    std::string text;
    text.resize(maxBytes + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

void RefuseTooLarge(const std::string& text, const std::string& moduleName) {
    if (text.size() > kMaxChecksumFileBytes) {
        throw EModuleChecksumError("The checksum published for " + moduleName +
                                   " is too large to be a checksum file.");
    }
}

Sha256Digest Listed(const std::string& text, const std::string& moduleName) {
    const std::optional<Sha256Digest> digest = FindSha256(text, moduleName);
    if (!digest) {
        throw EModuleChecksumError("The checksum file published beside " + moduleName +
                                   " does not list it.");
    }
    return *digest;
}

}  // namespace

std::string FetchFtpSmallFile(TNetFTP& ftp, const std::string& path, std::size_t maxBytes) {
    ScratchFolder scratch;
    // The module's progress handler is not told about these bytes, and a small file is never
    // continued: it is fetched whole or not at all.
    auto onWork = std::move(ftp.OnWork);
    ftp.OnWork = nullptr;
    const netclients::DownloadLimits moduleLimits = ftp.Limits();
    netclients::DownloadLimits limits = moduleLimits;
    limits.resume = false;
    // Without a SIZE of this path the cap is the unannounced one; with one, the announced size
    // (which the caller checked against its own cap) holds.
    limits.maxUnannouncedBytes = static_cast<std::int64_t>(maxBytes) + 1;
    ftp.SetLimits(limits);
    try {
        ftp.Retrieve(path, scratch.File(), true, false);
    } catch (...) {
        ftp.OnWork = std::move(onWork);
        ftp.SetLimits(moduleLimits);
        throw;
    }
    ftp.OnWork = std::move(onWork);
    ftp.SetLimits(moduleLimits);
    return ReadCapped(scratch.File(), maxBytes);
}

std::optional<std::string> FetchHttpSmallFile(const std::string& host, std::uint16_t port,
                                              const std::string& path, std::size_t maxBytes,
                                              const HttpGetOptions& moduleOptions) {
    ScratchFolder scratch;
    HttpGetOptions options;
    options.readTimeoutMs = moduleOptions.readTimeoutMs;
    options.connectTimeoutMs = moduleOptions.connectTimeoutMs;
    options.limits.floorBytesPerSecond = moduleOptions.limits.floorBytesPerSecond;
    options.limits.maxUnannouncedBytes = static_cast<std::int64_t>(maxBytes) + 1;
    options.limits.resume = false;
    // A proxy that asks is answered as for the module itself.
    options.askProxyCredentials = moduleOptions.askProxyCredentials;
    // An announced length is held to the same cap: the file is refused before its body comes.
    TDownloadProgressEvent capAnnounced = [maxBytes](TNetTCPConnection*, std::int64_t length,
                                                     std::int64_t, bool&) {
        if (length > static_cast<std::int64_t>(maxBytes)) {
            throw ENetTransferLimit("the server announces " + std::to_string(length) +
                                    " bytes for a file of at most " + std::to_string(maxBytes));
        }
    };
    try {
        HttpGetToFile(host, path, scratch.File(), capAnnounced, port, options);
    } catch (const EHttpStatusError& e) {
        if (e.Status() == 404 || e.Status() == 410) return std::nullopt;
        throw;
    }
    return ReadCapped(scratch.File(), maxBytes);
}

std::optional<Sha256Digest> FetchFtpChecksum(TNetFTP& ftp, const std::string& modulePath,
                                             const std::string& moduleName) {
    const std::string path = modulePath + kChecksumSuffix;
    const std::int64_t size = ftp.QuerySize(path);
    if (size <= 0) return std::nullopt;
    if (size > static_cast<std::int64_t>(kMaxChecksumFileBytes)) {
        throw EModuleChecksumError("The checksum published for " + moduleName +
                                   " is too large to be a checksum file.");
    }
    const std::string text = FetchFtpSmallFile(ftp, path, kMaxChecksumFileBytes);
    RefuseTooLarge(text, moduleName);
    return Listed(text, moduleName);
}

std::optional<Sha256Digest> FetchHttpChecksum(const std::string& host, std::uint16_t port,
                                              const std::string& modulePath,
                                              const std::string& moduleName,
                                              const HttpGetOptions& moduleOptions) {
    const auto text = FetchHttpSmallFile(host, port, modulePath + kChecksumSuffix,
                                         kMaxChecksumFileBytes, moduleOptions);
    if (!text) return std::nullopt;
    RefuseTooLarge(*text, moduleName);
    return Listed(*text, moduleName);
}

platform::ReplacingFile::CommitCheck ModuleDigestCheck(const std::string& moduleName,
                                                       const std::optional<Sha256Digest>& digest) {
    if (!digest) return {};
    return [moduleName, expected = *digest](const std::string& temporaryPath) {
        CheckModuleDigest(moduleName, expected, Sha256OfFile(temporaryPath));
    };
}

}  // namespace installer
