/*
 * Converts the packed decimal to and from decimal text, and through that text to and from double
 * and Currency. BcdToStr walks the digit nibbles, splits them at precision minus places, trims
 * zeros on both sides and adds the sign bit. TryStrToBcd parses a sign, digits and one point, then
 * packs two digits per byte. The double and currency conversions never touch nibbles directly:
 * they format or parse text with std::to_chars or the platform helpers and pass it through these
 * two functions.
 */
#include "dataclient/param_bcd.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/exception.h"
#include "platform/format_settings.h"

namespace {

// 64 digits at two per byte fill the 32 Fraction bytes. 63 is the largest count the six-bit places
// field can hold, since BcdToStr masks it with 0x3F.
constexpr int kMaxDigits = 64;
constexpr int kMaxPlaces = 63;

// Digits are numbered from the high nibble of Fraction[0]. Index 0 is byte 0's high nibble, index
// 1 its low nibble, and index 2 the high nibble of byte 1.
int DigitAt(const TBcd& v, int index) {
    const std::uint8_t byte = v.Fraction[index / 2];
    return index % 2 == 0 ? byte >> 4 : byte & 0x0F;
}

}  // namespace

std::string BcdToStr(const TBcd& value) {
    // Images come off the wire unchecked: clamp the counts to what the 32 bytes can hold.
    const int precision = value.Precision > kMaxDigits ? kMaxDigits : value.Precision;
    // The low six bits give the places. Bit 0x80 is the sign, which is read only when the text is
    // built.
    const int places = value.SignSpecialPlaces & 0x3F;
    std::string int_part, frac_part;
    // Digits before the first stored one are zeros when places exceed the precision.
    for (int i = 0; i < places - precision; ++i) frac_part.push_back('0');
    // Example: precision 4, places 2, digits 1 2 5 0. Indexes below 2 go to the integer part
    // ("12") and the rest go to the fraction ("50"). After trimming, the result is "12.5".
    for (int i = 0; i < precision; ++i) {
        const int d = DigitAt(value, i);
        if (d > 9) throw EConvertError("Invalid packed decimal");
        (i < precision - places ? int_part : frac_part).push_back(static_cast<char>('0' + d));
    }
    const std::size_t lead = int_part.find_first_not_of('0');
    // An empty or all-zero integer part prints as a single "0".
    int_part = lead == std::string::npos ? "0" : int_part.substr(lead);
    const std::size_t last = frac_part.find_last_not_of('0');
    frac_part = last == std::string::npos ? "" : frac_part.substr(0, last + 1);
    // A zero value never gets a minus sign, even when the sign bit is set.
    const bool zero = int_part == "0" && frac_part.empty();
    std::string out;
    if ((value.SignSpecialPlaces & 0x80) != 0 && !zero) out.push_back('-');
    out += int_part;
    if (!frac_part.empty()) {
        out.push_back('.');
        out += frac_part;
    }
    return out;
}

bool TryStrToBcd(std::string_view text, TBcd& value) {
    std::size_t pos = 0;
    bool negative = false;
    // At most one leading sign is accepted. A second sign falls through to the refusal in the
    // loop.
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    std::string digits;
    int places = 0;
    bool any = false, point = false;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c >= '0' && c <= '9') {
            any = true;
            if (point) {
                ++places;
                digits.push_back(c);
            } else if (!(digits.empty() && c == '0')) {
                digits.push_back(c);
            }
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    // Text with no digit at all, such as "", "-" or ".", is refused, as are counts above the
    // limits.
    if (!any || places > kMaxPlaces || static_cast<int>(digits.size()) > kMaxDigits) return false;
    // Text made only of integer zeros, such as "000", leaves no digits and is stored as the single
    // digit 0.
    if (digits.empty()) digits = "0";
    TBcd out;
    out.Precision = static_cast<std::uint8_t>(digits.size());
    // A zero is never stored negative, so "-0.0" and "0.0" pack the same way.
    bool zero = digits.find_first_not_of('0') == std::string::npos;
    out.SignSpecialPlaces =
        static_cast<std::uint8_t>((negative && !zero ? 0x80 : 0) | (places & 0x3F));
    // Digit 2k goes into the high nibble of byte k and digit 2k+1 into the low nibble. Each nibble
    // is ORed into the bytes that out starts with.
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const auto d = static_cast<std::uint8_t>(digits[i] - '0');
        out.Fraction[i / 2] |= static_cast<std::uint8_t>(i % 2 == 0 ? d << 4 : d);
    }
    // The caller's value is written only on success; a refused text leaves it untouched.
    value = out;
    return true;
}

// The exception message quotes the rejected text.
TBcd StrToBcd(std::string_view text) {
    TBcd v;
    if (!TryStrToBcd(text, v))
        throw EConvertError("'" + std::string(text) + "' is not a valid BCD value");
    return v;
}

// Goes through the decimal text, so an invalid nibble raises EConvertError from BcdToStr. The
// result is whatever platform::StrToFloat makes of that text.
double BcdToDouble(const TBcd& value) {
    return platform::StrToFloat(BcdToStr(value));
}

// NaN and the infinities are refused before any formatting.
bool TryDoubleToBcd(double value, TBcd& out) {
    if (!std::isfinite(value)) return false;
    // Fixed notation of the shortest round-trip digits, so 0.1 becomes exactly "0.1".
    char buf[400];
    // The fixed form of the largest finite double needs 309 integer digits, which fits in 400
    // characters. Large or tiny values that need more than 64 digits or 63 places are then refused
    // by TryStrToBcd.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    // std::to_chars reports an error only when the buffer is too small.
    if (ec != std::errc()) return false;
    return TryStrToBcd(std::string_view(buf, static_cast<std::size_t>(end - buf)), out);
}

// The scaled amount is formatted by platform::CurrToStr. Any text TryStrToBcd refuses makes
// StrToBcd raise EConvertError here.
TBcd CurrToBcd(Currency value) {
    return StrToBcd(platform::CurrToStr(value.scaled));
}

// out is written only when the platform parser accepts the decimal text of the value.
bool TryBcdToCurr(const TBcd& value, Currency& out) {
    std::int64_t scaled = 0;
    if (!platform::TryStrToCurr(BcdToStr(value), scaled)) return false;
    out.scaled = scaled;
    return true;
}
