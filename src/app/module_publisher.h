#pragma once
// The installer's checks of a module against its publisher's signed manifest, with the publisher's
// public key pinned on this side. Each check has a name that every refusal carries, so the
// message and the log say which one failed:
//   manifest   the manifest or its signature is missing, too large or not a manifest
//   signature  the manifest is not signed by the pinned key
//   file name  the manifest is another module's (mix-and-match)
//   expiry     the manifest's time is up (a server frozen on an old state)
//   version    the offered version is lower than the installed module's (rollback)
//   length     the module is longer or shorter than the manifest says (endless data)
//   SHA-256    the module's bytes are not the ones signed (arbitrary software)
// No I/O but the module's own files beside it: fetching is published_manifest.h's.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dataclient/signed_manifest.h"
#include "dataclient/update_signature.h"
#include "platform/exception.h"
#include "platform/replacing_file.h"

namespace installer {

inline constexpr char kSignatureSuffix[] = ".sig";
// An Ed25519 signature is 64 bytes; a signature file of more is not one.
inline constexpr std::size_t kMaxSignatureBytes = 64;

// A refusal: Check() is the name of the check; the message names the module, the check and why.
class EModulePublisherError : public Exception {
  public:
    EModulePublisherError(std::string check, const std::string& moduleName, const std::string& why);
    const std::string& Check() const { return check_; }

  private:
    std::string check_;
};

// The manifest as fetched, verified against the key, the module's name and the time (seconds
// since the epoch, UTC). Raises EModulePublisherError (manifest, signature, file name, expiry).
ModuleManifest VerifyPublishedManifest(const rda::Ed25519PublicKey& key,
                                       std::string_view manifestText, std::string_view signature,
                                       const std::string& moduleName, std::int64_t now);

// The manifest kept beside the installed module (modulePath + ".manifest"); nothing when there
// is none. Raises EModulePublisherError (version) for one that cannot be read, since a version
// that cannot be compared must not let an older module in.
std::optional<ModuleManifest> InstalledManifest(const std::string& modulePath);

// Raises EModulePublisherError (version) when offered is older than installed; an equal
// version installs again.
void CheckNotOlder(const ModuleManifest& offered, const std::optional<ModuleManifest>& installed);

// Raises EModulePublisherError (length) when the server announces more bytes than the manifest
// says the module has.
void CheckAnnouncedLength(const ModuleManifest& manifest, std::int64_t announced);

// The last look at a downloaded module before it replaces the old one: its length and SHA-256
// as the manifest says (EModulePublisherError: length, SHA-256).
platform::ReplacingFile::CommitCheck ManifestCheck(const ModuleManifest& manifest);

// Keeps the manifest text beside the installed module, replacing the old one only once the new
// one is complete. Raises platform::EFCreateError or EFWriteError.
void KeepInstalledManifest(const std::string& modulePath, const std::string& manifestText);

// Seconds since the epoch, UTC, by the system clock.
std::int64_t UtcNow();

}  // namespace installer
