#pragma once
// How the installer's programs protect the direct route to the data server and the directory
// server (dataclient/tls_settings.h): CSIU_TLS (off, require, verify-full) and CSIU_TLS_CA (a
// PEM file of the certificate authorities verify-full trusts) in the environment; where they
// are unset or empty, "Mode" and "CAFile" in the [TLS] section of the program's own INI file;
// otherwise off. `csiu-cli ... --tls MODE --tls-ca FILE` takes precedence over both. The echo
// probe and the web-server route are not changed by it.
#include <string>

#include "dataclient/tls_settings.h"
#include "platform/exception.h"

namespace installer {

inline constexpr char kTlsVariable[] = "CSIU_TLS";
inline constexpr char kTlsCaVariable[] = "CSIU_TLS_CA";
inline constexpr char kTlsSection[] = "TLS";
inline constexpr char kTlsModeKey[] = "Mode";
inline constexpr char kTlsCaKey[] = "CAFile";
// What --tls and the settings accept, for the messages that refuse anything else.
inline constexpr char kTlsModeExpectation[] = "expected off, require or verify-full";

// A mode that is none of the three, or a CA file that cannot be read; the message names where
// the value came from and the value.
class ETlsSetting : public Exception {
  public:
    using Exception::Exception;
};

// The settings as the environment and the INI file give them. Raises ETlsSetting.
TRdaTlsSettings ConfiguredTls();

// Empty when the settings can be used; otherwise the message. Programs check this at start.
std::string TlsSettingProblem();

// A CA file given on the command line or in the settings: empty when it can be read, else why.
std::string CaFileProblem(const std::string& file);

}  // namespace installer
