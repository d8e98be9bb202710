#include "app/port_text.h"

namespace installer {
namespace {

// Decimal digits after an optional sign: an integer, also one too long for any integer type.
bool IsIntegerText(std::string_view text) {
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

std::string NotAPortText(std::string_view source, std::string_view value) {
    return std::string(source) + " names port " + std::string(value) + ", which is not a port (" +
           std::to_string(kMinPort) + " to " + std::to_string(kMaxPort) + ").";
}

std::string NotAPortText(std::string_view source, std::int64_t value) {
    return NotAPortText(source, std::to_string(value));
}

std::uint16_t RequirePort(std::int64_t value, std::string_view source) {
    if (const auto port = ValidPort(value)) return *port;
    throw EPortOutOfRange(NotAPortText(source, value));
}

std::uint16_t PortFromEdit(const std::string& text, int fallback, std::string_view editName) {
    std::int64_t value = 0;
    if (platform::TryStrToInt64(text, value)) return RequirePort(value, editName);
    if (IsIntegerText(text)) throw EPortOutOfRange(NotAPortText(editName, text));
    return RequirePort(fallback, editName);
}

std::optional<std::uint16_t> PortFromOptionText(std::string_view text) {
    std::int64_t value = 0;
    if (!platform::TryStrToInt64(text, value)) return std::nullopt;
    return ValidPort(value);
}

}  // namespace installer
