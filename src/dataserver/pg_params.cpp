/*
 * Turns a select's named bind parameters into libpq parameters, one per numbered marker.
 * PgParamsFor looks up each marker's name, decodes its value with DecodeParam, and has ToPg choose
 * a PostgreSQL type and a text or binary form for it.
 */
#include "dataserver/pg_params.h"

#include <charconv>
#include <cmath>

#include "dataserver/decimal_amounts.h"
#include "dataserver/pg_column_types.h"

namespace server {
namespace {

std::string ExactDouble(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end);
}

// marker is used only in the error text.
PgParam ToPg(const ParamValue& value, const std::string& marker) {
    PgParam param;
    switch (value.kind) {
        case ParamValue::Kind::kNull:
            param.is_null = true;
            return param;
        case ParamValue::Kind::kInteger:
            return PgParam{pg_oid::kInt8, false, false, std::to_string(value.integer)};
        case ParamValue::Kind::kBoolean:
            return PgParam{pg_oid::kBool, false, false, value.integer ? "true" : "false"};
        case ParamValue::Kind::kDouble:
            return PgParam{pg_oid::kFloat8, false, false, ExactDouble(value.number)};
        case ParamValue::Kind::kCurrency:
            // The scaled integer becomes exact decimal text, so no rounding through a double
            // happens.
            return PgParam{pg_oid::kNumeric, false, false, DecimalTextFromScaled(value.integer)};
        case ParamValue::Kind::kDecimal:
            return PgParam{pg_oid::kNumeric, false, false, value.text};
        case ParamValue::Kind::kBytes:
            // Sent in binary form, so libpq passes the bytes raw with their length and zero bytes
            // survive.
            return PgParam{pg_oid::kBytea, false, true, value.text};
        case ParamValue::Kind::kDate: {
            // Any date_kind other than ftDate or ftTime goes as a timestamp.
            const unsigned type = value.date_kind == ftDate   ? pg_oid::kDate
                                  : value.date_kind == ftTime ? pg_oid::kTime
                                                              : pg_oid::kTimestamp;
            return PgParam{type, false, false, value.text};
        }
        case ParamValue::Kind::kText:
            // Text-form values reach libpq as C strings, so a zero byte would cut the value short.
            if (value.text.find('\0') != std::string::npos) {
                throw ESqlError("The parameter " + marker +
                                " holds a zero byte, which a database text cannot hold");
            }
            return PgParam{0, false, false, value.text};
    }
    return param;
}

}  // namespace

std::vector<PgParam> PgParamsFor(const std::vector<std::string>& markers,
                                 const std::vector<BindParam>& params) {
    std::vector<PgParam> out;
    // Output follows the markers' order, so out[0] binds $1.
    out.reserve(markers.size());
    for (const std::string& marker : markers) {
        // substr(1) drops the marker's first character, its sign, before the name is looked up.
        const BindParam* found = FindParam(params, std::string_view(marker).substr(1));
        if (!found) throw ESqlError("No value was sent for the parameter " + marker);
        out.push_back(ToPg(DecodeParam(*found, marker), marker));
    }
    return out;
}

}  // namespace server
