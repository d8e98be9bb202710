// The pure pieces of result building: the two transfer texts, the type of a declared column and
// the date conversions.
#include "dataserver/result_texts.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <zlib.h>

#include <cmath>
#include <string>

#include "dataserver/column_types.h"
#include "dataserver/date_values.h"
#include "dataserver/rows_compression.h"

namespace server {
namespace {

using namespace std::string_literals;

TEST(FieldDefinitionsText, OneRecordPerFieldWithNameTypeAndSize) {
    // A field's size slot holds the length for strings and the scale for BCD: AMT is type 8 with
    // size 2.
    std::vector<FieldSpec> fields = {
        {"ID", {ftInteger, 0}}, {"Comp_Name", {ftString, 60}}, {"AMT", {ftBCD, 2}}};
    EXPECT_EQ(FieldDefinitionsText(fields),
              "ID\x02"
              "3\x02"
              "0\x02\x04"
              "Comp_Name\x02"
              "1\x02"
              "60\x02\x04"
              "AMT\x02"
              "8\x02"
              "2\x02\x04"s);
    // An empty field list produces an empty text, not an empty record.
    EXPECT_EQ(FieldDefinitionsText({}), "");
}

TEST(FieldDefinitionsText, LongOrMarkedNamesStayWithinTheAddressableRecord) {
    std::string long_name(400, 'N');
    // The name is cut so that the whole record is 256 bytes: 247 name bytes + 0x02 + "1" + 0x02 +
    // "1000" + 0x02 + 0x04 = 256.
    std::string text = FieldDefinitionsText({{long_name, {ftString, 1000}}});
    // name + "1" + "1000" + three separators must end by byte 255 of the record.
    ASSERT_EQ(text.size(), 256u);
    EXPECT_EQ(text.substr(247),
              "\x02"
              "1\x02"
              "1000\x02\x04"s);
    EXPECT_EQ(text.find('\x02'), 247u);

    // Marker bytes 0x02 and 0x04 inside a name become '?', so a name cannot end a record early.
    EXPECT_EQ(FieldDefinitionsText({{"A\x02"
                                     "B\x04",
                                     {ftInteger, 0}}}),
              "A?B?\x02"
              "3\x02"
              "0\x02\x04"s);
}

TEST(RowsTextWriter, EachValueKindHasItsBytes) {
    RowsTextWriter w;
    w.Integer(-42);
    w.Text("AB");
    w.Null();
    w.Boolean(true);
    w.Boolean(false);
    w.Double(1.5);
    w.Currency(123400);
    w.Bytes("\x00\x06\xff"s);
    w.EndRow();
    w.Bytes("");
    w.EndRow();
    // Each value ends with 0x02 and each row with 0x04; null is a lone 0x03; the double 1.5 is
    // 0x05 plus its 8 little-endian IEEE bytes; currency is 0x08 plus an 8-byte little-endian
    // integer (123400 = 0x01E208, hence 08 E2 01); bytes are 0x06, a 4-byte length, then the raw
    // data.
    const std::string expected =
        "-42\x02"
        "AB\x02"
        "\x03\x02"
        "1\x02"
        "0\x02"
        "\x05\x00\x00\x00\x00\x00\x00\xf8\x3f\x02"
        "\x08\x08\xe2\x01\x00\x00\x00\x00\x00\x02"
        "\x06\x03\x00\x00\x00\x00\x06\xff\x02"
        "\x04"
        "\x06\x00\x00\x00\x00\x02"
        "\x04"s;
    EXPECT_EQ(w.RowCount(), 2);
    EXPECT_EQ(w.Result(), expected);
    // Take returns the text and empties the writer, resetting the row count to 0.
    EXPECT_EQ(w.Take(), expected);
    EXPECT_EQ(w.Result(), "");
    EXPECT_EQ(w.RowCount(), 0);
}

TEST(RowsTextWriter, MarkerBytesInPlainTextCannotShiftTheFields) {
    RowsTextWriter w;
    w.Text(
        "a\x02"
        "b\x03"
        "c\x04"
        "d\x05"
        "e\x06"
        "f\x07"
        "g\x08"
        "h\x01"
        "i\x09"s);
    w.Text("NULL");
    w.EndRow();
    // 0x01 and 0x09 carry no meaning and pass; 0x00 ends a text slot on the client anyway.
    EXPECT_EQ(w.Result(), "a?b?c?d?e?f?g?h\x01i\x09\x02NULL\x02\x04"s);
}

TEST(ColumnTypes, DeclaredTypesMapToFieldTypes) {
    struct Case {
        const char* declared;
        TFieldType type;
        int size;
    };
    // Matching ignores case and spaces, including spaces inside the parentheses; a declared length
    // keeps strings as ftString unless it is very large (9000 gives memo); a decimal keeps BCD at
    // scale 2 or 4 but becomes float at scale 6 or without a scale.
    const Case cases[] = {
        {"INTEGER", ftInteger, 0},
        {"int", ftInteger, 0},
        {"BIGINT", ftLargeint, 0},
        {"INT8", ftLargeint, 0},
        {"SMALLINT", ftSmallint, 0},
        {"tinyint", ftSmallint, 0},
        {"VARCHAR(10)", ftString, 10},
        {" nvarchar ( 30 ) ", ftString, 30},
        {"CHAR(3)", ftString, 3},
        {"TEXT", ftString, kDefaultTextSize},
        {"VARCHAR", ftString, kDefaultTextSize},
        {"VARCHAR(9000)", ftMemo, 0},
        {"CLOB", ftMemo, 0},
        {"LONGTEXT", ftMemo, 0},
        {"REAL", ftFloat, 0},
        {"DOUBLE PRECISION", ftFloat, 0},
        {"FLOAT", ftFloat, 0},
        {"DATE", ftDate, 0},
        {"DATETIME", ftDateTime, 0},
        {"TIMESTAMP", ftDateTime, 0},
        {"TIME", ftTime, 0},
        {"BOOLEAN", ftBoolean, 0},
        {"BIT", ftBoolean, 0},
        {"BLOB", ftBlob, 0},
        {"BINARY(4)", ftBytes, 4},
        {"VARBINARY(16)", ftVarBytes, 16},
        {"VARBINARY", ftBlob, 0},
        {"DECIMAL(12,2)", ftBCD, 2},
        {"NUMERIC(18, 4)", ftBCD, 4},
        {"NUMERIC(18,6)", ftFloat, 0},
        {"NUMERIC", ftFloat, 0},
    };
    for (const Case& c : cases) {
        auto type = ColumnTypeFromDeclaration(c.declared);
        ASSERT_TRUE(type.has_value()) << c.declared;
        EXPECT_EQ(*type, (ColumnType{c.type, c.size})) << c.declared;
    }
    // Empty, blank or unknown declarations give no type, and the caller falls back to the storage
    // class of the value; a NULL storage class is treated as text.
    for (const char* unknown : {"", "  ", "JSON", "GEOMETRY"}) {
        EXPECT_FALSE(ColumnTypeFromDeclaration(unknown).has_value()) << unknown;
    }
    EXPECT_EQ(ColumnTypeFromStorageClass(SQLITE_INTEGER), (ColumnType{ftLargeint, 0}));
    EXPECT_EQ(ColumnTypeFromStorageClass(SQLITE_FLOAT), (ColumnType{ftFloat, 0}));
    EXPECT_EQ(ColumnTypeFromStorageClass(SQLITE_TEXT), (ColumnType{ftString, kDefaultTextSize}));
    EXPECT_EQ(ColumnTypeFromStorageClass(SQLITE_BLOB), (ColumnType{ftBlob, 0}));
    EXPECT_EQ(ColumnTypeFromStorageClass(SQLITE_NULL), (ColumnType{ftString, kDefaultTextSize}));
}

TEST(DateValues, IsoTextBecomesDaysSince18991230) {
    struct Case {
        const char* text;
        double expected;
    };
    // The time is added as a fraction of 86400 seconds, so 13:45:00 is 49500 / 86400. Before the
    // epoch the fraction moves away from zero: the day before at 06:00 gives -1 - 0.25 = -1.25.
    const Case cases[] = {
        {"1899-12-30", 0.0},
        {"1900-01-01", 2.0},
        {"2026-12-12", 46368.0},
        {"2026-12-12 13:45:00", 46368.0 + 49500.0 / 86400.0},
        {"2026-12-12T13:45", 46368.0 + 49500.0 / 86400.0},
        {"2026-12-12 13:45:00.250", 46368.0 + 49500.25 / 86400.0},
        {"13:45:30", 49530.0 / 86400.0},
        {"1899-12-29 06:00:00", -1.25},
        {"2024-02-29", 45351.0},
    };
    for (const Case& c : cases) {
        auto value = DateTimeFromIsoText(c.text);
        ASSERT_TRUE(value.has_value()) << c.text;
        EXPECT_DOUBLE_EQ(*value, c.expected) << c.text;
    }
    // The refused texts are an invalid month, a February 29 outside a leap year, hour 24, a
    // day-first date, zone suffixes, a trailing colon and non-date text.
    for (const char* bad : {"", "2026-13-01", "2026-02-29", "2026-12-12 24:00", "12.12.2026",
                            "2026-12-12Z", "2026-12-12 13:45:00+01:00", "13:45:", "abc"}) {
        EXPECT_FALSE(DateTimeFromIsoText(bad).has_value()) << bad;
    }
}

TEST(DateValues, DateTimeValuesBecomeIsoTextForBinding) {
    // ftDate prints the date part only; milliseconds appear only when they are nonzero, and ftTime
    // prints the time part only.
    EXPECT_EQ(IsoTextFromDateTime(46368.0, ftDate), "2026-12-12");
    EXPECT_EQ(IsoTextFromDateTime(46368.0 + 49500.0 / 86400.0, ftDateTime), "2026-12-12 13:45:00");
    EXPECT_EQ(IsoTextFromDateTime(46368.0 + 49500.25 / 86400.0, ftDateTime),
              "2026-12-12 13:45:00.250");
    EXPECT_EQ(IsoTextFromDateTime(49530.0 / 86400.0, ftTime), "13:45:30");
    EXPECT_EQ(IsoTextFromDateTime(-1.25, ftDateTime), "1899-12-29 06:00:00");
    // NaN, and a day count too large to be a date, give an empty text.
    EXPECT_EQ(IsoTextFromDateTime(NAN, ftDate), "");
    EXPECT_EQ(IsoTextFromDateTime(1e9, ftDate), "");
}

TEST(RowsCompression, DeflatesAsOneLevelOneZlibStream) {
    std::string text;
    // 200 similar rows make text that deflate can shrink, which the size check below relies on.
    for (int i = 0; i < 200; ++i) text += "row " + std::to_string(i) + "\x02\x04";
    std::string packed = DeflateRowsText(text);
    ASSERT_GE(packed.size(), 2u);
    // zlib header: deflate with a 32 KiB window (0x78) and the fastest level (0x01).
    EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x78);
    EXPECT_EQ(static_cast<unsigned char>(packed[1]), 0x01);
    EXPECT_LT(packed.size(), text.size());
    // uncompress needs an output buffer of known capacity, so it is sized to the original text;
    // the real length written comes back in size.
    std::string back(text.size(), '\0');
    uLongf size = back.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &size,
                         reinterpret_cast<const Bytef*>(packed.data()), packed.size()),
              Z_OK);
    back.resize(size);
    EXPECT_EQ(back, text);
}

}  // namespace
}  // namespace server
