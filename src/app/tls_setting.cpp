/*
 * Reads the TLS mode and the CA file from the environment or, where a variable is unset or empty,
 * from the program's INI file. It refuses a mode that does not parse and a CA file that cannot be
 * opened. ConfiguredTls builds the settings, and TlsSettingProblem runs it only to turn its
 * ETlsSetting into a message.
 */
#include "app/tls_setting.h"

#include <cstdlib>
#include <fstream>

#include "app/program_paths.h"
#include "platform/ini_file.h"

namespace installer {
namespace {

// The variable's value, or the INI key's when the variable is unset or empty; `from` says which.
std::string Setting(const char* variable, const char* key, std::string& from) {
    if (const char* value = std::getenv(variable); value && *value) {
        from = variable;
        return value;
    }
    const std::string file = ProgramIniFile();
    from = file + " [" + kTlsSection + "] " + key;
    return platform::ini::ReadString(file, kTlsSection, key);
}

}  // namespace

std::string CaFileProblem(const std::string& file) {
    // Only opening the file is checked here; its contents are not parsed as certificates.
    std::ifstream in(file, std::ios::binary);
    if (!in) return "the file " + file + " cannot be read";
    return {};
}

TRdaTlsSettings ConfiguredTls() {
    TRdaTlsSettings settings;
    std::string from;
    // An empty mode keeps the default mode of TRdaTlsSettings. from is reused by the CA lookup
    // below, so each message names the source of its own value.
    const std::string mode = Setting(kTlsVariable, kTlsModeKey, from);
    if (!mode.empty()) {
        const auto parsed = ParseTlsMode(mode);
        if (!parsed) {
            throw ETlsSetting(from + "=\"" + mode + "\" cannot be used: " + kTlsModeExpectation);
        }
        settings.Mode = *parsed;
    }
    settings.CaFile = Setting(kTlsCaVariable, kTlsCaKey, from);
    if (!settings.CaFile.empty()) {
        const std::string problem = CaFileProblem(settings.CaFile);
        if (!problem.empty()) {
            throw ETlsSetting(from + "=\"" + settings.CaFile + "\" cannot be used: " + problem);
        }
    }
    return settings;
}

std::string TlsSettingProblem() {
    try {
        ConfiguredTls();
    } catch (const ETlsSetting& e) {
        return e.Message();
    }
    return {};
}

}  // namespace installer
