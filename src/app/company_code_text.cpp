/*
 * Normalises company codes taken from arguments and program file names by ASCII upper-casing them
 * and cutting them at ".INI", and checks whether a code can serve as an ini file name. Every path
 * upper-cases first, so comparisons ignore case only for ASCII letters.
 */
#include "app/company_code_text.h"

#include "app/split_at.h"
#include "platform/format_settings.h"

namespace installer {
namespace {

// The longest file name the file systems we run on take, ".ini" included.
constexpr std::size_t kMaxFileNameBytes = 255;
constexpr std::string_view kIniSuffix = ".INI";
constexpr std::size_t kMaxCodeInFileName = 16;

}  // namespace

std::string AsciiUpper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

std::string CutAtIniSuffix(std::string_view code) {
    // The search is case-sensitive, so callers upper-case first; "a.ini.x" becomes "A".
    const auto at = code.find(kIniSuffix);
    return std::string(at == std::string_view::npos ? code : code.substr(0, at));
}

std::string CompanyCodeFromArgument(std::string_view argument) {
    std::string code = CutAtIniSuffix(AsciiUpper(argument));
    if (code == "TCP") code.clear();
    return code;
}

std::string CompanyCodeFromProgramFile(std::string_view fileName, std::string_view programName) {
    // Example: "TolmInstallAbc.exe" with "TOLMINSTALL" gives the name "TolmInstallAbc", a matching
    // prefix and the code "ABC", capped at 16 characters.
    const std::string_view name = fileName.substr(0, fileName.find('.'));
    if (name.size() < programName.size()) return {};
    if (AsciiUpper(name.substr(0, programName.size())) != AsciiUpper(programName)) return {};
    return AsciiUpper(name.substr(programName.size(), kMaxCodeInFileName));
}

AddressForm ParseAddressForm(std::string_view code) {
    AddressForm form;
    std::string before, after;
    if (!SplitAt(code, ":", before, after)) return form;
    std::int32_t port = 0;
    // The form is filled only when the part after the separator parses as an integer; otherwise it
    // stays default-constructed.
    if (platform::TryStrToInt(after, port)) {
        form.hostIp = std::move(before);
        form.port = port;
    }
    return form;
}

bool CodeCanNameAFile(std::string_view code) {
    // 255 bytes minus the four-byte suffix leaves at most 251 bytes for the code.
    if (code.empty() || code.size() > kMaxFileNameBytes - kIniSuffix.size()) return false;
    if (code.find("..") != std::string_view::npos) return false;
    for (unsigned char c : code) {
        if (c < 0x20) return false;
        switch (c) {
            case '<':
            case '>':
            case ':':
            case '"':
            case '/':
            case '\\':
            case '|':
            case '?':
            case '*':
                return false;
            default:
                break;
        }
    }
    return true;
}

}  // namespace installer
