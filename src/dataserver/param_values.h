#pragma once
// Input parameters of a select as they arrive with the request, decoded into the values an
// engine binds. Pure: no database here.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dataclient/field_type.h"

namespace server {

// One input parameter: its name, data type, null flag and value image, the image being the bytes
// a param list item carries (decimal text for whole numbers, 05 + double for floats and dates,
// 08 + scaled 64-bit for currency and BCD, "True"/"False", raw bytes for strings and blobs ...).
struct BindParam {
    std::string name;
    TFieldType type = ftUnknown;
    bool is_null = true;
    std::string image;
};

// A parameter's value as an engine binds it.
struct ParamValue {
    enum class Kind {
        kNull,
        kInteger,   // integer
        kBoolean,   // integer, 0 or 1
        kDouble,    // number
        kText,      // text
        kBytes,     // text holds the bytes
        kDate,      // text holds the ISO form (see IsoTextFromDateTime), date_kind what it is
        kCurrency,  // integer holds the amount times 10000
        kDecimal,   // text holds the exact decimal, number its nearest double
    };
    Kind kind = Kind::kNull;
    std::int64_t integer = 0;
    double number = 0;
    std::string text;
    TFieldType date_kind = ftDateTime;
};

// Decodes a parameter's image for its type. `marker` names the parameter in the ESqlError
// thrown for an image that does not decode or a type that carries no value.
ParamValue DecodeParam(const BindParam& param, const std::string& marker);

// The parameter a marker's name (without its ':') stands for: names match without regard to
// ASCII case, and blanks and control characters around a parameter's name are ignored.
// Null when no parameter has the name.
const BindParam* FindParam(const std::vector<BindParam>& params, std::string_view name);

}  // namespace server
