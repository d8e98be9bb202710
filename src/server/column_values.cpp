/*
 * Turns one SQLite result column into the value a RowsTextWriter records. The writer call is
 * chosen by the field's declared type, not by SQLite's storage class, and NULL always becomes
 * Null. BCD amounts become integers scaled by 10000, from integer, float or decimal text. Dates
 * come from numbers or ISO text, and booleans from a few words or a number. A value that cannot be
 * represented raises ESqlError naming the column.
 */
#include "server/column_values.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "server/date_values.h"
#include "server/sqlite_db.h"

namespace server {
namespace {

// Four decimal places: an amount of 1.5 is carried as 15000.
constexpr std::int64_t kCurrencyScale = 10000;

std::string_view TextOf(sqlite3_stmt* stmt, int column) {
    // The text is fetched before the byte count, so the count refers to the converted text. A null
    // pointer gives an empty view.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    int size = sqlite3_column_bytes(stmt, column);
    return text ? std::string_view(text, static_cast<size_t>(size)) : std::string_view();
}

std::string_view BytesOf(sqlite3_stmt* stmt, int column) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, column));
    int size = sqlite3_column_bytes(stmt, column);
    return bytes ? std::string_view(bytes, static_cast<size_t>(size)) : std::string_view();
}

// ASCII-only folding: only A to Z are lowered, so all other bytes must match exactly.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

[[noreturn]] void Unrepresentable(const FieldSpec& field, std::string_view value,
                                  const std::string& what) {
    // Quotes at most the first 60 bytes of the value.
    std::string shown(value.substr(0, 60));
    throw ESqlError("The column " + field.name + " holds '" + PlainText(shown) + "', which " +
                    what);
}

// Decimal text such as "-12.5" or "3" as an amount times 10000, exactly; digits beyond the
// fourth decimal are rounded half away from zero.
std::optional<std::int64_t> ScaledFromDecimalText(std::string_view text) {
    // Trace of "-12.34567": the sign sets negative, and digits build 123456 with decimals at 4.
    // The digit 7 sets round_up, giving 123457, and the result is -123457, which is -12.3457.
    size_t pos = 0;
    while (pos < text.size() && text[pos] == ' ') ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
    // A value above kLimit is refused before it is multiplied by ten.
    constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 10;
    std::int64_t value = 0;
    // decimals is -1 until a point is seen, then counts digits after it. A second point ends the
    // number and then fails the trailing check.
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
        // Digits past the fourth decimal are not added and only the fifth decides rounding:
        // "0.00005" gives 1 and "0.000049" gives 0.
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
    // Fails when no digit appeared, as in "", "-" or ".", or when anything but spaces follows the
    // number.
    if (!any_digit || pos != text.size()) return std::nullopt;
    // Fills the remaining places: "3" has no point, so it is multiplied by ten four times, giving
    // 30000.
    for (int d = decimals < 0 ? 0 : decimals; d < 4; ++d) {
        if (value > kLimit) return std::nullopt;
        value *= 10;
    }
    if (round_up) ++value;
    return negative ? -value : value;
}

std::int64_t ScaledAmount(const FieldSpec& field, sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_INTEGER: {
            // Integers are whole currency units, so they are checked against the int64 range
            // divided by 10000 before scaling.
            std::int64_t whole = sqlite3_column_int64(stmt, column);
            if (whole > std::numeric_limits<std::int64_t>::max() / kCurrencyScale ||
                whole < std::numeric_limits<std::int64_t>::min() / kCurrencyScale) {
                Unrepresentable(field, TextOf(stmt, column), "is too large for a currency amount");
            }
            return whole * kCurrencyScale;
        }
        case SQLITE_FLOAT: {
            // Rounded to the nearest ten-thousandth. The negated comparison also rejects NaN, and
            // 9.2e18 lies below the int64 limit, so the cast stays defined.
            double scaled = std::round(sqlite3_column_double(stmt, column) * kCurrencyScale);
            if (!(std::fabs(scaled) < 9.2e18)) {
                Unrepresentable(field, TextOf(stmt, column), "is too large for a currency amount");
            }
            return static_cast<std::int64_t>(scaled);
        }
        default: {
            // Text and blobs both go through the decimal parser.
            std::string_view text = TextOf(stmt, column);
            std::optional<std::int64_t> scaled = ScaledFromDecimalText(text);
            if (!scaled) Unrepresentable(field, text, "is not a decimal amount");
            return *scaled;
        }
    }
}

double DateValue(const FieldSpec& field, sqlite3_stmt* stmt, int column) {
    int storage = sqlite3_column_type(stmt, column);
    // Numbers are passed through as stored; only text is parsed as an ISO date or time.
    if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT) {
        return sqlite3_column_double(stmt, column);
    }
    std::string_view text = TextOf(stmt, column);
    std::optional<TDateTime> value = DateTimeFromIsoText(text);
    if (!value) Unrepresentable(field, text, "is not a date or time in ISO form");
    return *value;
}

bool BooleanValue(sqlite3_stmt* stmt, int column) {
    // Text is true only for true, t, yes or y in any ASCII case. Other text and all numbers use
    // the numeric conversion, so text "1" is true and "no" reads as 0, which is false.
    if (sqlite3_column_type(stmt, column) == SQLITE_TEXT) {
        std::string_view text = TextOf(stmt, column);
        for (std::string_view yes : {"true", "t", "yes", "y"}) {
            if (EqualsIgnoringCase(text, yes)) return true;
        }
    }
    return sqlite3_column_double(stmt, column) != 0;
}

}  // namespace

void WriteColumnValue(RowsTextWriter& out, const FieldSpec& field, sqlite3_stmt* stmt, int column) {
    // NULL is written as Null for every field type, before the declared type is looked at.
    if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return out.Null();
    switch (field.column.type) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftAutoInc:
        case ftLargeint:
            return out.Integer(sqlite3_column_int64(stmt, column));
        case ftBoolean:
            return out.Boolean(BooleanValue(stmt, column));
        case ftFloat:
        case ftCurrency:
            // ftCurrency goes out as a plain double; only ftBCD goes through the exact scaled
            // amount.
            return out.Double(sqlite3_column_double(stmt, column));
        case ftBCD:
            return out.Currency(ScaledAmount(field, stmt, column));
        case ftDate:
        case ftTime:
        case ftDateTime:
            return out.Double(DateValue(field, stmt, column));
        case ftBytes:
        case ftVarBytes:
        case ftBlob:
        case ftMemo:
        case ftGraphic:
        case ftFmtMemo:
        case ftTypedBinary:
        case ftOraBlob:
        case ftOraClob:
            return out.Bytes(BytesOf(stmt, column));
        default:
            // Every type not listed above is written as text.
            return out.Text(TextOf(stmt, column));
    }
}

}  // namespace server
