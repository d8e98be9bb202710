/*
 * Turns a PostgreSQL value received in binary form into the same rows-text field that WritePgValue
 * writes for its text form. WritePgBinaryValue dispatches on the column's value kind: whole
 * numbers, floats, booleans and bytes decode big-endian data and go straight to the writer.
 * Numerics are rebuilt as decimal text and handed to WritePgValue, so their rounding and range
 * rules live in one place. Dates, times and time stamps count microseconds from 2000-01-01. Whole
 * milliseconds of the years 1 to 9999 are encoded directly, and the rest is rebuilt as text for
 * WritePgValue. Bytes of the wrong length throw ESqlError through NotOfType.
 */
#include "dataserver/pg_binary_values.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "dataserver/date_values.h"
#include "dataserver/pg_column_values.h"
#include "dataserver/sql_error.h"
#include "platform/civil_date.h"

namespace server {
namespace {

constexpr std::int64_t kUsPerMs = 1000;
constexpr std::int64_t kUsPerDay = 86400000000LL;
// The database counts days and microseconds from 2000-01-01.
constexpr std::int64_t kDatabaseEpochDays = platform::DaysFromCivil(2000, 1, 1);

[[noreturn]] void NotOfType(const FieldSpec& field) {
    throw ESqlError("The column " + field.name + " holds a value the database sent malformed");
}

// Also checks the length, throwing for any size other than `size`; the two bytes 01 02 give
// 0x0102.
std::uint64_t BigEndian(const FieldSpec& field, std::string_view bytes, std::size_t size) {
    if (bytes.size() != size) NotOfType(field);
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

// The byte count picks the width and the cast sign-extends, so FF FE as two bytes is -2. Any count
// other than 2 or 4 is read as 8 bytes, which throws unless there are exactly 8.
std::int64_t WholeNumber(const FieldSpec& field, std::string_view bytes) {
    switch (bytes.size()) {
        case 2:
            return static_cast<std::int16_t>(BigEndian(field, bytes, 2));
        case 4:
            return static_cast<std::int32_t>(BigEndian(field, bytes, 4));
        default:
            return static_cast<std::int64_t>(BigEndian(field, bytes, 8));
    }
}

// A float4 reads as its shortest decimal text would (0.1f as 0.1), as its text form does.
double Number(const FieldSpec& field, std::string_view bytes) {
    // Widening the float directly would give 0.100000001490116...; going through to_chars'
    // shortest text gives 0.1.
    if (bytes.size() == 4) {
        const auto bits = static_cast<std::uint32_t>(BigEndian(field, bytes, 4));
        float single = 0;
        std::memcpy(&single, &bits, sizeof single);
        char text[32];
        const auto written = std::to_chars(text, text + sizeof text, single);
        double value = 0;
        std::from_chars(text, written.ptr, value);
        return value;
    }
    const std::uint64_t bits = BigEndian(field, bytes, 8);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Pads with zeros to at least `width`; longer numbers are kept whole, so the year 12345 stays five
// digits.
std::string Padded(std::int64_t value, std::size_t width) {
    std::string text = std::to_string(value);
    if (text.size() < width) text.insert(0, width - text.size(), '0');
    return text;
}

// "HH:MM:SS" and a fraction without its trailing zeros, as the database writes a time.
std::string TimeText(std::int64_t us) {
    // For 3723500000 us this gives "01:02:03" and a fraction "500000" trimmed to "5", so
    // "01:02:03.5". Hours are not wrapped, so 86400000000 us prints as "24:00:00".
    const std::int64_t seconds = us / 1000000;
    std::string text = Padded(seconds / 3600, 2) + ":" + Padded(seconds / 60 % 60, 2) + ":" +
                       Padded(seconds % 60, 2);
    if (us % 1000000 != 0) {
        std::string fraction = Padded(us % 1000000, 6);
        fraction.erase(fraction.find_last_not_of('0') + 1);
        text += "." + fraction;
    }
    return text;
}

// A date, time or time stamp of microseconds since 2000-01-01 (of the day for kTime). Whole
// milliseconds of the years 1 to 9999 are encoded at once; the rare rest (a finer fraction, a
// year out of range) goes through the text the database would have sent, so that it rounds, or
// fails, exactly as that text does.
void WriteDateTime(RowsTextWriter& out, const FieldSpec& field, PgValueKind kind, std::int64_t us) {
    if (kind == PgValueKind::kTime) {
        // Noon, 43200000000 us, is 43200000 of 86400000 ms, so it writes 0.5. A time with
        // sub-millisecond digits or at or past 24:00 goes the text way instead.
        if (us % kUsPerMs == 0 && us >= 0 && us < kUsPerDay) {
            return out.Double(static_cast<double>(us / kUsPerMs) /
                              static_cast<double>(kUsPerDay / kUsPerMs));
        }
        return WritePgValue(out, field, kind, TimeText(us));
    }
    // Division truncates toward zero, so negative counts are corrected. For us = -1, days 0 and
    // us_of_day -1 become days -1 and 86399999999 us, that is 1999-12-31 23:59:59.999999.
    std::int64_t days = us / kUsPerDay;
    std::int64_t us_of_day = us % kUsPerDay;
    if (us_of_day < 0) {
        us_of_day += kUsPerDay;
        --days;
    }
    std::int64_t year = 0;
    unsigned month = 0, day = 0;
    // Adding kDatabaseEpochDays turns days since 2000-01-01 into the day count CivilFromDays
    // takes.
    platform::CivilFromDays(days + kDatabaseEpochDays, year, month, day);
    if (us_of_day % kUsPerMs == 0 && year >= 1 && year <= 9999) {
        return out.Double(EncodeDateTime(static_cast<int>(year), static_cast<int>(month),
                                         static_cast<int>(day),
                                         static_cast<int>(us_of_day / kUsPerMs)));
    }
    std::string text =
        Padded(year >= 1 ? year : 1 - year, 4) + "-" + Padded(month, 2) + "-" + Padded(day, 2);
    if (kind != PgValueKind::kDate) text += " " + TimeText(us_of_day);
    if (year < 1) text += " BC";
    WritePgValue(out, field, kind, text);
}

// The decimal text of a numeric in binary form: digit groups of base 10000 with the weight of
// the first, a sign and the scale shown.
std::string NumericText(const FieldSpec& field, std::string_view bytes) {
    // The 8-byte header is four 16-bit fields: digit-group count, weight of the first group, sign,
    // and display scale.
    if (bytes.size() < 8) NotOfType(field);
    const auto ndigits = static_cast<std::int16_t>(BigEndian(field, bytes.substr(0, 2), 2));
    const auto weight = static_cast<std::int16_t>(BigEndian(field, bytes.substr(2, 2), 2));
    const auto sign = static_cast<std::uint16_t>(BigEndian(field, bytes.substr(4, 2), 2));
    const auto dscale = static_cast<std::int16_t>(BigEndian(field, bytes.substr(6, 2), 2));
    if (sign == 0xC000) return "NaN";
    if (sign == 0xD000) return "Infinity";
    if (sign == 0xF000) return "-Infinity";
    // Only 0 (plus) and 0x4000 (minus) are accepted as signs of a finite value, and the length
    // must hold exactly ndigits two-byte groups.
    if (ndigits < 0 || dscale < 0 || bytes.size() != 8 + 2 * static_cast<std::size_t>(ndigits) ||
        (sign != 0 && sign != 0x4000)) {
        NotOfType(field);
    }
    // Positions outside the groups sent read as 0; a group above 9999 is malformed.
    auto group = [&](int i) -> unsigned {
        if (i < 0 || i >= ndigits) return 0;
        const auto value = static_cast<unsigned>(BigEndian(field, bytes.substr(8 + 2 * i, 2), 2));
        if (value > 9999) NotOfType(field);
        return value;
    };
    std::string text = sign == 0x4000 ? "-" : "";
    // A negative weight means the value is below 1, so the integer part is just 0. Otherwise group
    // 0 is written unpadded and groups 1 to weight as four digits each. Groups 12 and 3400 with
    // weight 0 and dscale 2 give "12".
    if (weight < 0) {
        text += "0";
    } else {
        text += std::to_string(group(0));
        for (int i = 1; i <= weight; ++i) {
            std::string part = std::to_string(group(i));
            text += std::string(4 - part.size(), '0') + part;
        }
    }
    if (dscale > 0) {
        std::string fraction;
        // Fraction groups start after the integer ones and are appended four digits at a time
        // until dscale digits are covered, then cut to dscale. Continuing the example, "3400" cut
        // to 2 gives "12.34"; weight -1, group 5 and dscale 4 give "0.0005".
        for (int i = weight + 1; static_cast<int>(fraction.size()) < dscale; ++i) {
            std::string part = std::to_string(group(i));
            fraction += std::string(4 - part.size(), '0') + part;
        }
        text += "." + fraction.substr(0, static_cast<std::size_t>(dscale));
    }
    return text;
}

}  // namespace

bool PgBinaryReadable(unsigned type_oid) {
    switch (type_oid) {
        case pg_oid::kBool:
        case pg_oid::kBytea:
        case pg_oid::kInt2:
        case pg_oid::kInt4:
        case pg_oid::kInt8:
        case pg_oid::kText:
        case pg_oid::kFloat4:
        case pg_oid::kFloat8:
        case pg_oid::kBpchar:
        case pg_oid::kVarchar:
        case pg_oid::kDate:
        case pg_oid::kTime:
        case pg_oid::kTimestamp:
        case pg_oid::kNumeric:
            return true;
        default:
            return false;
    }
}

void WritePgBinaryValue(RowsTextWriter& out, const FieldSpec& field, PgValueKind kind,
                        std::string_view bytes) {
    switch (kind) {
        case PgValueKind::kInteger:
            return out.Integer(WholeNumber(field, bytes));
        case PgValueKind::kFloat:
            return out.Double(Number(field, bytes));
        case PgValueKind::kNumeric:
            return WritePgValue(out, field, kind, NumericText(field, bytes));
        case PgValueKind::kBoolean:
            return out.Boolean(BigEndian(field, bytes, 1) != 0);
        case PgValueKind::kDate: {
            // A date is four bytes of days; the extreme int32 values are written as infinity text,
            // leaving WritePgValue to decide.
            const auto days = static_cast<std::int32_t>(BigEndian(field, bytes, 4));
            if (days == std::numeric_limits<std::int32_t>::max() ||
                days == std::numeric_limits<std::int32_t>::min()) {
                return WritePgValue(out, field, kind, days > 0 ? "infinity" : "-infinity");
            }
            return WriteDateTime(out, field, kind, days * kUsPerDay);
        }
        case PgValueKind::kTime:
            return WriteDateTime(out, field, kind,
                                 static_cast<std::int64_t>(BigEndian(field, bytes, 8)));
        case PgValueKind::kTimestamp: {
            const auto us = static_cast<std::int64_t>(BigEndian(field, bytes, 8));
            if (us == std::numeric_limits<std::int64_t>::max() ||
                us == std::numeric_limits<std::int64_t>::min()) {
                return WritePgValue(out, field, kind, us > 0 ? "infinity" : "-infinity");
            }
            return WriteDateTime(out, field, kind, us);
        }
        // PgBinaryReadable leaves time-zone stamps out, so one arriving here is treated as
        // malformed; NotOfType does not return, so control cannot fall into kBytea.
        case PgValueKind::kTimestampTz:
            NotOfType(field);
        case PgValueKind::kBytea:
            return out.Bytes(bytes);
        case PgValueKind::kText:
            // A text column announced as ftMemo goes out as a bytes run, as WritePgValue does for
            // the text form.
            if (field.column.type == ftMemo) return out.Bytes(bytes);
            return out.Text(bytes);
    }
}

}  // namespace server
