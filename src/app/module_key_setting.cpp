/*
 * Reads the publisher key that modules must be signed with, from the file named by an environment
 * variable or else by an INI entry. The value is read again on each call, so a changed setting
 * takes effect at the next install. ModuleKeySettingProblem runs the same read so the program can
 * report a bad setting at start.
 */
#include "app/module_key_setting.h"

#include <cstdlib>
#include <fstream>

#include "app/program_paths.h"
#include "platform/ini_file.h"

namespace installer {
namespace {

// A PEM public key is a few hundred bytes; anything much larger is not one.
constexpr std::size_t kMaxKeyFileBytes = 64 * 1024;

// The message names where the setting came from and the file, as in CSIU_MODULE_KEY="…" cannot be
// used.
[[noreturn]] void Refuse(const std::string& from, const std::string& file, const std::string& why) {
    throw EModuleKeySetting(from + "=\"" + file + "\" cannot be used: " + why);
}

}  // namespace

std::optional<rda::Ed25519PublicKey> ConfiguredModuleKey() {
    std::string from;
    std::string file;
    // An empty variable counts as unset and passes to the INI entry.
    if (const char* value = std::getenv(kModuleKeyVariable); value && *value) {
        from = kModuleKeyVariable;
        file = value;
    } else {
        const std::string ini = ProgramIniFile();
        from = ini + " [" + kPublisherSection + "] " + kModuleKeyKey;
        file = platform::ini::ReadString(ini, kPublisherSection, kModuleKeyKey);
    }
    // An unset setting means no publisher check, not an error.
    if (file.empty()) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) Refuse(from, file, "the key file cannot be read");
    // One byte over the limit is asked for, so a read that fills the whole buffer proves the file
    // too large.
    std::string text(kMaxKeyFileBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Reaching the end of a short file sets failbit, not badbit, so only a real read error stops
    // here.
    if (in.bad()) Refuse(from, file, "the key file cannot be read");
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxKeyFileBytes) {
        Refuse(from, file, "the file is too large to be a public key");
    }
    try {
        return rda::ParseEd25519PublicKey(text);
    } catch (const rda::EUpdateKeyError&) {
        // The parser's own words speak of update keys; this is the module publisher's key.
        Refuse(from, file,
               "the file holds no Ed25519 public key (a PEM \"PUBLIC KEY\" as `openssl pkey "
               "-pubout` or `csiu-sign keygen` writes it, or 64 hexadecimal digits)");
    }
}

std::string ModuleKeySettingProblem() {
    try {
        ConfiguredModuleKey();
    } catch (const EModuleKeySetting& e) {
        // Any other exception from the read is not caught here and reaches the caller.
        return e.Message();
    }
    return {};
}

}  // namespace installer
