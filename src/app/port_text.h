#pragma once
// Port numbers where they enter the installer: an edit's text, a command-line option, an INI
// file, a directory row, the address form of the first argument. A port is used only when it
// is 1 to 65535: the connection carries it in 16 bits, so a larger or negative value would
// silently reach a different port than the one the log shows, and port 0 cannot be connected
// to. Values that mean something else where they are read (an INI port of 0 or below, a
// directory row's 0) are left to their readers; this is the check for a port about to be used.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/exception.h"
#include "platform/format_settings.h"

namespace installer {

inline constexpr std::int64_t kMinPort = 1;
inline constexpr std::int64_t kMaxPort = 65535;

// What the window's two port edits are called in an error.
inline constexpr char kRdaServerPortEdit[] = "The VynServer port edit";
inline constexpr char kWebServerPortEdit[] = "The Web Server port edit";

// Why a port option on the command line is refused.
inline constexpr char kPortOptionExpectation[] = "expected a port from 1 to 65535";

// A value that was to be used as a port but is none; the message names where it came from and
// the value.
class EPortOutOfRange : public Exception {
  public:
    using Exception::Exception;
};

// The value as a port, or nothing when it is outside 1 to 65535.
constexpr std::optional<std::uint16_t> ValidPort(std::int64_t value) {
    if (value < kMinPort || value > kMaxPort) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// "<source> names port <value>, which is not a port (1 to 65535)."
std::string NotAPortText(std::string_view source, std::string_view value);
std::string NotAPortText(std::string_view source, std::int64_t value);

// The value as a port; EPortOutOfRange with NotAPortText(source, value) when it is none.
std::uint16_t RequirePort(std::int64_t value, std::string_view source);

// The integer the text holds, or fallback when it holds none.
inline int PortFromText(const std::string& text, int fallback) {
    std::int32_t value;
    return platform::TryStrToInt(text, value) ? value : fallback;
}

// A port edit's port: text that holds no integer (or nothing) means fallback, as it always
// has; an integer outside 1 to 65535, however many digits it has, raises EPortOutOfRange
// naming the edit (editName, e.g. kWebServerPortEdit).
std::uint16_t PortFromEdit(const std::string& text, int fallback, std::string_view editName);

// A port option's value on the command line: a decimal integer from 1 to 65535, or nothing.
// Unlike an edit there is no fallback: a value typed there that is no port is a typing error.
std::optional<std::uint16_t> PortFromOptionText(std::string_view text);

}  // namespace installer
