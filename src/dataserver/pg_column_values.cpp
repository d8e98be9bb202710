/*
 * Parses one PostgreSQL value in text form according to the column's value kind and writes it to
 * the rows-text writer. Integers and floats go through from_chars and must use the whole text.
 * Amounts of an ftBCD column become scaled currency through ScaledFromDecimalText, and dates go
 * through DateTimeFromIsoText. Bytea is decoded from hex. Text that does not parse throws
 * ESqlError through Unrepresentable, which names the column.
 */
#include "dataserver/pg_column_values.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include "dataserver/date_values.h"
#include "dataserver/decimal_amounts.h"
#include "dataserver/sql_error.h"
#include "platform/ascii.h"

namespace server {
namespace {

[[noreturn]] void Unrepresentable(const FieldSpec& field, std::string_view value,
                                  const std::string& what) {
    // Only the first 60 characters of the value are quoted, passed through PlainText before they
    // go into the message.
    std::string shown(value.substr(0, 60));
    throw ESqlError("The column " + field.name + " holds '" + PlainText(shown) + "', which " +
                    what);
}

std::int64_t WholeNumber(const FieldSpec& field, std::string_view text) {
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) {
        Unrepresentable(field, text, "is not a whole number");
    }
    return value;
}

double Number(const FieldSpec& field, std::string_view text) {
    double value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) {
        Unrepresentable(field, text, "is not a number");
    }
    return value;
}

// "2020-01-02 03:04:05+02" or "...-03:30": the offset after the date's own dashes goes.
std::string_view WithoutZone(std::string_view text) {
    constexpr std::size_t kDateLength = 10;
    // The last '+' or '-' past the ten date characters starts the offset, so "2020-01-02
    // 03:04:05-03:30" keeps "2020-01-02 03:04:05". A text with no zone finds only a date dash, at
    // index 7 at most, and is kept whole.
    const std::size_t sign = text.find_last_of("+-");
    return sign != std::string_view::npos && sign > kDateLength ? text.substr(0, sign) : text;
}

double DateValue(const FieldSpec& field, std::string_view text) {
    std::optional<TDateTime> date = DateTimeFromIsoText(text);
    if (!date) Unrepresentable(field, text, "is not a date or time this server can send");
    return *date;
}

std::string HexBytes(const FieldSpec& field, std::string_view text) {
    // The text must start with \x and have an even length: "\x0aff" has 6 characters and gives the
    // 2 bytes 0a and ff.
    if (text.size() < 2 || text[0] != '\\' || text[1] != 'x' || text.size() % 2 != 0) {
        Unrepresentable(field, text, "is not bytea in hex form");
    }
    std::string bytes;
    bytes.resize((text.size() - 2) / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = platform::HexDigit(text[2 + 2 * i]);
        const int low = platform::HexDigit(text[3 + 2 * i]);
        if (high < 0 || low < 0) Unrepresentable(field, text, "is not bytea in hex form");
        bytes[i] = static_cast<char>(high * 16 + low);
    }
    return bytes;
}

}  // namespace

void WritePgValue(RowsTextWriter& out, const FieldSpec& field, PgValueKind kind,
                  std::string_view text) {
    switch (kind) {
        case PgValueKind::kInteger:
            return out.Integer(WholeNumber(field, text));
        case PgValueKind::kFloat:
            return out.Double(Number(field, text));
        case PgValueKind::kNumeric: {
            // Only an ftBCD column takes the exact scaled path; a numeric announced as ftFloat is
            // parsed as a double.
            if (field.column.type != ftBCD) return out.Double(Number(field, text));
            std::optional<std::int64_t> scaled = ScaledFromDecimalText(text);
            if (!scaled) Unrepresentable(field, text, "is not an amount of the currency range");
            return out.Currency(*scaled);
        }
        case PgValueKind::kBoolean:
            // Only "t" is true; "f" and any other text write false.
            return out.Boolean(text == "t");
        case PgValueKind::kDate:
        case PgValueKind::kTime:
        case PgValueKind::kTimestamp:
            return out.Double(DateValue(field, text));
        case PgValueKind::kTimestampTz:
            return out.Double(DateValue(field, WithoutZone(text)));
        case PgValueKind::kBytea:
            return out.Bytes(HexBytes(field, text));
        case PgValueKind::kText:
            if (field.column.type == ftMemo) return out.Bytes(text);
            return out.Text(text);
    }
}

}  // namespace server
