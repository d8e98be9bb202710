/*
 * Implements the variant conversions. Each VarToX visits the variant with one lambda per
 * alternative. Each lambda writes the result into a local and returns whether it could. A false
 * result goes to Fail, which raises EConvertError naming the source kind through VarTypeName. The
 * integer kinds share ToInt64 plus a range check. VarToBool, VarToDateTime and VarToSQLTimeStamp
 * first handle strings, null and byte arrays themselves, then fall back on VarToDouble or
 * VarToDateTime.
 */
#include "dataclient/param_value.h"

#include <cmath>
#include <limits>
#include <type_traits>

#include "dataclient/param_bcd.h"
#include "dataclient/param_text.h"
#include "dataclient/param_timestamp.h"
#include "platform/exception.h"
#include "platform/format_settings.h"

namespace {

// Merges lambdas into one visitor. For the integer alternatives, the trailing generic lambda is an
// exact match and wins over the float or bool lambdas, which would need a conversion.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Being noreturn lets a lambda declared to return std::string, such as the byte-array case in
// VarToStr, end in this call.
[[noreturn]] void Fail(const Variant& v, const char* to) {
    throw EConvertError(std::string("Could not convert variant of type (") + VarTypeName(v) +
                        ") into type (" + to + ")");
}

// Excludes bool so the catch-all lambdas' static_assert stops compilation if a non-integer
// alternative ever reaches them.
template <typename T>
constexpr bool kIsInteger = std::is_integral_v<T> && !std::is_same_v<T, bool>;

// Round half to even, the rule of the classic variant conversions; false when out of range.
bool RoundToInt64(double d, std::int64_t& out) {
    // NaN and the infinities cannot be rounded to an integer.
    if (!std::isfinite(d)) return false;
    const double r = std::nearbyint(d);
    // Both bounds are exactly 2^63, which a double represents exactly. -2^63 itself is accepted,
    // while 2^63 is one past the largest int64.
    if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) return false;
    out = static_cast<std::int64_t>(r);
    return true;
}

// scaled holds the amount times 10000. The division truncates toward zero and the remainder keeps
// the sign. For 3.5 (35000), q is 3, a is 5000 and q is odd, so the result is 4. For 2.5, q stays
// 2. For -3.5, q is -3, which is odd in two's complement, so the result is -4.
std::int64_t CurrencyToInt64(Currency c) {
    std::int64_t q = c.scaled / 10000;
    const std::int64_t r = c.scaled % 10000;
    const std::int64_t a = r < 0 ? -r : r;
    if (a > 5000 || (a == 5000 && (q & 1) != 0)) q += r < 0 ? -1 : 1;
    return q;
}

// Integer text is tried first so large values keep every digit. Float text such as "2.5" is
// rounded afterwards, giving 2.
bool StringToInt64(const std::string& s, std::int64_t& out) {
    if (platform::TryStrToInt64(s, out)) return true;
    double d = 0;
    return platform::TryStrToFloat(s, d) && RoundToInt64(d, out);
}

// An unassigned variant leaves out at 0 and counts as success. A stamp that names no real date
// raises SQLTimeStampToDateTime's own EConvertError, not Fail's message.
std::int64_t ToInt64(const Variant& v, const char* to) {
    std::int64_t out = 0;
    bool ok = std::visit(
        Overloaded{
            [&](const VarUnassigned&) { return true; },
            [&](const VarNull&) { return false; },
            [&](const VarBytes&) { return false; },
            [&](bool b) {
                out = b ? -1 : 0;
                return true;
            },
            [&](float f) { return RoundToInt64(f, out); },
            [&](double d) { return RoundToInt64(d, out); },
            [&](const VarDate& d) { return RoundToInt64(d.value, out); },
            [&](const Currency& c) {
                out = CurrencyToInt64(c);
                return true;
            },
            [&](const std::string& s) { return StringToInt64(s, out); },
            [&](const TBcd& b) { return StringToInt64(BcdToStr(b), out); },
            [&](const TSQLTimeStamp& ts) { return RoundToInt64(SQLTimeStampToDateTime(ts), out); },
            [&](auto n) {
                static_assert(kIsInteger<decltype(n)>);
                out = static_cast<std::int64_t>(n);
                return true;
            },
        },
        v);
    if (!ok) Fail(v, to);
    return out;
}

// Only instantiated for 16- and 32-bit kinds, whose limits all fit in int64. For example,
// VarToWord of 70000 or of -1 fails the check.
template <typename T>
T ToIntegerKind(const Variant& v, const char* to) {
    const std::int64_t n = ToInt64(v, to);
    if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        n > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
        Fail(v, to);
    return static_cast<T>(n);
}

// Scales before rounding, so 1.23456 becomes 12345.6, which rounds to 12346. An amount whose
// scaled value leaves the int64 range fails.
bool DoubleToCurrency(double d, Currency& out) {
    std::int64_t scaled = 0;
    if (!RoundToInt64(d * 10000.0, scaled)) return false;
    out.scaled = scaled;
    return true;
}

}  // namespace

// The names must follow the order of Variant's alternatives, because index() selects them. The
// static_assert checks only the count.
const char* VarTypeName(const Variant& v) {
    static constexpr const char* kNames[] = {
        "Empty",   "Null",     "ShortInt", "Byte",       "Smallint", "Word",
        "Integer", "LongWord", "Int64",    "Single",     "Double",   "Currency",
        "Date",    "String",   "Boolean",  "Array Byte", "FMTBcd",   "SQLTimeStamp"};
    static_assert(sizeof kNames / sizeof kNames[0] == std::variant_size_v<Variant>);
    return kNames[v.index()];
}

// Null and unassigned both give the empty string. Integers widen to int64 first, so the one-byte
// kinds print as numbers rather than characters.
std::string VarToStr(const Variant& v) {
    return std::visit(Overloaded{
                          [&](const VarUnassigned&) { return std::string(); },
                          [&](const VarNull&) { return std::string(); },
                          [&](const VarBytes&) -> std::string { Fail(v, "String"); },
                          [&](bool b) { return std::string(b ? "True" : "False"); },
                          [&](float f) { return platform::FloatToStr(f); },
                          [&](double d) { return platform::FloatToStr(d); },
                          [&](const VarDate& d) { return platform::DateTimeToStr(d.value); },
                          [&](const Currency& c) { return platform::CurrToStr(c.scaled); },
                          [&](const std::string& s) { return s; },
                          [&](const TBcd& b) { return BcdToStr(b); },
                          [&](const TSQLTimeStamp& ts) { return SQLTimeStampToStr(ts); },
                          [&](auto n) { return platform::IntToStr(static_cast<std::int64_t>(n)); },
                      },
                      v);
}

// Strings accept "True" or "False" in any ASCII case before any numeric parse. "0.0" gives false,
// "2" gives true and "yes" fails. A BCD value is true unless its text is "0". Currency tests its
// scaled value directly. Every other kind goes through VarToDouble, so unassigned gives false.
bool VarToBool(const Variant& v) {
    if (const auto* s = std::get_if<std::string>(&v)) {
        if (param_text::SameText(*s, "True")) return true;
        if (param_text::SameText(*s, "False")) return false;
        double d = 0;
        if (!platform::TryStrToFloat(*s, d)) Fail(v, "Boolean");
        return d != 0;
    }
    if (const auto* b = std::get_if<bool>(&v)) return *b;
    if (std::holds_alternative<TBcd>(v)) return BcdToStr(std::get<TBcd>(v)) != "0";
    if (std::holds_alternative<Currency>(v)) return std::get<Currency>(v).scaled != 0;
    // Checked here so the error names Boolean rather than the Double that VarToDouble would
    // report.
    if (VarIsNull(v) || std::holds_alternative<VarBytes>(v)) Fail(v, "Boolean");
    return VarToDouble(v) != 0;
}

std::int16_t VarToSmallint(const Variant& v) {
    return ToIntegerKind<std::int16_t>(v, "Smallint");
}
std::uint16_t VarToWord(const Variant& v) {
    return ToIntegerKind<std::uint16_t>(v, "Word");
}
std::int32_t VarToInteger(const Variant& v) {
    return ToIntegerKind<std::int32_t>(v, "Integer");
}
std::int64_t VarToInt64(const Variant& v) {
    return ToInt64(v, "Int64");
}

// Currency divides its scaled value by 10000, so 12345 gives 1.2345. An unassigned variant gives
// 0.
double VarToDouble(const Variant& v) {
    double out = 0;
    bool ok = std::visit(Overloaded{
                             [&](const VarUnassigned&) { return true; },
                             [&](const VarNull&) { return false; },
                             [&](const VarBytes&) { return false; },
                             [&](bool b) {
                                 out = b ? -1 : 0;
                                 return true;
                             },
                             [&](float f) {
                                 out = f;
                                 return true;
                             },
                             [&](double d) {
                                 out = d;
                                 return true;
                             },
                             [&](const VarDate& d) {
                                 out = d.value;
                                 return true;
                             },
                             [&](const Currency& c) {
                                 out = static_cast<double>(c.scaled) / 10000.0;
                                 return true;
                             },
                             [&](const std::string& s) { return platform::TryStrToFloat(s, out); },
                             [&](const TBcd& b) {
                                 out = BcdToDouble(b);
                                 return true;
                             },
                             [&](const TSQLTimeStamp& ts) {
                                 out = SQLTimeStampToDateTime(ts);
                                 return true;
                             },
                             [&](auto n) {
                                 out = static_cast<double>(n);
                                 return true;
                             },
                         },
                         v);
    if (!ok) Fail(v, "Double");
    return out;
}

Currency VarToCurrency(const Variant& v) {
    Currency out;
    bool ok =
        std::visit(Overloaded{
                       [&](const VarUnassigned&) { return true; },
                       [&](const VarNull&) { return false; },
                       [&](const VarBytes&) { return false; },
                       [&](bool b) {
                           // -10000 is the scaled form of -1, the value of true.
                           out.scaled = b ? -10000 : 0;
                           return true;
                       },
                       [&](float f) { return DoubleToCurrency(f, out); },
                       [&](double d) { return DoubleToCurrency(d, out); },
                       [&](const VarDate& d) { return DoubleToCurrency(d.value, out); },
                       [&](const Currency& c) {
                           out = c;
                           return true;
                       },
                       [&](const std::string& s) { return platform::TryStrToCurr(s, out.scaled); },
                       [&](const TBcd& b) { return TryBcdToCurr(b, out); },
                       [&](const TSQLTimeStamp& ts) {
                           return DoubleToCurrency(SQLTimeStampToDateTime(ts), out);
                       },
                       [&](auto n) {
                           const auto wide = static_cast<std::int64_t>(n);
                           // Keeps the multiplication by 10000 inside int64; uint8 200, for
                           // example, becomes 2000000.
                           constexpr std::int64_t kLimit = INT64_MAX / 10000;
                           if (wide > kLimit || wide < -kLimit) return false;
                           out.scaled = wide * 10000;
                           return true;
                       },
                   },
                   v);
    if (!ok) Fail(v, "Currency");
    return out;
}

// A string parses as date-time text, not as a number. Every other kind shares VarToDouble's
// number, so a date passes through unchanged.
TDateTime VarToDateTime(const Variant& v) {
    if (const auto* s = std::get_if<std::string>(&v)) {
        double d = 0;
        if (!platform::TryStrToDateTime(*s, d)) Fail(v, "Date");
        return d;
    }
    // Checked here so the message names Date, not Double.
    if (VarIsNull(v) || std::holds_alternative<VarBytes>(v)) Fail(v, "Date");
    return VarToDouble(v);
}

// An unassigned variant leaves out as a default-constructed TBcd. Booleans and integers go through
// their decimal text, so true becomes "-1".
TBcd VarToBcd(const Variant& v) {
    TBcd out;
    bool ok = std::visit(Overloaded{
                             [&](const VarUnassigned&) { return true; },
                             [&](const VarNull&) { return false; },
                             [&](const VarBytes&) { return false; },
                             [&](bool b) { return TryStrToBcd(b ? "-1" : "0", out); },
                             [&](float f) { return TryDoubleToBcd(f, out); },
                             [&](double d) { return TryDoubleToBcd(d, out); },
                             [&](const VarDate& d) { return TryDoubleToBcd(d.value, out); },
                             [&](const Currency& c) {
                                 out = CurrToBcd(c);
                                 return true;
                             },
                             [&](const std::string& s) { return TryStrToBcd(s, out); },
                             [&](const TBcd& b) {
                                 out = b;
                                 return true;
                             },
                             [&](const TSQLTimeStamp& ts) {
                                 return TryDoubleToBcd(SQLTimeStampToDateTime(ts), out);
                             },
                             [&](auto n) {
                                 return TryStrToBcd(
                                     platform::IntToStr(static_cast<std::int64_t>(n)), out);
                             },
                         },
                         v);
    if (!ok) Fail(v, "FMTBcd");
    return out;
}

// A stamp passes unchanged. Unassigned gives the blank stamp, and strings parse with the system's
// date-time formats.
TSQLTimeStamp VarToSQLTimeStamp(const Variant& v) {
    if (const auto* ts = std::get_if<TSQLTimeStamp>(&v)) return *ts;
    if (VarIsEmpty(v)) return {};
    if (const auto* s = std::get_if<std::string>(&v)) {
        TSQLTimeStamp out;
        if (!TryStrToSQLTimeStamp(*s, out)) Fail(v, "SQLTimeStamp");
        return out;
    }
    if (VarIsNull(v) || std::holds_alternative<VarBytes>(v)) Fail(v, "SQLTimeStamp");
    const TDateTime value = VarToDateTime(v);
    platform::DateTimeParts parts;
    // Probes whether the value decodes, so an out-of-range number fails with this conversion's
    // message before DateTimeToSQLTimeStamp runs. The parts are not used further.
    if (!platform::TryDecodeDateTime(value, parts)) Fail(v, "SQLTimeStamp");
    return DateTimeToSQLTimeStamp(value);
}
