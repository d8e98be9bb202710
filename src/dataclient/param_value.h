#pragma once
// The tagged value a param item (and a dataset field) reads and writes as `Value`, with the
// conversions its typed getters fall back on.
//
// Conversions follow the classic variant rules:
//   - integers, floats, currency, dates and Booleans convert by value; a Boolean counts as -1
//     (true) or 0, and a value converts to Boolean as "not zero";
//   - floats, currency and dates to an integer round half to even, and the result must fit the
//     target kind;
//   - a string converts to a number, currency, date or Boolean by parsing it with the system's
//     format settings (platform/format_settings.h); a string for an integer may also be a float
//     text (rounded); "True" and "False" (any case) or a number for a Boolean;
//   - anything converts to a string by formatting it with those settings;
//   - null converts to the empty string and to nothing else; unassigned converts to 0, false and
//     the empty string;
//   - a byte array converts to nothing.
// A conversion that cannot be made raises EConvertError
// "Could not convert variant of type (<from>) into type (<to>)".
#include <cstdint>
#include <string>
#include <variant>

#include "dataclient/value_types.h"

// No value assigned at all (the default of a fresh variant).
struct VarUnassigned {
    friend bool operator==(const VarUnassigned&, const VarUnassigned&) = default;
};
// The database null.
struct VarNull {
    friend bool operator==(const VarNull&, const VarNull&) = default;
};
// A date-time value: a TDateTime kept apart from a plain double so writing it picks the date
// setter.
struct VarDate {
    TDateTime value = 0;
    friend bool operator==(const VarDate&, const VarDate&) = default;
};
// A byte array with bounds 0 .. size-1.
struct VarBytes {
    std::string data;
    friend bool operator==(const VarBytes&, const VarBytes&) = default;
};

using Variant =
    std::variant<VarUnassigned, VarNull, std::int8_t, std::uint8_t, std::int16_t, std::uint16_t,
                 std::int32_t, std::uint32_t, std::int64_t, float, double, Currency, VarDate,
                 std::string, bool, VarBytes, TBcd, TSQLTimeStamp>;

inline bool VarIsNull(const Variant& v) {
    return std::holds_alternative<VarNull>(v);
}
inline bool VarIsEmpty(const Variant& v) {
    return std::holds_alternative<VarUnassigned>(v);
}

// The classic name of the variant's kind ("Integer", "String", "Null", ...), for messages.
const char* VarTypeName(const Variant& v);

std::string VarToStr(const Variant& v);
bool VarToBool(const Variant& v);
std::int16_t VarToSmallint(const Variant& v);
std::uint16_t VarToWord(const Variant& v);
std::int32_t VarToInteger(const Variant& v);
std::int64_t VarToInt64(const Variant& v);
double VarToDouble(const Variant& v);
Currency VarToCurrency(const Variant& v);
TDateTime VarToDateTime(const Variant& v);
TBcd VarToBcd(const Variant& v);
TSQLTimeStamp VarToSQLTimeStamp(const Variant& v);
