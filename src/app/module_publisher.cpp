#include "app/module_publisher.h"

#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/module_checksum.h"

namespace installer {

EModulePublisherError::EModulePublisherError(std::string check, const std::string& moduleName,
                                             const std::string& why)
    : Exception("The module " + moduleName + " was refused by the publisher check \"" + check +
                "\": " + why),
      check_(std::move(check)) {}

ModuleManifest VerifyPublishedManifest(const rda::Ed25519PublicKey& key,
                                       std::string_view manifestText, std::string_view signature,
                                       const std::string& moduleName, std::int64_t now) {
    // The signature comes first: nothing of an unsigned text is believed, not even its faults.
    if (manifestText.size() > kMaxManifestBytes) {
        throw EModulePublisherError("manifest", moduleName,
                                    "its manifest is larger than a manifest can be.");
    }
    if (!rda::VerifyEd25519(key, manifestText, signature)) {
        throw EModulePublisherError(
            "signature", moduleName,
            "its manifest is not signed by the publisher's key, or was changed after signing.");
    }
    const ManifestParse parsed = ParseModuleManifest(manifestText);
    if (const auto* fault = std::get_if<ManifestFault>(&parsed)) {
        throw EModulePublisherError("manifest", moduleName,
                                    "its signed manifest cannot be read: " + fault->reason + ".");
    }
    const ModuleManifest& manifest = std::get<ModuleManifest>(parsed);
    if (manifest.file != moduleName) {
        throw EModulePublisherError("file name", moduleName,
                                    "the manifest served beside it is for " + manifest.file + ".");
    }
    if (now >= manifest.expiresAt) {
        throw EModulePublisherError("expiry", moduleName,
                                    "its manifest expired at " + UtcTimeText(manifest.expiresAt) +
                                        "; the server offers no current one.");
    }
    return manifest;
}

std::optional<ModuleManifest> InstalledManifest(const std::string& modulePath) {
    const std::string path = modulePath + kManifestSuffix;
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::string text(kMaxManifestBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    const ManifestParse parsed = ParseModuleManifest(text);
    if (const auto* fault = std::get_if<ManifestFault>(&parsed)) {
        throw EModulePublisherError("version", modulePath,
                                    "the installed module's manifest " + path +
                                        " cannot be read (" + fault->reason +
                                        "); remove it to install regardless of version.");
    }
    return std::get<ModuleManifest>(parsed);
}

void CheckNotOlder(const ModuleManifest& offered, const std::optional<ModuleManifest>& installed) {
    if (installed && offered.version < installed->version) {
        throw EModulePublisherError("version", offered.file,
                                    "the server offers version " + std::to_string(offered.version) +
                                        ", older than the installed version " +
                                        std::to_string(installed->version) + ".");
    }
}

void CheckAnnouncedLength(const ModuleManifest& manifest, std::int64_t announced) {
    if (announced > manifest.length) {
        throw EModulePublisherError("length", manifest.file,
                                    "the server announces " + std::to_string(announced) +
                                        " bytes; the signed manifest says " +
                                        std::to_string(manifest.length) + ".");
    }
}

platform::ReplacingFile::CommitCheck ManifestCheck(const ModuleManifest& manifest) {
    return [manifest](const std::string& temporaryPath) {
        std::error_code error;
        const auto size = std::filesystem::file_size(temporaryPath, error);
        if (error || static_cast<std::int64_t>(size) != manifest.length) {
            throw EModulePublisherError("length", manifest.file,
                                        "the module has " + std::to_string(error ? 0 : size) +
                                            " bytes; the signed manifest says " +
                                            std::to_string(manifest.length) + ".");
        }
        const Sha256Digest actual = Sha256OfFile(temporaryPath);
        if (actual != manifest.sha256) {
            throw EModulePublisherError("SHA-256", manifest.file,
                                        "the downloaded bytes are not the ones the publisher "
                                        "signed (SHA-256 " +
                                            ToHex(actual) + ", signed " + ToHex(manifest.sha256) +
                                            ").");
        }
    };
}

void KeepInstalledManifest(const std::string& modulePath, const std::string& manifestText) {
    platform::ReplacingFile file(modulePath + kManifestSuffix);
    file.Write(manifestText);
    file.Commit();
}

std::int64_t UtcNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace installer
