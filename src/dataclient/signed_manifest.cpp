/*
 * Reads and writes a strict text manifest for one module: a header line, then six "key: value"
 * lines in a fixed order covering file name, length, SHA-256, version, signing time and expiry.
 * Every field is accepted in one spelling only: canonical decimals, lowercase hex, and
 * 20-character UTC times. ParseModuleManifest first checks size, bytes and the final line end. It
 * then walks the lines, with `next` enforcing key order, and TakeValue checks each value into the
 * manifest. WriteModuleManifest emits the same layout with the formatters DigestText and
 * UtcTimeText, and Sha256Of hashes bytes through nettle.
 */
#include "dataclient/signed_manifest.h"

#include <nettle/sha2.h>

#include <array>
#include <cstdio>

#include "platform/ascii.h"
#include "platform/civil_date.h"

namespace installer {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// 9999-12-31T23:59:59Z: the last moment the four-digit year can name.
constexpr std::int64_t kLastUtcSecond = 253402300799;

// The order here is the order the lines must come in; the parser's `next` indexes into it.
constexpr std::array<std::string_view, 6> kKeys = {"file",    "length", "sha256",
                                                   "version", "signed", "expires"};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Gregorian rule: 2000 is a leap year, 1900 is not.
bool IsLeap(std::int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned DaysInMonth(std::int64_t year, unsigned month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1 to 12; ParseUtcTime checks that range before it calls here.
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Exactly `count` decimal digits at text[at...].
bool FixedDigits(std::string_view text, std::size_t at, std::size_t count, unsigned& value) {
    // The caller has checked the text length, so every index read exists.
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!IsDigit(text[i])) return false;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return true;
}

// A canonical decimal number: digits only, no leading zero unless it is 0.
bool CanonicalNumber(std::string_view text, std::int64_t& value) {
    // An overlong text is refused before any digit is added to the value. "0" passes, while "007"
    // and "" fail.
    if (text.empty() || text.size() > kMaxManifestDigits) return false;
    if (text.size() > 1 && text[0] == '0') return false;
    value = 0;
    for (char c : text) {
        if (!IsDigit(c)) return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

bool LowerHexDigest(std::string_view text, Sha256Digest& digest) {
    // Each byte takes two characters, so "ab" gives 171. A negative HexDigit result counts as a
    // non-hex character.
    if (text.size() != 2 * digest.size()) return false;
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const char high = text[2 * i];
        const char low = text[2 * i + 1];
        // Upper case would be a second spelling of the same digest.
        if ((high >= 'A' && high <= 'F') || (low >= 'A' && low <= 'F')) return false;
        const int h = platform::HexDigit(high);
        const int l = platform::HexDigit(low);
        if (h < 0 || l < 0) return false;
        digest[i] = static_cast<std::uint8_t>(h * 16 + l);
    }
    return true;
}

ManifestFault Fault(std::string reason) {
    return ManifestFault{std::move(reason)};
}

// The value of one key's line, checked into the manifest; a fault's reason otherwise.
std::string TakeValue(std::string_view key, std::string_view value, ModuleManifest& manifest) {
    // Returns empty on success. The caller has matched the key against kKeys, so the final branch
    // is "expires". A length of 0 is refused, while a version of 0 is allowed.
    if (key == "file") {
        if (!IsManifestFileName(value)) return "the file name is not one plain path part";
        manifest.file = std::string(value);
    } else if (key == "length") {
        if (!CanonicalNumber(value, manifest.length) || manifest.length == 0) {
            return "the length is not a positive decimal number without leading zeros";
        }
    } else if (key == "sha256") {
        if (!LowerHexDigest(value, manifest.sha256)) {
            return "the sha256 is not 64 lowercase hexadecimal digits";
        }
    } else if (key == "version") {
        if (!CanonicalNumber(value, manifest.version)) {
            return "the version is not a decimal number without leading zeros";
        }
    } else if (key == "signed") {
        if (!ParseUtcTime(value, manifest.signedAt)) {
            return "the signing time is not of the form YYYY-MM-DDTHH:MM:SSZ";
        }
    } else if (!ParseUtcTime(value, manifest.expiresAt)) {
        return "the expiry time is not of the form YYYY-MM-DDTHH:MM:SSZ";
    }
    return {};
}

}  // namespace

bool IsManifestFileName(std::string_view name) {
    // A leading dot rules out "." and "..", and no slash or backslash passes the character test,
    // so the name is a single path part.
    if (name.empty() || name.size() > kMaxManifestFileName || name[0] == '.') return false;
    for (char c : name) {
        const bool allowed = IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             c == '.' || c == '_' || c == '-' || c == '+';
        if (!allowed) return false;
    }
    return true;
}

Sha256Digest Sha256Of(std::string_view bytes) {
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
    Sha256Digest digest;
    sha256_digest(&context, digest.size(), digest.data());
    return digest;
}

std::string DigestText(const Sha256Digest& digest) {
    // Lowercase, the only spelling LowerHexDigest accepts.
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * digest.size());
    for (const std::uint8_t byte : digest) {
        text += kHex[byte >> 4];
        text += kHex[byte & 0x0f];
    }
    return text;
}

std::string UtcTimeText(std::int64_t seconds) {
    // Clamping keeps the year within 1970 to 9999, so the text is always 20 characters and inDay
    // is never negative.
    if (seconds < 0) seconds = 0;
    if (seconds > kLastUtcSecond) seconds = kLastUtcSecond;
    std::int64_t year = 0;
    unsigned month = 0, day = 0;
    platform::CivilFromDays(seconds / kSecondsPerDay, year, month, day);
    const std::int64_t inDay = seconds % kSecondsPerDay;
    char text[32];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ",
                  static_cast<long long>(year), month, day, static_cast<long long>(inDay / 3600),
                  static_cast<long long>(inDay / 60 % 60), static_cast<long long>(inDay % 60));
    return text;
}

// Only the exact 20-character form is accepted. A year before 1970 is refused, so the seconds
// match what UtcTimeText can write back, and each day later adds 86400.
bool ParseUtcTime(std::string_view text, std::int64_t& seconds) {
    // YYYY-MM-DDTHH:MM:SSZ
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != 'Z') {
        return false;
    }
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!FixedDigits(text, 0, 4, year) || !FixedDigits(text, 5, 2, month) ||
        !FixedDigits(text, 8, 2, day) || !FixedDigits(text, 11, 2, hour) ||
        !FixedDigits(text, 14, 2, minute) || !FixedDigits(text, 17, 2, second)) {
        return false;
    }
    // No leap second: the clocks the times are compared with have none either.
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
        hour > 23 || minute > 59 || second > 59) {
        return false;
    }
    seconds = platform::DaysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 +
              minute * 60 + second;
    return true;
}

ManifestParse ParseModuleManifest(std::string_view text) {
    if (text.size() > kMaxManifestBytes) {
        return Fault("the manifest is longer than " + std::to_string(kMaxManifestBytes) + " bytes");
    }
    // Tabs and carriage returns are refused as well; only '\n' may appear below 0x20.
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c != '\n' && (byte < 0x20 || byte > 0x7e)) {
            return Fault("the manifest holds a byte that is not printable ASCII or a line end");
        }
    }
    // With the last byte a line end, every find below succeeds, and the loop ends exactly at the
    // text's end.
    if (text.empty() || text.back() != '\n') return Fault("the manifest's last line has no end");
    ModuleManifest manifest;
    std::size_t next = 0;  // the index in kKeys the next line must have
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        ++lineNumber;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        if (lineNumber == 1) {
            if (line != kManifestHeader) {
                return Fault(where + "the manifest does not start with \"" + kManifestHeader +
                             "\"");
            }
            continue;
        }
        // The key ends at the first ": ", so a value may itself contain ": ". An empty line has no
        // ": " and is a fault.
        const std::size_t colon = line.find(": ");
        if (colon == std::string_view::npos) return Fault(where + "not of the form \"key: value\"");
        const std::string_view key = line.substr(0, colon);
        std::size_t index = 0;
        while (index < kKeys.size() && kKeys[index] != key) ++index;
        if (index == kKeys.size()) return Fault(where + "unknown key \"" + std::string(key) + "\"");
        if (index < next) return Fault(where + "the key \"" + std::string(key) + "\" repeats");
        if (index > next) {
            return Fault(where + "the key \"" + std::string(kKeys[next]) + "\" is missing here");
        }
        const std::string problem = TakeValue(key, line.substr(colon + 2), manifest);
        if (!problem.empty()) return Fault(where + problem);
        ++next;
    }
    if (next < kKeys.size()) {
        return Fault("the key \"" + std::string(kKeys[next]) + "\" is missing");
    }
    // Expiry must come strictly after signing, so equal times fail.
    if (manifest.expiresAt <= manifest.signedAt) {
        return Fault("the manifest expires before it was signed");
    }
    return manifest;
}

// Writes the fields in the order and forms the parser requires; a manifest that parsed is written
// back with the same fields.
std::string WriteModuleManifest(const ModuleManifest& manifest) {
    return std::string(kManifestHeader) + "\nfile: " + manifest.file +
           "\nlength: " + std::to_string(manifest.length) +
           "\nsha256: " + DigestText(manifest.sha256) +
           "\nversion: " + std::to_string(manifest.version) +
           "\nsigned: " + UtcTimeText(manifest.signedAt) +
           "\nexpires: " + UtcTimeText(manifest.expiresAt) + "\n";
}

}  // namespace installer
