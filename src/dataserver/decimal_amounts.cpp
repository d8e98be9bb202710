/*
 * Converts decimal text to and from a signed 64-bit amount times kCurrencyScale. The parser keeps
 * at most four decimals, lets only the fifth decide the rounding and pads shorter fractions with
 * zeros. The printer splits the unsigned magnitude by the scale.
 */
#include "dataserver/decimal_amounts.h"

#include <limits>

namespace server {

std::optional<std::int64_t> ScaledFromDecimalText(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size() && text[pos] == ' ') ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
    constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 10;
    std::int64_t value = 0;
    // -1 means no point has been seen yet. After a point it counts the decimals, and a second
    // point ends the number.
    int decimals = -1;
    bool any_digit = false;
    bool round_up = false;
    for (; pos < text.size(); ++pos) {
        char c = text[pos];
        if (c == '.' && decimals < 0) {
            decimals = 0;
            continue;
        }
        if (c < '0' || c > '9') break;
        any_digit = true;
        // Digits past the fourth decimal are read but not kept. With "0.00005" the value stays 0
        // and round_up then adds 1.
        if (decimals >= 4) {
            if (decimals == 4) round_up = c >= '5';
            ++decimals;
            continue;
        }
        if (value > kLimit) return std::nullopt;
        value = value * 10 + (c - '0');
        if (decimals >= 0) ++decimals;
    }
    while (pos < text.size() && text[pos] == ' ') ++pos;
    // Only blanks may follow the number, and text made of a point or a sign alone has no digit, so
    // both fail.
    if (!any_digit || pos != text.size()) return std::nullopt;
    // Pads to four decimals: "-12.5" reads 125 with one decimal, times 1000 is 125000, negated
    // -125000.
    for (int d = decimals < 0 ? 0 : decimals; d < 4; ++d) {
        if (value > kLimit) return std::nullopt;
        value *= 10;
    }
    if (round_up) ++value;
    return negative ? -value : value;
}

std::string DecimalTextFromScaled(std::int64_t scaled) {
    // Unsigned, so that the smallest amount has a magnitude too.
    const bool negative = scaled < 0;
    // Taking the magnitude in unsigned arithmetic lets the smallest int64 be negated as well.
    std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
    std::string fraction = std::to_string(magnitude % kCurrencyScale);
    // Left-pads the remainder, so 5 prints as "0.0005".
    fraction.insert(0, 4 - fraction.size(), '0');
    return (negative ? "-" : "") + std::to_string(magnitude / kCurrencyScale) + "." + fraction;
}

}  // namespace server
