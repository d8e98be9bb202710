/*
 * Converts text to 32- or 64-bit integers by the runtime's rules: leading spaces, an optional
 * sign, an optional '$' for hexadecimal, then digits up to the end. The shared parser returns a
 * sign and an unsigned magnitude bounded for the target width. The front ends negate that
 * magnitude in unsigned arithmetic and reinterpret it as signed. The throwing variants raise
 * EConvertError on any rejected text.
 */
#include "datasets/field_convert.h"

#include <cstdlib>
#include <limits>

#include "platform/ascii.h"
#include "platform/exception.h"

namespace datasets {

namespace {

// Reads into an unsigned 64-bit magnitude; `limit` bounds the magnitude of decimal values and
// `hexBits` the width of hexadecimal ones.
bool ParseRuntimeInteger(std::string_view text, std::uint64_t decimalLimitPositive,
                         unsigned hexBits, bool& negative, std::uint64_t& magnitude, bool& hex) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    hex = i < text.size() && text[i] == '$';
    if (hex) ++i;
    // Text that ends after the spaces, sign or '$' is rejected, including the empty text.
    if (i >= text.size()) return false;
    magnitude = 0;
    if (hex) {
        const std::uint64_t max =
            hexBits >= 64 ? std::numeric_limits<std::uint64_t>::max() : ((1ull << hexBits) - 1);
        for (; i < text.size(); ++i) {
            const int d = platform::HexDigit(text[i]);
            if (d < 0) return false;
            // Rejects a digit that would need more than hexBits bits; with 32 bits, "$FFFFFFFF"
            // passes but a ninth digit fails.
            if (magnitude > (max >> 4)) return false;
            magnitude = (magnitude << 4) | static_cast<std::uint64_t>(d);
        }
        return true;
    }
    // A negative value may reach one past the positive limit.
    const std::uint64_t limit = decimalLimitPositive + (negative ? 1 : 0);
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Tests magnitude*10+d <= limit without overflowing: for "-2147483648", 214748364 <=
        // (2147483648-8)/10 passes, while "2147483648" fails against the limit 2147483647.
        if (magnitude > (limit - d) / 10) return false;
        magnitude = magnitude * 10 + d;
    }
    return true;
}

[[noreturn]] void ThrowNotInteger(std::string_view text) {
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

}  // namespace

bool TryRuntimeStrToInt(std::string_view text, std::int32_t& value) {
    bool negative = false, hex = false;
    std::uint64_t m = 0;
    if (!ParseRuntimeInteger(text, std::numeric_limits<std::int32_t>::max(), 32, negative, m,
                             hex)) {
        return false;
    }
    auto bits = static_cast<std::uint32_t>(m);
    // Unsigned negation gives -2147483648 without signed overflow; hex magnitudes wrap, so
    // "$FFFFFFFF" yields -1.
    if (negative) bits = 0u - bits;
    value = static_cast<std::int32_t>(bits);
    return true;
}

bool TryRuntimeStrToInt64(std::string_view text, std::int64_t& value) {
    bool negative = false, hex = false;
    std::uint64_t m = 0;
    if (!ParseRuntimeInteger(text, std::numeric_limits<std::int64_t>::max(), 64, negative, m,
                             hex)) {
        return false;
    }
    if (negative) m = 0ull - m;
    value = static_cast<std::int64_t>(m);
    return true;
}

std::int32_t RuntimeStrToInt(std::string_view text) {
    std::int32_t v = 0;
    if (!TryRuntimeStrToInt(text, v)) ThrowNotInteger(text);
    return v;
}

std::int64_t RuntimeStrToInt64(std::string_view text) {
    std::int64_t v = 0;
    if (!TryRuntimeStrToInt64(text, v)) ThrowNotInteger(text);
    return v;
}

}  // namespace datasets
