#pragma once
// The publisher key that modules must be signed with (module_publisher.h): the environment
// variable CSIU_MODULE_KEY names a file holding it, either the PEM public key that
// `openssl pkey -pubout` (or `csiu-sign keygen`) writes for an Ed25519 key or the raw key as 64
// hexadecimal digits; where the variable is unset or empty, "ModuleKey" in the [Publisher]
// section of the program's own INI file names the file. Neither: modules are installed without a
// publisher check, as the install log says. Read at each use.
#include <optional>
#include <string>

#include "dataclient/update_signature.h"
#include "platform/exception.h"

namespace installer {

inline constexpr char kModuleKeyVariable[] = "CSIU_MODULE_KEY";
inline constexpr char kPublisherSection[] = "Publisher";
inline constexpr char kModuleKeyKey[] = "ModuleKey";

// The setting names a file that cannot be read or that holds no Ed25519 public key; the message
// names where the setting came from, the file and what is wrong.
class EModuleKeySetting : public Exception {
  public:
    using Exception::Exception;
};

// The pinned key, or nothing when neither the variable nor the INI key is set. Raises
// EModuleKeySetting.
std::optional<rda::Ed25519PublicKey> ConfiguredModuleKey();

// Empty when the setting is unset or usable; otherwise the message. Programs check this at
// start.
std::string ModuleKeySettingProblem();

}  // namespace installer
