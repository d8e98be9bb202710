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

// A private folder for the checksum file, gone with the object.
class ScratchFolder {
  public:
    ScratchFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "csiu-checksum-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            throw EModuleChecksumError("Cannot make a folder for the module's checksum: " +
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

    std::string File() const { return path_ + "/module" + kChecksumSuffix; }

  private:
    std::string path_;
};

std::string ReadSmallFile(const std::string& path, const std::string& moduleName) {
    std::ifstream in(path, std::ios::binary);
    std::string text;
    text.resize(kMaxChecksumFileBytes + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxChecksumFileBytes) {
        throw EModuleChecksumError("The checksum published for " + moduleName +
                                   " is too large to be a checksum file.");
    }
    return text;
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

std::optional<Sha256Digest> FetchFtpChecksum(TNetFTP& ftp, const std::string& modulePath,
                                             const std::string& moduleName) {
    const std::string path = modulePath + kChecksumSuffix;
    const std::int64_t size = ftp.QuerySize(path);
    if (size <= 0) return std::nullopt;
    if (size > static_cast<std::int64_t>(kMaxChecksumFileBytes)) {
        throw EModuleChecksumError("The checksum published for " + moduleName +
                                   " is too large to be a checksum file.");
    }
    ScratchFolder scratch;
    // The module's progress handler is not told about the checksum's bytes, and a checksum
    // file is never continued: it is fetched whole or not at all.
    auto onWork = std::move(ftp.OnWork);
    ftp.OnWork = nullptr;
    const netclients::DownloadLimits moduleLimits = ftp.Limits();
    netclients::DownloadLimits limits = moduleLimits;
    limits.resume = false;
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
    return Listed(ReadSmallFile(scratch.File(), moduleName), moduleName);
}

std::optional<Sha256Digest> FetchHttpChecksum(const std::string& host, std::uint16_t port,
                                              const std::string& modulePath,
                                              const std::string& moduleName,
                                              const HttpGetOptions& moduleOptions) {
    ScratchFolder scratch;
    HttpGetOptions options;
    options.readTimeoutMs = moduleOptions.readTimeoutMs;
    options.connectTimeoutMs = moduleOptions.connectTimeoutMs;
    options.limits.floorBytesPerSecond = moduleOptions.limits.floorBytesPerSecond;
    options.limits.maxUnannouncedBytes = static_cast<std::int64_t>(kMaxChecksumFileBytes);
    options.limits.resume = false;
    try {
        HttpGetToFile(host, modulePath + kChecksumSuffix, scratch.File(), {}, port, options);
    } catch (const EHttpStatusError& e) {
        if (e.Status() == 404 || e.Status() == 410) return std::nullopt;
        throw;
    }
    return Listed(ReadSmallFile(scratch.File(), moduleName), moduleName);
}

platform::ReplacingFile::CommitCheck ModuleDigestCheck(const std::string& moduleName,
                                                       const std::optional<Sha256Digest>& digest) {
    if (!digest) return {};
    return [moduleName, expected = *digest](const std::string& temporaryPath) {
        CheckModuleDigest(moduleName, expected, Sha256OfFile(temporaryPath));
    };
}

}  // namespace installer
