/*
 * Converts between the TLS mode's texts and TRdaTlsMode. Parsing matches the exact spelling and
 * case, and naming falls back to "off" for kOff and for any value outside the enumeration.
 */
#include "dataclient/tls_settings.h"

std::optional<TRdaTlsMode> ParseTlsMode(std::string_view text) {
    if (text == "off") return TRdaTlsMode::kOff;
    if (text == "require") return TRdaTlsMode::kRequire;
    if (text == "verify-full") return TRdaTlsMode::kVerifyFull;
    return std::nullopt;
}

const char* TlsModeName(TRdaTlsMode mode) {
    switch (mode) {
        case TRdaTlsMode::kRequire:
            return "require";
        case TRdaTlsMode::kVerifyFull:
            return "verify-full";
        case TRdaTlsMode::kOff:
            break;
    }
    return "off";
}
