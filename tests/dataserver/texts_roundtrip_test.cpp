// The server's result texts read back by the client: every column type the server maps, nulls,
// texts longer than their declared size, marker bytes inside values, and a long result, each
// from a real SQLite file through the select runner into a client dataset.
#include <gtest/gtest.h>

#include <string>

#include "dataserver/select_runner.h"
#include "datasets/date_codec.h"
#include "datasets/rda_dataset.h"
#include "datasets/transfer_texts.h"
#include "platform/format_settings.h"
#include "temp_database.h"

namespace server {
namespace {

using testing::TempDatabase;

// Two rows in one table of sixteen declared types. The first row has a value in every column: a
// VARCHAR(3) holding five characters, text and a blob that contain the 02 and 04 bytes used as
// field and row ends, and a date-time with milliseconds. The second row is null in every column.
constexpr char kScript[] = R"sql(
CREATE TABLE T (I INTEGER, B BIGINT, S SMALLINT, NAME VARCHAR(3), NOTE TEXT, F REAL,
                D DATE, DT DATETIME, TM TIME, OK BOOLEAN, AMT DECIMAL(12,2), N NUMERIC,
                DATA BLOB, MEMO CLOB, BIN BINARY(4), VB VARBINARY(6));
INSERT INTO T VALUES (-7, 9000000000, -3, 'ABCDE', 'a' || char(2) || 'b' || char(4), 0.1,
                      '2026-12-12', '2026-12-12 13:45:30.250', '13:45:30', 1, -12.34, 2.5,
                      X'0006FF0204', 'memo text', X'01020304', X'AABB');
INSERT INTO T VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
                      NULL, NULL, NULL, NULL);
)sql";

// The client side's outcome: the opened dataset and, kept apart, the row count AppendRows
// returned, so a test can check the count before it walks the records.
struct Result {
    std::unique_ptr<TRdaDataSet> dataSet;
    std::size_t rows = 0;
};

// What the query dataset does with the two replies.
Result ReadOnClient(const SelectReply& reply) {
    // The steps follow the query dataset: definitions first, then a transient row list, then the
    // rows text appended, and Open only once the rows are in.
    Result r;
    r.dataSet = std::make_unique<TRdaDataSet>("Q");
    datasets::ApplyFieldDefinitions(*r.dataSet, reply.field_definitions);
    r.dataSet->CreateTransientRowList();
    r.rows = datasets::AppendRows(*r.dataSet, reply.rows.rows_text);
    r.dataSet->Open();
    return r;
}

class TextsRoundTrip : public ::testing::Test {
  protected:
    // Runs one select with cursor id 1 on the read-only connection. A failed reply is reported
    // with its error text but still returned, so the caller's own checks show what arrived.
    SelectReply Run(const std::string& sql) {
        SelectRequest request;
        request.sql = sql;
        SelectReply reply = RunSelect(db_, cursors_, 1, request);
        EXPECT_FALSE(reply.failed) << reply.error_text;
        return reply;
    }

    // Members are built in declaration order, so the file exists and its script has run before db_
    // opens it read-only.
    TempDatabase file_{kScript};
    std::shared_ptr<SqliteDb> db_ = file_.ReadOnly();
    CursorTable cursors_;
};

TEST_F(TextsRoundTrip, EveryMappedTypeArrivesWithItsValue) {
    // ORDER BY I IS NULL puts the row with values first: the expression is 0 for it and 1 for the
    // null row.
    const Result r = ReadOnClient(Run("SELECT * FROM T ORDER BY I IS NULL"));
    TRdaDataSet& ds = *r.dataSet;
    ASSERT_EQ(r.rows, 2u);
    const struct {
        const char* name;
        TFieldType type;
        int size;
    } expected[] = {
        {"I", ftInteger, 0},     {"B", ftLargeint, 0}, {"S", ftSmallint, 0}, {"NAME", ftString, 3},
        {"NOTE", ftString, 255}, {"F", ftFloat, 0},    {"D", ftDate, 0},     {"DT", ftDateTime, 0},
        {"TM", ftTime, 0},       {"OK", ftBoolean, 0}, {"AMT", ftBCD, 0},    {"N", ftFloat, 0},
        {"DATA", ftBlob, 0},     {"MEMO", ftMemo, 0},  {"BIN", ftBytes, 4},  {"VB", ftVarBytes, 6}};
    // expected follows the table's declared column order, which SELECT * keeps, so index k names
    // the same column on both sides.
    ASSERT_EQ(ds.Fields().Count(), 16);
    for (int k = 0; k < 16; ++k) {
        const TField& f = ds.Fields()[k];
        EXPECT_EQ(f.FieldName(), expected[k].name);
        EXPECT_EQ(f.DataType(), expected[k].type) << f.FieldName();
        EXPECT_EQ(f.Size(), expected[k].size) << f.FieldName();
    }

    ds.First();
    EXPECT_EQ(ds.FieldByName("I").AsInteger(), -7);
    EXPECT_EQ(ds.FieldByName("B").AsLargeInt(), 9000000000LL);
    EXPECT_EQ(ds.FieldByName("S").AsInteger(), -3);
    EXPECT_EQ(ds.FieldByName("NAME").AsString(), "ABC");   // cut to the declared size
    EXPECT_EQ(ds.FieldByName("NOTE").AsString(), "a?b?");  // marker bytes made plain
    // Compared exactly: 0.1 must come back bit for bit from its text form.
    EXPECT_EQ(ds.FieldByName("F").AsFloat(), 0.1);
    double day = 0, time = 0;
    // The expected values come from the platform's own encoders, so the test does not depend on
    // how day numbers are counted.
    ASSERT_TRUE(platform::TryEncodeDate(2026, 12, 12, day));
    ASSERT_TRUE(platform::TryEncodeTime(13, 45, 30, 0, time));
    EXPECT_EQ(ds.FieldByName("D").AsDateTime(), day);
    double withMs = 0;
    ASSERT_TRUE(platform::TryEncodeTime(13, 45, 30, 250, withMs));
    // Near rather than equal, since adding the time fraction to the day number can round in the
    // last bits.
    EXPECT_NEAR(ds.FieldByName("DT").AsDateTime(), day + withMs, 1e-9);
    EXPECT_EQ(platform::DateTimeToStr(ds.FieldByName("DT").AsDateTime()),
              "2026-12-12 13:45:30.250");
    EXPECT_EQ(platform::TimeToStr(ds.FieldByName("TM").AsDateTime()), "13:45:30");
    EXPECT_TRUE(ds.FieldByName("OK").AsBoolean());
    // Currency is scaled by 10 000, so -12.34 is held as -123400.
    EXPECT_EQ(ds.FieldByName("AMT").AsCurrency().scaled, -123400);
    EXPECT_EQ(ds.FieldByName("N").AsFloat(), 2.5);
    EXPECT_EQ(ds.FieldByName("DATA").AsBytes(), std::string("\x00\x06\xFF\x02\x04", 5));
    EXPECT_EQ(ds.FieldByName("MEMO").AsString(), "memo text");
    EXPECT_EQ(ds.FieldByName("BIN").AsBytes(), "\x01\x02\x03\x04");
    // VB is declared with 6 bytes but given 2, and arrives padded with four zero bytes. BIN's 4
    // bytes fill its declared size exactly.
    EXPECT_EQ(ds.FieldByName("VB").AsBytes(), std::string("\xAA\xBB\0\0\0\0", 6));

    ds.Next();
    ASSERT_FALSE(ds.Eof());
    // Every one of the sixteen fields of the second row must read as null, not as zero or empty.
    for (int k = 0; k < 16; ++k) EXPECT_TRUE(ds.Fields()[k].IsNull()) << ds.Fields()[k].FieldName();
}

TEST_F(TextsRoundTrip, ExpressionsAndALongResult) {
    // The recursive query yields X from 1 to 5000. Columns without a declared type are mapped from
    // their values: X as Largeint, X * 0.5 as Float, and the cast concatenation as Blob, one zero
    // byte followed by X's decimal digits.
    const Result r = ReadOnClient(
        Run("WITH RECURSIVE C(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM C WHERE X < 5000) "
            "SELECT X, X * 0.5 AS HALF, 'row ' || X AS LABEL, CAST(X'00' || X AS BLOB) AS BYTES "
            "FROM C"));
    TRdaDataSet& ds = *r.dataSet;
    ASSERT_EQ(r.rows, 5000u);
    EXPECT_EQ(ds.FieldByName("X").DataType(), ftLargeint);
    EXPECT_EQ(ds.FieldByName("HALF").DataType(), ftFloat);
    EXPECT_EQ(ds.FieldByName("BYTES").DataType(), ftBlob);
    // n counts the records walked. ASSERT stops at the first lost, doubled or reordered row
    // instead of reporting thousands.
    int n = 0;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        ++n;
        ASSERT_EQ(ds.FieldByName("X").AsLargeInt(), n);
        ASSERT_EQ(ds.FieldByName("HALF").AsFloat(), n * 0.5);
        ASSERT_EQ(ds.FieldByName("LABEL").AsString(), "row " + std::to_string(n));
        ASSERT_EQ(ds.FieldByName("BYTES").AsBytes(), std::string(1, '\0') + std::to_string(n));
        ASSERT_EQ(*ds.GetBookmark(), n);  // record ids follow the arrival order
    }
    EXPECT_EQ(n, 5000);
}

TEST_F(TextsRoundTrip, AnEmptyResultGivesFieldsWithoutRows) {
    const Result r = ReadOnClient(Run("SELECT I, NAME FROM T WHERE 0"));
    EXPECT_EQ(r.rows, 0u);
    EXPECT_TRUE(r.dataSet->IsEmpty());
    // A field of an empty dataset reads as an empty string.
    EXPECT_EQ(r.dataSet->FieldByName("NAME").AsString(), "");
}

}  // namespace
}  // namespace server
