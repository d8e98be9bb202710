/*
 * Converts integers, doubles, scaled currency amounts and day-count dates to and from text under
 * one fixed set of conventions, with no locale lookup. Parsing works in two layers: small readers
 * (ReadNumber, ReadDate, ReadTime, SplitDecimal) walk the text with a position index and fill
 * parts, then the Try functions check ranges and encode. Each throwing variant wraps its Try
 * function and reports failure through ThrowNotValid or an EConvertError of its own. Dates go
 * through DaysFromCivil and CivilFromDays shifted by kEpochShift, so day 0 is 1899-12-30. Output
 * takes digits from to_chars and shapes them with ShortestToText and the Append helpers.
 */
#include "platform/format_settings.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "platform/ascii.h"
#include "platform/exception.h"

namespace platform {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The time of day is stored as milliseconds divided by this, so 12:00 is 0.5.
constexpr std::int64_t kMsPerDay = 86400000;
// Day numbers (relative to 1899-12-30) of 0001-01-01 and 9999-12-31.
constexpr std::int64_t kMinDay = -693593;
constexpr std::int64_t kMaxDay = 2958465;
// 1899-12-30 counted from 1970-01-01.
constexpr std::int64_t kEpochShift = 25569;

// Proleptic Gregorian calendar <-> days since 1970-01-01, valid for every year we accept.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
    // Counts years from March so that February's leap day is the last day of the year; January and
    // February belong to the year before. Trace 2000-03-01: y=2000, era=5, yoe=0, doy=0, doe=0,
    // result 5*146097-719468 = 11017.
    y -= m <= 2;
    // Floors the division for negative years so that yoe always lies in 0..399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil; adding 719468 counts from 0000-03-01. Trace z=0: era=4, doe=135080,
// yoe=369, doy=306, mp=10, giving day 1, month 1 and year 369+1600+1 = 1970.
void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// The sign goes before the zero padding, so -5 at width 4 is "-0005" and year 1 is "0001"; width
// is a minimum and longer numbers are not cut.
void AppendPadded(std::string& out, int value, int width) {
    char buf[16];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value < 0 ? -value : value);
    (void)ec;
    if (value < 0) out.push_back('-');
    for (int n = static_cast<int>(end - buf); n < width; ++n) out.push_back('0');
    out.append(buf, end);
}

void AppendDate(std::string& out, const DateTimeParts& p) {
    AppendPadded(out, p.year, 4);
    out.push_back('-');
    AppendPadded(out, p.month, 2);
    out.push_back('-');
    AppendPadded(out, p.day, 2);
}

void AppendTime(std::string& out, const DateTimeParts& p) {
    AppendPadded(out, p.hour, 2);
    out.push_back(':');
    AppendPadded(out, p.minute, 2);
    out.push_back(':');
    AppendPadded(out, p.second, 2);
    // Milliseconds are written only when nonzero, matching the optional ".zzz" that ReadTime
    // accepts back.
    if (p.millisecond != 0) {
        out.push_back('.');
        AppendPadded(out, p.millisecond, 3);
    }
}

[[noreturn]] void ThrowNotValid(std::string_view text, const char* what) {
    throw EConvertError("'" + std::string(text) + "' is not a valid " + what);
}

// Reads 1..max_digits digits at pos; advances pos.
bool ReadNumber(std::string_view text, std::size_t& pos, int min_digits, int max_digits,
                int& value) {
    // With min_digits 1 single digits are accepted, so "2024-1-5" reads like "2024-01-05";
    // milliseconds pass 3 and 3 to demand exactly three digits.
    int n = 0;
    value = 0;
    while (pos < text.size() && IsDigit(text[pos]) && n < max_digits) {
        value = value * 10 + (text[pos] - '0');
        ++pos;
        ++n;
    }
    // More digits than allowed is not a shorter field followed by garbage: reject outright.
    if (pos < text.size() && IsDigit(text[pos])) return false;
    return n >= min_digits;
}

bool ReadDate(std::string_view text, std::size_t& pos, DateTimeParts& p) {
    if (!ReadNumber(text, pos, 1, 4, p.year)) return false;
    if (pos >= text.size() || text[pos] != '-') return false;
    ++pos;
    if (!ReadNumber(text, pos, 1, 2, p.month)) return false;
    if (pos >= text.size() || text[pos] != '-') return false;
    ++pos;
    if (!ReadNumber(text, pos, 1, 2, p.day)) return false;
    // DaysInMonth gives 0 for a bad month, and February 29 passes only in leap years, so
    // "2023-02-29" fails.
    return p.year >= kMinYear && p.year <= kMaxYear && p.month >= 1 && p.month <= 12 &&
           p.day >= 1 && p.day <= DaysInMonth(p.year, p.month);
}

bool ReadTime(std::string_view text, std::size_t& pos, DateTimeParts& p) {
    if (!ReadNumber(text, pos, 1, 2, p.hour)) return false;
    if (pos >= text.size() || text[pos] != ':') return false;
    ++pos;
    if (!ReadNumber(text, pos, 1, 2, p.minute)) return false;
    // Seconds and milliseconds are optional and default to zero: "12:30" yields 12:30:00.000.
    p.second = 0;
    p.millisecond = 0;
    if (pos < text.size() && text[pos] == ':') {
        ++pos;
        if (!ReadNumber(text, pos, 1, 2, p.second)) return false;
        if (pos < text.size() && text[pos] == '.') {
            ++pos;
            if (!ReadNumber(text, pos, 3, 3, p.millisecond)) return false;
        }
    }
    // The fields are read from digits only and cannot be negative, so only the upper limits are
    // checked; "24:00" fails.
    return p.hour < 24 && p.minute < 60 && p.second < 60;
}

// Splits a shortest scientific rendering "-d.ddde+xx" into sign, digits and exponent.
template <typename T>
std::string ShortestToText(T value) {
    // Non-finite values and zero never reach to_chars; zero of either sign prints "0".
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    if (value == 0) return "0";
    char buf[64];
    // Scientific format without a precision gives the shortest digits that read back to the same
    // value, e.g. "1.2345e+02" for 123.45.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    (void)ec;
    const char* p = buf;
    std::string out;
    if (*p == '-') {
        out.push_back('-');
        ++p;
    }
    std::string digits;
    while (p < end && *p != 'e') {
        if (*p != '.') digits.push_back(*p);
        ++p;
    }
    int exponent = 0;
    // from_chars does not accept a leading '+', so it is skipped; a '-' and the leading zero of
    // "e-07" are read by from_chars itself.
    if (p < end) std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);
    const int n = static_cast<int>(digits.size());
    // Trace 123.45: digits "12345", exponent 2, so "123" then ".45". Trace 0.00012: exponent -4
    // gives "0." plus three zeros plus "12". 1.5e-7 has exponent -7 and takes the E form "1.5E-7".
    if (exponent > -5 && exponent < 15) {
        if (exponent >= 0) {
            // Pads with zeros when the integer part has more places than significant digits: 1e3
            // has digits "1" and exponent 3, giving "1000".
            for (int i = 0; i <= exponent; ++i) out.push_back(i < n ? digits[i] : '0');
            if (n > exponent + 1) {
                out.push_back('.');
                out.append(digits, exponent + 1, std::string::npos);
            }
        } else {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        }
    } else {
        out.push_back(digits[0]);
        if (n > 1) {
            out.push_back('.');
            out.append(digits, 1, std::string::npos);
        }
        out.push_back('E');
        char eb[8];
        auto r = std::to_chars(eb, eb + sizeof eb, exponent);
        out.append(eb, r.ptr);
    }
    return out;
}

// Grammar check shared by floats and currency. On success fills the pieces.
struct DecimalPieces {
    bool negative = false;
    std::string_view int_digits;
    std::string_view frac_digits;
    std::int64_t exponent = 0;  // saturated at +-1e6
};

// Accepts "5." and ".5" but not "." or an empty text; a sign alone fails because both digit runs
// are empty.
bool SplitDecimal(std::string_view text, char separator, DecimalPieces& out) {
    std::size_t pos = 0;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        out.negative = text[pos] == '-';
        ++pos;
    }
    std::size_t start = pos;
    while (pos < text.size() && IsDigit(text[pos])) ++pos;
    out.int_digits = text.substr(start, pos - start);
    if (pos < text.size() && text[pos] == separator) {
        ++pos;
        start = pos;
        while (pos < text.size() && IsDigit(text[pos])) ++pos;
        out.frac_digits = text.substr(start, pos - start);
    }
    if (out.int_digits.empty() && out.frac_digits.empty()) return false;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        bool neg = false;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
            neg = text[pos] == '-';
            ++pos;
        }
        // An exponent marker needs at least one digit after its optional sign: "1e" and "1e+"
        // fail.
        if (pos >= text.size() || !IsDigit(text[pos])) return false;
        std::int64_t e = 0;
        while (pos < text.size() && IsDigit(text[pos])) {
            // Further digits are consumed but no longer multiplied, so a very long exponent cannot
            // overflow e.
            if (e < 1000000) e = e * 10 + (text[pos] - '0');
            ++pos;
        }
        out.exponent = neg ? -e : e;
    }
    // Anything left over, such as a blank, a second separator or a letter, fails the whole text.
    return pos == text.size();
}

}  // namespace

// A function-local static, built once on first call from the defaults declared in the header and
// never changed.
const FormatSettings& SystemFormatSettings() {
    static const FormatSettings settings;
    return settings;
}

// ---- integers ------------------------------------------------------------------------------

template <typename T>
static bool TryParseInteger(std::string_view text, T& value) {
    std::size_t pos = 0;
    // from_chars accepts '-' but not '+', so a '+' is skipped here; the digit check below rejects
    // "+-5", which from_chars would otherwise read as -5.
    if (!text.empty() && text[0] == '+') pos = 1;
    if (pos >= text.size()) return false;
    if (pos == 1 && !IsDigit(text[1])) return false;
    const char* first = text.data() + pos;
    const char* last = text.data() + text.size();
    T parsed{};
    auto [ptr, ec] = std::from_chars(first, last, parsed);
    // Overflow gives result_out_of_range and trailing characters leave ptr short of last; either
    // fails and leaves value untouched.
    if (ec != std::errc() || ptr != last) return false;
    value = parsed;
    return true;
}

bool TryStrToInt(std::string_view text, std::int32_t& value) {
    return TryParseInteger(text, value);
}

bool TryStrToInt64(std::string_view text, std::int64_t& value) {
    return TryParseInteger(text, value);
}

std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback) {
    std::int32_t v;
    return TryStrToInt(text, v) ? v : fallback;
}

std::int64_t StrToInt64Def(std::string_view text, std::int64_t fallback) {
    std::int64_t v;
    return TryStrToInt64(text, v) ? v : fallback;
}

std::int32_t StrToInt(std::string_view text) {
    std::int32_t v;
    if (!TryStrToInt(text, v)) ThrowNotValid(text, "integer value");
    return v;
}

std::int64_t StrToInt64(std::string_view text) {
    std::int64_t v;
    if (!TryStrToInt64(text, v)) ThrowNotValid(text, "integer value");
    return v;
}

std::string IntToStr(std::int64_t value) {
    // 24 bytes hold the 20 characters of the most negative int64.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

// ---- floating point ------------------------------------------------------------------------

std::string FloatToStr(double value) {
    return ShortestToText(value);
}
// Formatting the float itself, not a widened double, keeps the shortest single-precision digits:
// 0.1f prints "0.1".
std::string FloatToStr(float value) {
    return ShortestToText(value);
}

bool TryStrToFloat(std::string_view text, double& value) {
    return TryStrToFloat(text, value, SystemFormatSettings().decimal_separator);
}

bool TryStrToFloat(std::string_view text, double& value, char decimal_separator) {
    std::string_view body = text;
    bool negative = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    auto same = [](std::string_view a, const char* b) { return EqualsNoCase(a, b); };
    // The special words are compared on the text after its sign, so "-INF" gives negative infinity
    // and "+NAN" or "-NAN" give a quiet NaN.
    if (same(body, "NAN")) {
        value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (same(body, "INF")) {
        value = negative ? -std::numeric_limits<double>::infinity()
                         : std::numeric_limits<double>::infinity();
        return true;
    }
    DecimalPieces pieces;
    // The full text, sign included, is split again; the sign stripped above served only the
    // special words.
    if (!SplitDecimal(text, decimal_separator, pieces)) return false;
    // from_chars wants '.' and no '+'; rebuild only the canonical pieces it needs.
    std::string canonical;
    canonical.reserve(text.size() + 2);
    if (pieces.negative) canonical.push_back('-');
    canonical.append(pieces.int_digits);
    if (!pieces.frac_digits.empty()) {
        canonical.push_back('.');
        canonical.append(pieces.frac_digits);
    }
    // Gives from_chars a leading digit after any sign: ".5" becomes "0.5" and "-.5" becomes
    // "-0.5".
    if (pieces.int_digits.empty()) canonical.insert(canonical.begin() + pieces.negative, '0');
    // The exponent is appended only when nonzero; a saturated exponent still drives the value out
    // of range.
    if (pieces.exponent != 0) {
        canonical.push_back('e');
        canonical += IntToStr(pieces.exponent);
    }
    double parsed = 0;
    auto [ptr, ec] = std::from_chars(canonical.data(), canonical.data() + canonical.size(), parsed,
                                     std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Too small reads as a signed zero; too large is an error. The decimal exponent of the
        // leading significant digit tells which.
        std::int64_t e10 = pieces.exponent;
        // Trace "1e-400": the leading digit is at position 0, e10 = -400, so the value reads as 0.
        // "1e400" gives e10 = 400 and fails.
        const std::size_t lead = pieces.int_digits.find_first_not_of('0');
        if (lead != std::string_view::npos) {
            e10 += static_cast<std::int64_t>(pieces.int_digits.size() - lead) - 1;
        } else {
            const std::size_t flead = pieces.frac_digits.find_first_not_of('0');
            if (flead == std::string_view::npos) return false;
            e10 -= static_cast<std::int64_t>(flead) + 1;
        }
        // e10 of 0 or more puts the leading digit at 1 or above, so the range was exceeded upward.
        if (e10 >= 0) return false;
        value = pieces.negative ? -0.0 : 0.0;
        return true;
    }
    if (ec != std::errc() || ptr != canonical.data() + canonical.size()) return false;
    value = parsed;
    return true;
}

double StrToFloat(std::string_view text) {
    double v;
    if (!TryStrToFloat(text, v)) ThrowNotValid(text, "floating point value");
    return v;
}

// ---- currency ------------------------------------------------------------------------------

std::string CurrToStr(std::int64_t scaled) {
    // Negates in unsigned arithmetic so the most negative amount gets its magnitude 2^63 without
    // signed overflow.
    const bool negative = scaled < 0;
    const std::uint64_t magnitude = negative ? std::uint64_t(0) - static_cast<std::uint64_t>(scaled)
                                             : static_cast<std::uint64_t>(scaled);
    std::uint64_t whole = magnitude / 10000;
    unsigned frac = static_cast<unsigned>(magnitude % 10000);
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, whole);
    std::string out;
    if (negative) out.push_back('-');
    out.append(buf, r.ptr);
    if (frac != 0) {
        // Builds four decimals with leading zeros, then trims trailing zeros: scaled 125000 gives
        // whole 12, frac 5000, text "12.5"; scaled -1 gives "-0.0001".
        char f[5] = {char('0' + frac / 1000), char('0' + frac / 100 % 10),
                     char('0' + frac / 10 % 10), char('0' + frac % 10), 0};
        int len = 4;
        while (f[len - 1] == '0') --len;
        out.push_back('.');
        out.append(f, static_cast<std::size_t>(len));
    }
    return out;
}

bool TryStrToCurr(std::string_view text, std::int64_t& scaled) {
    DecimalPieces pieces;
    if (!SplitDecimal(text, SystemFormatSettings().decimal_separator, pieces)) return false;
    std::string digits;
    digits.reserve(pieces.int_digits.size() + pieces.frac_digits.size());
    digits.append(pieces.int_digits);
    digits.append(pieces.frac_digits);
    // Leading zeros are stripped so the length checks below count significant digits only; an
    // all-zero amount with any exponent is 0.
    std::size_t lead = digits.find_first_not_of('0');
    if (lead == std::string::npos) {
        scaled = 0;
        return true;
    }
    digits.erase(0, lead);
    // value = digits * 10^(exponent - frac count); scaled = value * 10^4.
    const std::int64_t shift =
        pieces.exponent - static_cast<std::int64_t>(pieces.frac_digits.size()) + 4;
    // A negative amount may reach magnitude 2^63, since -2^63 fits in int64 while +2^63 does not.
    const std::uint64_t limit =
        pieces.negative ? std::uint64_t(1) << 63 : (std::uint64_t(1) << 63) - 1;
    auto accumulate = [&](std::uint64_t& v, int d) {
        // Checks before multiplying, so v*10+d is refused whenever it would pass limit and the
        // uint64 never wraps.
        if (v > (limit - static_cast<std::uint64_t>(d)) / 10) return false;
        v = v * 10 + static_cast<std::uint64_t>(d);
        return true;
    };
    std::uint64_t v = 0;
    if (shift >= 0) {
        // More than 20 significant digits, the first nonzero, exceed 2^63, so this also bounds the
        // loop when the exponent is near a million.
        if (static_cast<std::int64_t>(digits.size()) + shift > 20) return false;
        for (char c : digits)
            if (!accumulate(v, c - '0')) return false;
        for (std::int64_t i = 0; i < shift; ++i)
            if (!accumulate(v, 0)) return false;
    } else {
        // Digits past the fourth decimal are dropped with rounding half to even.
        const std::int64_t keep = static_cast<std::int64_t>(digits.size()) + shift;
        // Trace "12.345678": digits "12345678", shift 0-6+4 = -2, keep 6, v = 123456; the first
        // dropped digit 7 rounds v to 123457, that is 12.3457.
        if (keep > 20) return false;
        // A negative keep puts the first significant digit at least two places past the fourth
        // decimal, so the amount rounds to 0.
        if (keep >= 0) {
            for (std::int64_t i = 0; i < keep; ++i)
                if (!accumulate(v, digits[static_cast<std::size_t>(i)] - '0')) return false;
            const std::size_t at = static_cast<std::size_t>(keep);
            const int first = digits[at] - '0';
            const bool rest = digits.find_first_not_of('0', at + 1) != std::string::npos;
            // Half to even: "0.00015" gives keep 1, v 1, first 5, no rest and v odd, so v becomes
            // 2; "0.00005" gives keep 0 and v 0, which is even and stays 0.
            if (first > 5 || (first == 5 && (rest || (v & 1) != 0))) {
                // Only at the largest magnitude would one more overflow.
                if (v >= limit) return false;
                ++v;
            }
        }
    }
    // Negating through unsigned turns magnitude 2^63 into the most negative int64.
    scaled = pieces.negative ? static_cast<std::int64_t>(std::uint64_t(0) - v)
                             : static_cast<std::int64_t>(v);
    return true;
}

std::int64_t StrToCurr(std::string_view text) {
    std::int64_t v;
    if (!TryStrToCurr(text, v)) ThrowNotValid(text, "currency value");
    return v;
}

// ---- date and time -------------------------------------------------------------------------

bool IsLeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Returns 0 for a month outside 1..12, so any day check against it fails.
int DaysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

bool TryEncodeDate(int year, int month, int day, double& value) {
    if (year < kMinYear || year > kMaxYear || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month))
        return false;
    // Trace 1899-12-30: DaysFromCivil gives -25569, plus kEpochShift is 0; 2000-03-01 gives 11017
    // + 25569 = 36586.
    value = static_cast<double>(DaysFromCivil(year, month, day) + kEpochShift);
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int millisecond, double& value) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        millisecond < 0 || millisecond > 999)
        return false;
    const std::int64_t ms =
        ((static_cast<std::int64_t>(hour) * 60 + minute) * 60 + second) * 1000 + millisecond;
    // 12:00:00.000 is 43200000 ms, giving 0.5.
    value = static_cast<double>(ms) / static_cast<double>(kMsPerDay);
    return true;
}

bool TryEncodeDateTime(const DateTimeParts& p, double& value) {
    double date = 0, time = 0;
    if (!TryEncodeDate(p.year, p.month, p.day, date)) return false;
    if (!TryEncodeTime(p.hour, p.minute, p.second, p.millisecond, time)) return false;
    // Before day 0 the time is subtracted so its magnitude still gives the time of day: 1899-12-29
    // 06:00 is -1 - 0.25 = -1.25. Day 0 itself counts as non-negative.
    value = date < 0 ? date - time : date + time;
    return true;
}

bool TryDecodeDateTime(double value, DateTimeParts& p) {
    if (!std::isfinite(value)) return false;
    double whole = 0;
    const double frac = std::modf(value, &whole);
    // This coarse check, one day wider than the valid range, keeps the cast below defined and
    // leaves room for the rounding step to move a day back inside.
    if (whole < static_cast<double>(kMinDay - 1) || whole > static_cast<double>(kMaxDay + 1))
        return false;
    std::int64_t day = static_cast<std::int64_t>(whole);
    // Trace -1.25: whole -1, frac -0.25, ms 21600000, that is 06:00 on day -1, which
    // CivilFromDays(-1 - 25569) turns into 1899-12-29.
    std::int64_t ms = std::llround(std::fabs(frac) * static_cast<double>(kMsPerDay));
    // A fraction within half a millisecond of 1 rounds to a full day and becomes midnight of the
    // next day away from zero.
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        day += value < 0 ? -1 : 1;
    }
    if (day < kMinDay || day > kMaxDay) return false;
    CivilFromDays(day - kEpochShift, p.year, p.month, p.day);
    p.millisecond = static_cast<int>(ms % 1000);
    ms /= 1000;
    p.second = static_cast<int>(ms % 60);
    ms /= 60;
    p.minute = static_cast<int>(ms % 60);
    p.hour = static_cast<int>(ms / 60);
    return true;
}

double EncodeDateTime(const DateTimeParts& parts) {
    double v;
    if (!TryEncodeDateTime(parts, v)) throw EConvertError("Invalid argument to date encode");
    return v;
}

DateTimeParts DecodeDateTime(double value) {
    DateTimeParts p;
    if (!TryDecodeDateTime(value, p))
        throw EConvertError("Invalid date-time value " + FloatToStr(value));
    return p;
}

std::string DateToStr(double value) {
    const DateTimeParts p = DecodeDateTime(value);
    std::string out;
    AppendDate(out, p);
    return out;
}

// The whole value is decoded, so a date outside the year range raises even though only the time is
// printed.
std::string TimeToStr(double value) {
    const DateTimeParts p = DecodeDateTime(value);
    std::string out;
    AppendTime(out, p);
    return out;
}

std::string DateTimePartsToStr(const DateTimeParts& p) {
    std::string out;
    // Room for the longest form "yyyy-mm-dd hh:nn:ss.zzz".
    out.reserve(23);
    AppendDate(out, p);
    // Exact midnight prints the date alone, which TryStrToDateTimeParts reads back as midnight.
    if (p.hour != 0 || p.minute != 0 || p.second != 0 || p.millisecond != 0) {
        out.push_back(' ');
        AppendTime(out, p);
    }
    return out;
}

std::string DateTimeToStr(double value) {
    return DateTimePartsToStr(DecodeDateTime(value));
}

bool TryStrToDateTimeParts(std::string_view text, DateTimeParts& parts) {
    DateTimeParts p;
    std::size_t pos = 0;
    // The date is tried first; on a time such as "12:30" ReadDate stops at the ':' after "12" and
    // fails, and parsing restarts at 0 as a time.
    if (ReadDate(text, pos, p)) {
        if (pos == text.size()) {
            parts = p;
            return true;
        }
        // Exactly one blank separates date and time; a trailing blank fails inside ReadTime.
        if (text[pos] != ' ') return false;
        ++pos;
        if (!ReadTime(text, pos, p) || pos != text.size()) return false;
        parts = p;
        return true;
    }
    // A time alone lies on day 0.
    p = DateTimeParts{1899, 12, 30};
    // Day 0 is 1899-12-30, so a lone time encodes to just its fraction; p is reset because the
    // failed ReadDate may have written into it.
    pos = 0;
    if (!ReadTime(text, pos, p) || pos != text.size()) return false;
    parts = p;
    return true;
}

bool TryStrToDate(std::string_view text, double& value) {
    DateTimeParts p;
    std::size_t pos = 0;
    if (!ReadDate(text, pos, p) || pos != text.size()) return false;
    // ReadDate has already checked the ranges, so TryEncodeDate only converts here.
    return TryEncodeDate(p.year, p.month, p.day, value);
}

bool TryStrToTime(std::string_view text, double& value) {
    DateTimeParts p;
    std::size_t pos = 0;
    if (!ReadTime(text, pos, p) || pos != text.size()) return false;
    return TryEncodeTime(p.hour, p.minute, p.second, p.millisecond, value);
}

bool TryStrToDateTime(std::string_view text, double& value) {
    DateTimeParts p;
    return TryStrToDateTimeParts(text, p) && TryEncodeDateTime(p, value);
}

double StrToDate(std::string_view text) {
    double v;
    if (!TryStrToDate(text, v)) ThrowNotValid(text, "date");
    return v;
}

double StrToTime(std::string_view text) {
    double v;
    if (!TryStrToTime(text, v)) ThrowNotValid(text, "time");
    return v;
}

double StrToDateTime(std::string_view text) {
    double v;
    if (!TryStrToDateTime(text, v)) ThrowNotValid(text, "date and time");
    return v;
}

}  // namespace platform
