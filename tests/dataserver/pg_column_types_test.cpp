// PostgreSQL column types as the field types a column declared alike gets from SQLite, and
// values in PostgreSQL's text form written as the SQLite engine writes them.
#include "dataserver/pg_column_types.h"

#include <gtest/gtest.h>

#include <cstring>

#include "dataserver/pg_binary_values.h"
#include "dataserver/pg_column_values.h"
#include "dataserver/sql_error.h"

namespace server {
namespace {

using namespace std::string_literals;

// One row of the type table: a PostgreSQL type oid with its type modifier, and the field type and
// value kind PgColumnFromType must give for them.
struct TypeCase {
    unsigned oid;
    int modifier;
    ColumnType column;
    PgValueKind kind;
};

TEST(PgColumnTypesTest, EachTypeAsSqliteDeclaredAlike) {
    // The modifiers follow PostgreSQL's own coding. It is -1 when nothing is declared, and a
    // length plus 4 for varchar and bpchar, so 44 is varchar(40) and 9 is char(5). For numeric it
    // is the precision shifted 16 bits left, or'd with the scale, plus 4. A scale of 2 or 4 gives
    // ftBCD with that scale, while a scale of 5, or no modifier, gives ftFloat. A varchar of 9000
    // becomes ftMemo.
    const TypeCase cases[] = {
        {pg_oid::kInt2, -1, {ftSmallint, 0}, PgValueKind::kInteger},
        {pg_oid::kInt4, -1, {ftInteger, 0}, PgValueKind::kInteger},
        {pg_oid::kInt8, -1, {ftLargeint, 0}, PgValueKind::kInteger},
        {pg_oid::kBool, -1, {ftBoolean, 0}, PgValueKind::kBoolean},
        {pg_oid::kFloat4, -1, {ftFloat, 0}, PgValueKind::kFloat},
        {pg_oid::kFloat8, -1, {ftFloat, 0}, PgValueKind::kFloat},
        // numeric(12,2), numeric(10,4), numeric(10,5), numeric
        {pg_oid::kNumeric, (12 << 16 | 2) + 4, {ftBCD, 2}, PgValueKind::kNumeric},
        {pg_oid::kNumeric, (10 << 16 | 4) + 4, {ftBCD, 4}, PgValueKind::kNumeric},
        {pg_oid::kNumeric, (10 << 16 | 5) + 4, {ftFloat, 0}, PgValueKind::kNumeric},
        {pg_oid::kNumeric, -1, {ftFloat, 0}, PgValueKind::kNumeric},
        {pg_oid::kText, -1, {ftString, kDefaultTextSize}, PgValueKind::kText},
        // varchar(40), varchar, char(5), varchar(9000)
        {pg_oid::kVarchar, 44, {ftString, 40}, PgValueKind::kText},
        {pg_oid::kVarchar, -1, {ftString, kDefaultTextSize}, PgValueKind::kText},
        {pg_oid::kBpchar, 9, {ftString, 5}, PgValueKind::kText},
        {pg_oid::kVarchar, 9004, {ftMemo, 0}, PgValueKind::kText},
        {pg_oid::kDate, -1, {ftDate, 0}, PgValueKind::kDate},
        {pg_oid::kTime, -1, {ftTime, 0}, PgValueKind::kTime},
        {pg_oid::kTimestamp, -1, {ftDateTime, 0}, PgValueKind::kTimestamp},
        {pg_oid::kTimestampTz, 3, {ftDateTime, 0}, PgValueKind::kTimestampTz},
        {pg_oid::kBytea, -1, {ftBlob, 0}, PgValueKind::kBytea},
        // uuid, json, interval: their text
        {2950, -1, {ftString, kDefaultTextSize}, PgValueKind::kText},
        {114, -1, {ftString, kDefaultTextSize}, PgValueKind::kText},
        {1186, -1, {ftString, kDefaultTextSize}, PgValueKind::kText},
    };
    // Column type and value kind are compared together as one PgColumn, and the message names the
    // oid and modifier so a failing row can be found in the table.
    for (const TypeCase& c : cases) {
        EXPECT_EQ(PgColumnFromType(c.oid, c.modifier), (PgColumn{c.column, c.kind}))
            << "oid " << c.oid << " modifier " << c.modifier;
    }
}

TEST(PgColumnTypesTest, ValuesFromTheirTextForm) {
    // The expected rows are built with the writer's own calls in the same order as the writes
    // below, so the test pins the exact text WritePgValue must produce for each kind.
    RowsTextWriter expected;
    expected.Integer(-9000000000);
    expected.Double(0.1);
    // Currency holds ten-thousandths as an integer: 12.345 becomes 123450 and -0.0005 becomes -5,
    // matching the ftBCD(2) and ftBCD(4) writes below.
    expected.Currency(123450);
    expected.Currency(-5);
    expected.Boolean(true);
    expected.Boolean(false);
    // Dates are days counted from 1899-12-30, with the time of day as the fraction, so noon adds
    // 0.5 and 18:00 on its own is 0.75.
    expected.Double(45658.0);  // 2025-01-01
    expected.Double(45658.5);  // 2025-01-01 12:00
    expected.Double(45658.5);  // with its zone dropped
    expected.Double(0.75);     // 18:00
    // The bytea hex text "\\x0006ff" arrives here as its three raw bytes.
    expected.Bytes("\x00\x06\xff"s);
    // The control character 0x03 in the text comes out as '?'.
    expected.Text("a?b");
    expected.Bytes("memo");

    RowsTextWriter out;
    // Every value is written under one column named C, and each call appends to the same writer
    // out.
    const auto write = [&out](ColumnType column, PgValueKind kind, std::string_view text) {
        WritePgValue(out, FieldSpec{"C", column}, kind, text);
    };
    write({ftLargeint, 0}, PgValueKind::kInteger, "-9000000000");
    write({ftFloat, 0}, PgValueKind::kFloat, "0.1");
    write({ftBCD, 2}, PgValueKind::kNumeric, "12.345");
    write({ftBCD, 4}, PgValueKind::kNumeric, "-0.0005");
    write({ftBoolean, 0}, PgValueKind::kBoolean, "t");
    write({ftBoolean, 0}, PgValueKind::kBoolean, "f");
    write({ftDate, 0}, PgValueKind::kDate, "2025-01-01");
    write({ftDateTime, 0}, PgValueKind::kTimestamp, "2025-01-01 12:00:00");
    write({ftDateTime, 0}, PgValueKind::kTimestampTz, "2025-01-01 12:00:00+05:30");
    write({ftTime, 0}, PgValueKind::kTime, "18:00:00");
    write({ftBlob, 0}, PgValueKind::kBytea, "\\x0006ff");
    // The literal is split after "\x03" because a hex escape runs on through every hex digit, and
    // "\x03b" would read as a single character.
    write({ftString, 10}, PgValueKind::kText,
          "a\x03"
          "b");
    // A memo column's text is written as bytes, as the expected Bytes("memo") shows.
    write({ftMemo, 0}, PgValueKind::kText, "memo");
    // The whole written text is compared at once, so a value written wrong or out of order fails
    // here.
    EXPECT_EQ(out.Result().View(), expected.Result().View());
}

TEST(PgColumnTypesTest, ValuesThatCannotTravelFailNamingTheColumn) {
    // Each case is a value WritePgValue must refuse with ESqlError, and the exact message, which
    // quotes the text and names column C.
    const struct {
        ColumnType column;
        PgValueKind kind;
        const char* text;
        const char* message;
    } cases[] = {
        {{ftDate, 0},
         PgValueKind::kDate,
         "infinity",
         "The column C holds 'infinity', which is not a date or time this server can send"},
        {{ftDate, 0},
         PgValueKind::kDate,
         "0044-03-15 BC",
         "The column C holds '0044-03-15 BC', which is not a date or time this server can send"},
        {{ftBCD, 2},
         PgValueKind::kNumeric,
         "99999999999999999999.00",
         "The column C holds '99999999999999999999.00', which is not an amount of the currency "
         "range"},
        {{ftBlob, 0},
         PgValueKind::kBytea,
         "\\x0g",
         "The column C holds '\\x0g', which is not bytea in hex form"},
    };
    // A fresh writer for each case keeps one case's partial output away from the next.
    for (const auto& c : cases) {
        RowsTextWriter out;
        try {
            WritePgValue(out, FieldSpec{"C", c.column}, c.kind, c.text);
            // This is reached only when nothing was thrown. An exception other than ESqlError is
            // not caught and fails the test by itself.
            ADD_FAILURE() << c.text << " was written";
        } catch (const ESqlError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

}  // namespace
}  // namespace server

namespace server {
namespace {

using namespace std::string_literals;

// Big-endian bytes of a value of `size` bytes.
std::string Be(std::uint64_t value, int size) {
    std::string bytes;
    // The loop starts at the highest byte, so Be(0xFFFD, 2) gives 0xFF then 0xFD, which as a
    // signed 16-bit integer is -3.
    for (int i = size - 1; i >= 0; --i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// Writes one value through the binary or the text path and returns the writer's text. When
// ESqlError is thrown it returns "error: " and the message instead, so values and errors compare
// alike.
std::string Written(bool binary, ColumnType column, PgValueKind kind, std::string_view value) {
    RowsTextWriter out;
    try {
        if (binary) {
            WritePgBinaryValue(out, FieldSpec{"C", column}, kind, value);
        } else {
            WritePgValue(out, FieldSpec{"C", column}, kind, value);
        }
    } catch (const ESqlError& e) {
        return "error: " + e.Message();
    }
    return std::string(out.Result().View());
}

// Microseconds in a day, 86400 s times 1,000,000, the unit the binary timestamps and times below
// count in.
constexpr std::int64_t kUsPerDay = 86400000000LL;

TEST(PgColumnTypesTest, BinaryValuesWriteWhatTheirTextFormsWrite) {
    // The bits of 0.1 as a double and as a float are copied out with memcpy so Be can send them as
    // 8- and 4-byte IEEE values. Both must write what the text "0.1" writes.
    double tenth = 0.1;
    std::uint64_t tenth_bits = 0;
    std::memcpy(&tenth_bits, &tenth, 8);
    float single = 0.1f;
    std::uint32_t single_bits = 0;
    std::memcpy(&single_bits, &single, 4);
    // A binary numeric is four 16-bit fields followed by its base-10000 groups: the number of
    // groups, the weight of the first group, the sign and the display scale. Dates count days from
    // 2000-01-01, and timestamps and times count microseconds, so 43200250000 is 12 h and 0.25 s.
    const struct {
        ColumnType column;
        PgValueKind kind;
        std::string binary;
        const char* text;
    } cases[] = {
        {{ftSmallint, 0}, PgValueKind::kInteger, Be(0xFFFD, 2), "-3"},
        {{ftInteger, 0}, PgValueKind::kInteger, Be(2147483647, 4), "2147483647"},
        {{ftLargeint, 0},
         PgValueKind::kInteger,
         Be(static_cast<std::uint64_t>(-9000000000LL), 8),
         "-9000000000"},
        {{ftFloat, 0}, PgValueKind::kFloat, Be(tenth_bits, 8), "0.1"},
        {{ftFloat, 0}, PgValueKind::kFloat, Be(single_bits, 4), "0.1"},
        {{ftBoolean, 0}, PgValueKind::kBoolean, "\x01", "t"},
        {{ftBoolean, 0}, PgValueKind::kBoolean, std::string(1, '\0'), "f"},
        // 12.345 as numeric(10,3): groups 12 and 3450, weight 0, scale 3.
        {{ftBCD, 2},
         PgValueKind::kNumeric,
         Be(2, 2) + Be(0, 2) + Be(0, 2) + Be(3, 2) + Be(12, 2) + Be(3450, 2),
         "12.345"},
        // -0.0005 (weight -1, one group 5, scale 4); 10000.5 (groups 1, 0, 5000).
        {{ftBCD, 4},
         PgValueKind::kNumeric,
         Be(1, 2) + Be(0xFFFF, 2) + Be(0x4000, 2) + Be(4, 2) + Be(5, 2),
         "-0.0005"},
        {{ftFloat, 0},
         PgValueKind::kNumeric,
         Be(3, 2) + Be(1, 2) + Be(0, 2) + Be(1, 2) + Be(1, 2) + Be(0, 2) + Be(5000, 2),
         "10000.5"},
        {{ftFloat, 0},
         PgValueKind::kNumeric,
         Be(0, 2) + Be(0, 2) + Be(0xC000, 2) + Be(0, 2),
         "NaN"},
        // 2025-01-01 is day 9132 of the database's count; 1899-12-29 day -36527.
        {{ftDate, 0}, PgValueKind::kDate, Be(9132, 4), "2025-01-01"},
        {{ftDate, 0}, PgValueKind::kDate, Be(static_cast<std::uint32_t>(-36527), 4), "1899-12-29"},
        {{ftDate, 0}, PgValueKind::kDate, Be(0x7FFFFFFF, 4), "infinity"},
        {{ftDateTime, 0},
         PgValueKind::kTimestamp,
         Be(9132 * kUsPerDay + 43200250000LL, 8),
         "2025-01-01 12:00:00.25"},
        {{ftDateTime, 0},
         PgValueKind::kTimestamp,
         Be(static_cast<std::uint64_t>(-36527 * kUsPerDay + 21600000000LL), 8),
         "1899-12-29 06:00:00"},
        // A fraction finer than milliseconds rounds as its text does.
        {{ftDateTime, 0},
         PgValueKind::kTimestamp,
         Be(9132 * kUsPerDay + 250500, 8),
         "2025-01-01 00:00:00.2505"},
        {{ftDateTime, 0},
         PgValueKind::kTimestamp,
         Be(static_cast<std::uint64_t>(-730120 * kUsPerDay), 8),
         "0001-12-31 00:00:00 BC"},
        {{ftDateTime, 0}, PgValueKind::kTimestamp, Be(0x8000000000000000ULL, 8), "-infinity"},
        {{ftTime, 0}, PgValueKind::kTime, Be(64800000000LL, 8), "18:00:00"},
        {{ftTime, 0}, PgValueKind::kTime, Be(64800000001LL, 8), "18:00:00.000001"},
        {{ftTime, 0}, PgValueKind::kTime, Be(kUsPerDay, 8), "24:00:00"},
        {{ftBlob, 0}, PgValueKind::kBytea, "\x00\x06\xff"s, "\\x0006ff"},
        {{ftString, 10}, PgValueKind::kText, "a\x03z", "a\x03z"},
        {{ftMemo, 0}, PgValueKind::kText, "memo", "memo"},
    };
    // The text form is written first, and the binary form must give the same bytes, or the same
    // error text. The cases therefore also cover values such as infinity that fail.
    for (const auto& c : cases) {
        const std::string text = Written(false, c.column, c.kind, c.text);
        EXPECT_EQ(Written(true, c.column, c.kind, c.binary), text) << c.text;
    }
    // The binary infinity date is checked against its message directly, so both forms failing
    // alike with a wrong text is still caught.
    EXPECT_EQ(Written(true, {ftDate, 0}, PgValueKind::kDate, Be(0x7FFFFFFF, 4)),
              "error: The column C holds 'infinity', which is not a date or time this server "
              "can send");
    // Three bytes where a 4-byte integer is expected give the malformed-value error rather than a
    // misread number.
    EXPECT_EQ(Written(true, {ftInteger, 0}, PgValueKind::kInteger, "\x01\x02\x03"),
              "error: The column C holds a value the database sent malformed");
    // PgBinaryReadable says which oids may be read in binary form: varchar may, while timestamptz
    // and uuid stay text.
    EXPECT_TRUE(PgBinaryReadable(pg_oid::kVarchar));
    EXPECT_FALSE(PgBinaryReadable(pg_oid::kTimestampTz));
    EXPECT_FALSE(PgBinaryReadable(2950));  // uuid: sent as its text
}

}  // namespace
}  // namespace server
