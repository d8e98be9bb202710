/*
 * Writes one SQLite value of the current row as the rows-text run that suits its announced field
 * type. WriteColumnValue reads the value once and writes the null mark for NULL whatever the type.
 * Otherwise it dispatches on the field type to helpers that coerce the value: a scaled exact
 * amount for BCD, a day count for dates, a truth test for booleans, and raw text or bytes for the
 * rest. A helper that cannot represent a value throws ESqlError naming the column.
 */
#include "dataserver/column_values.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "dataserver/date_values.h"
#include "dataserver/decimal_amounts.h"
#include "dataserver/sqlite_db.h"
#include "platform/ascii.h"

namespace server {
namespace {

std::string_view TextOf(sqlite3_value* value) {
    // The text is fetched before its size, so the byte count is that of the text form. The view
    // points into memory SQLite owns, so it is used at once. A null pointer gives an empty view.
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    int size = sqlite3_value_bytes(value);
    return text ? std::string_view(text, static_cast<size_t>(size)) : std::string_view();
}

std::string_view BytesOf(sqlite3_value* value) {
    // As with text, the blob is fetched first so the size matches that form.
    const auto* bytes = static_cast<const char*>(sqlite3_value_blob(value));
    int size = sqlite3_value_bytes(value);
    return bytes ? std::string_view(bytes, static_cast<size_t>(size)) : std::string_view();
}

[[noreturn]] void Unrepresentable(const FieldSpec& field, std::string_view value,
                                  const std::string& what) {
    // At most 60 characters of the value appear in the message.
    std::string shown(value.substr(0, 60));
    throw ESqlError("The column " + field.name + " holds '" + PlainText(shown) + "', which " +
                    what);
}

std::int64_t ScaledAmount(const FieldSpec& field, sqlite3_value* value) {
    switch (sqlite3_value_type(value)) {
        case SQLITE_INTEGER: {
            std::int64_t whole = sqlite3_value_int64(value);
            // The range is checked before multiplying so the product cannot overflow. With the
            // scale of 10000, the integer 5 becomes 50000.
            if (whole > std::numeric_limits<std::int64_t>::max() / kCurrencyScale ||
                whole < std::numeric_limits<std::int64_t>::min() / kCurrencyScale) {
                Unrepresentable(field, TextOf(value), "is too large for a currency amount");
            }
            return whole * kCurrencyScale;
        }
        case SQLITE_FLOAT: {
            // Rounding happens after scaling, so 1.23456 gives 12346. The bound 9.2e18 lies just
            // inside the 64-bit range, and the negated comparison also rejects NaN.
            double scaled = std::round(sqlite3_value_double(value) * kCurrencyScale);
            if (!(std::fabs(scaled) < 9.2e18)) {
                Unrepresentable(field, TextOf(value), "is too large for a currency amount");
            }
            return static_cast<std::int64_t>(scaled);
        }
        default: {
            std::string_view text = TextOf(value);
            std::optional<std::int64_t> scaled = ScaledFromDecimalText(text);
            if (!scaled) Unrepresentable(field, text, "is not a decimal amount");
            return *scaled;
        }
    }
}

double DateValue(const FieldSpec& field, sqlite3_value* value) {
    int storage = sqlite3_value_type(value);
    if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT) {
        // Numbers are taken as day counts already and pass through unchanged.
        return sqlite3_value_double(value);
    }
    std::string_view text = TextOf(value);
    std::optional<TDateTime> date = DateTimeFromIsoText(text);
    if (!date) Unrepresentable(field, text, "is not a date or time in ISO form");
    return *date;
}

bool BooleanValue(sqlite3_value* value) {
    if (sqlite3_value_type(value) == SQLITE_TEXT) {
        std::string_view text = TextOf(value);
        for (std::string_view yes : {"true", "t", "yes", "y"}) {
            if (platform::EqualsNoCase(text, yes)) return true;
        }
    }
    // Other text is converted as SQLite reads numbers, so "2.5" is true while "no" and "0" are
    // false.
    return sqlite3_value_double(value) != 0;
}

}  // namespace

void WriteColumnValue(RowsTextWriter& out, const FieldSpec& field, sqlite3_stmt* stmt, int column) {
    sqlite3_value* value = sqlite3_column_value(stmt, column);
    // NULL is handled before the type switch, so no helper ever sees one.
    if (sqlite3_value_type(value) == SQLITE_NULL) return out.Null();
    switch (field.column.type) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftAutoInc:
        case ftLargeint:
            // Every whole-number type is sent as a 64-bit value, with no check against the
            // narrower declared range.
            return out.Integer(sqlite3_value_int64(value));
        case ftBoolean:
            return out.Boolean(BooleanValue(value));
        case ftFloat:
        case ftCurrency:
            // ftCurrency goes as a double, unlike ftBCD, which goes as an exact scaled amount.
            return out.Double(sqlite3_value_double(value));
        case ftBCD:
            return out.Currency(ScaledAmount(field, value));
        case ftDate:
        case ftTime:
        case ftDateTime:
            return out.Double(DateValue(field, value));
        case ftBytes:
        case ftVarBytes:
        case ftBlob:
        case ftMemo:
        case ftGraphic:
        case ftFmtMemo:
        case ftTypedBinary:
        case ftOraBlob:
        case ftOraClob:
            // Memo types are read through the blob accessor, so their bytes go unchanged.
            return out.Bytes(BytesOf(value));
        default:
            // ftString and every type not listed above go as text.
            return out.Text(TextOf(value));
    }
}

}  // namespace server
