// Selects against real SQLite files: the replies' texts byte for byte, parameters, refusals and
// errors, packets and their cursors.
#include "dataserver/select_runner.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <thread>

#include "dataserver/demo_database.h"
#include "temp_database.h"

namespace server {
namespace {

using namespace std::string_literals;
using testing::DefinitionText;
using testing::SplitRows;
using testing::TempDatabase;

constexpr char kEveryTypeScript[] = R"sql(
CREATE TABLE T (I INTEGER, B BIGINT, S SMALLINT, NAME VARCHAR(10), NOTE TEXT, F REAL, D DATE,
                DT DATETIME, TM TIME, OK BOOLEAN, AMT DECIMAL(12,2), DATA BLOB, MEMO CLOB,
                BIN BINARY(4));
INSERT INTO T VALUES (7, 9000000000, -3, 'AB', 'x', 1.5, '2026-12-12', '2026-12-12 13:45:00',
                      '13:45:30', 1, 12.34, X'0006FF', 'memo', X'01020304');
INSERT INTO T VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
                      NULL, NULL);
)sql";

// Copies n raw bytes starting at p into a string, so a number's in-memory bytes can be spliced
// into an expected reply text or a parameter image.
std::string Le(const void* p, size_t n) {
    return std::string(static_cast<const char*>(p), n);
}

// Expected cell for a floating value as the runner writes it: a 0x05 marker, the eight bytes of
// the double, then the 0x02 that ends every cell. Dates and times travel this way too, as day
// counts since 1899-12-30 with the time of day as a fraction of a day.
std::string DoubleRun(double value) {
    return "\x05"s + Le(&value, 8) + "\x02";
}

// Parameter image for float, date and time parameters: the same 0x05 marker and eight bytes as
// DoubleRun, but with no cell separator, since a parameter carries a single value.
std::string FloatImage(double value) {
    return "\x05"s + Le(&value, 8);
}

// Builds a non-null parameter; the third field is the null flag, which is set true only where a
// test binds SQL NULL directly, as in the I IS :V case.
BindParam Param(std::string name, TFieldType type, std::string image) {
    return BindParam{std::move(name), type, false, std::move(image)};
}

// rows_to_return defaults to -1, which the packet tests show returns the whole result in one reply
// with packet code 0 and no cursor left open.
SelectRequest Query(std::string sql, int rows_to_return = -1) {
    SelectRequest request;
    request.sql = std::move(sql);
    request.rows_to_return = rows_to_return;
    return request;
}

// Each test gets a fresh temporary database built from kEveryTypeScript, a read-only connection to
// it and an empty cursor table of its own.
class SelectRunnerTest : public ::testing::Test {
  protected:
    // Selects go through object id 1 unless a test passes another; a paged result's cursor belongs
    // to that id in the cursor table.
    SelectReply Run(const SelectRequest& request, int object_id = 1) {
        return RunSelect(db_, cursors_, object_id, request);
    }
    SelectReply Run(const std::string& sql) { return Run(Query(sql)); }

    // file_ is declared before db_, so it is constructed first; db_'s initializer opens the file
    // that file_ has just built, and in the other order it would read an unbuilt member.
    TempDatabase file_{kEveryTypeScript};
    std::shared_ptr<SqliteDb> db_ = file_.ReadOnly();
    CursorTable cursors_;
};

TEST_F(SelectRunnerTest, EveryMappedTypeByteForByte) {
    // ORDER BY I IS NULL puts the row with I = 7 first, since false (0) sorts before true (1). The
    // trailing CRLF checks that line endings after the statement are accepted.
    SelectReply reply = Run("SELECT * FROM T ORDER BY I IS NULL\r\n");
    ASSERT_FALSE(reply.failed) << reply.error_text;
    // Sizes come from the declared types: VARCHAR(10) gives 10, DECIMAL(12,2) gives its scale of
    // 2, BINARY(4) gives 4, and TEXT, which declares no length, gets 255.
    EXPECT_EQ(reply.field_definitions, DefinitionText({{"I", 3, 0},
                                                       {"B", 25, 0},
                                                       {"S", 2, 0},
                                                       {"NAME", 1, 10},
                                                       {"NOTE", 1, 255},
                                                       {"F", 6, 0},
                                                       {"D", 9, 0},
                                                       {"DT", 11, 0},
                                                       {"TM", 10, 0},
                                                       {"OK", 5, 0},
                                                       {"AMT", 8, 2},
                                                       {"DATA", 15, 0},
                                                       {"MEMO", 16, 0},
                                                       {"BIN", 12, 4}}));

    // 2026-12-12 is day 46368 after 1899-12-30; 13:45 is 49500 s and 13:45:30 is 49530 s.
    std::string first_row =
        "7\x02"
        "9000000000\x02"
        "-3\x02"
        "AB\x02"
        "x\x02"
        "\x05\x00\x00\x00\x00\x00\x00\xf8\x3f\x02"s +
        DoubleRun(46368.0) + DoubleRun(46368.0 + 49500.0 / 86400.0) + DoubleRun(49530.0 / 86400.0) +
        "1\x02"
        "\x08\x08\xe2\x01\x00\x00\x00\x00\x00\x02"  // 12.34 x 10000
        "\x06\x03\x00\x00\x00\x00\x06\xff\x02"
        "\x06\x04\x00\x00\x00memo\x02"
        "\x06\x04\x00\x00\x00\x01\x02\x03\x04\x02"
        "\x04"s;
    // A NULL cell is the byte 0x03 followed by the cell separator, one for each of T's 14 columns,
    // and the row ends with 0x04 like the first row.
    std::string null_row;
    for (int i = 0; i < 14; ++i) null_row += "\x03\x02"s;
    null_row += "\x04";
    // Both rows travel in one text, and each row is closed only by its own 0x04, with nothing else
    // between rows.
    EXPECT_EQ(reply.rows.rows_text, first_row + null_row);
    // Packet code 0 means the whole result went out in this reply, so no cursor may remain in the
    // table.
    EXPECT_EQ(reply.rows.packet_code, 0);
    EXPECT_EQ(reply.rows.row_count, 2);
    EXPECT_FALSE(reply.rows.compressed);
    EXPECT_EQ(cursors_.Size(), 0u);
}

TEST_F(SelectRunnerTest, ExpressionsTakeTheirTypeFromTheFirstRow) {
    // count(*) reports the same definition as the BIGINT column, string and NULL expressions get
    // the unsized string definition, and NAME keeps its declared VARCHAR(10) even beside
    // expressions. The blob cell carries its byte count before its bytes, just as 'memo' does in
    // the first test.
    SelectReply reply =
        Run("SELECT count(*) AS N, 'a' || 'b' AS S, 2.5 AS R, X'00' AS BL, "
            "NULL AS Z, NAME FROM T WHERE I = 7");
    ASSERT_FALSE(reply.failed) << reply.error_text;
    EXPECT_EQ(reply.field_definitions, DefinitionText({{"N", 25, 0},
                                                       {"S", 1, 255},
                                                       {"R", 6, 0},
                                                       {"BL", 15, 0},
                                                       {"Z", 1, 255},
                                                       {"NAME", 1, 10}}));
    EXPECT_EQ(reply.rows.rows_text,
              "1\x02"
              "ab\x02"s +
                  DoubleRun(2.5) +
                  "\x06\x01\x00\x00\x00\x00\x02"
                  "\x03\x02"
                  "AB\x02\x04"s);

    // With WHERE 0 there is no row to take a type from, so the expression 1 + 1 falls back to the
    // unsized string definition that NULL got above. NAME still comes from its column declaration,
    // and an empty result gives empty text and a count of 0.
    reply = Run("SELECT 1 + 1 AS N, NAME FROM T WHERE 0");
    ASSERT_FALSE(reply.failed) << reply.error_text;
    EXPECT_EQ(reply.field_definitions, DefinitionText({{"N", 1, 255}, {"NAME", 1, 10}}));
    EXPECT_EQ(reply.rows.rows_text, "");
    EXPECT_EQ(reply.rows.row_count, 0);
}

TEST_F(SelectRunnerTest, ParamsBindByNameWhateverTheirCase) {
    // 12.34 scaled by 10000, the scale named in the AMT cell's comment, so the currency image
    // compares equal to the stored 12.34.
    std::int64_t scaled = 123400;
    // Each case must select exactly the first row (I = 7). Name matching ignores case and
    // surrounding spaces, as " ID " binding :id shows. The text ':N' inside a string literal is
    // not taken for a parameter, and a quoted, table-qualified column is left as it is.
    const struct {
        const char* where;
        BindParam param;
    } cases[] = {
        {"I = :ID", Param("id", ftInteger, "7")},
        {"I = :id", Param(" ID ", ftInteger, "7")},
        {"B = :B", Param("B", ftLargeint, "9000000000")},
        {"NAME = :N", Param("N", ftString, "AB")},
        {"F = :F", Param("F", ftFloat, FloatImage(1.5))},
        {"OK = :F", Param("F", ftBoolean, "True")},
        {"D = :D", Param("D", ftDate, FloatImage(46368.0))},
        {"DT = :D", Param("D", ftDateTime, FloatImage(46368.0 + 49500.0 / 86400.0))},
        {"TM = :D", Param("D", ftTime, FloatImage(49530.0 / 86400.0))},
        {"AMT = :A", Param("A", ftCurrency, "\x08"s + Le(&scaled, 8))},
        {"DATA = :X", Param("X", ftBlob, "\x00\x06\xff"s)},
        {"NAME = :N AND ':N' = ':' || 'N'", Param("n", ftFixedChar, "AB")},
        {"T.\"NAME\" = :N", Param("N", ftString, "AB")},
    };
    // An unused OTHER parameter is sent ahead of each real one, so extra parameters must be
    // ignored rather than refused, and binding must go by name, not by position.
    for (const auto& c : cases) {
        SelectRequest request = Query("SELECT I FROM T WHERE "s + c.where);
        request.params = {Param("OTHER", ftInteger, "1"), c.param};
        SelectReply reply = Run(request);
        ASSERT_FALSE(reply.failed) << c.where << ": " << reply.error_text;
        EXPECT_EQ(reply.rows.rows_text, "7\x02\x04"s) << c.where;
    }

    // The null flag binds SQL NULL whatever the image holds; I IS NULL matches only the second
    // row, so the count is 1.
    SelectRequest nulls = Query("SELECT count(*) FROM T WHERE I IS :V");
    nulls.params = {BindParam{"V", ftInteger, true, ""}};
    EXPECT_EQ(Run(nulls).rows.rows_text, "1\x02\x04"s);
}

// Each refusal names the parameter with its colon and sends no field definitions. A longer name
// (IDX for :ID) is not a match, and the ftCursor case is reported by its numeric type, 22.
TEST_F(SelectRunnerTest, ParamsThatCannotBeBoundFailWithTheirName) {
    const struct {
        const char* sql;
        std::vector<BindParam> params;
        const char* message;
    } cases[] = {
        {"SELECT I FROM T WHERE I = :ID",
         {Param("IDX", ftInteger, "7")},
         "No value was sent for the parameter :ID"},
        {"SELECT I FROM T WHERE I = ?",
         {Param("ID", ftInteger, "7")},
         "Positional parameter markers (?) are not supported; name the parameter, as in :NAME"},
        {"SELECT I FROM T WHERE I = :ID",
         {Param("ID", ftInteger, "7x")},
         "The parameter :ID is not a whole number"},
        {"SELECT I FROM T WHERE F = :F",
         {Param("F", ftFloat, "\x05\x01")},
         "The parameter :F is not a valid floating-point or date value"},
        {"SELECT I FROM T WHERE I = :C",
         {Param("C", ftCursor, "")},
         "The parameter :C has the data type 22, which carries no value this server can use"},
    };
    for (const auto& c : cases) {
        SelectRequest request = Query(c.sql);
        request.params = c.params;
        SelectReply reply = Run(request);
        EXPECT_TRUE(reply.failed) << c.sql;
        EXPECT_EQ(reply.error_text, c.message);
        EXPECT_EQ(reply.field_definitions, "");
    }
}

// The refusals hold even on a writable connection. SQLite's own messages for an unknown table, a
// syntax error and a bad token pass through unchanged; the expected bad-token message shows the
// control bytes as "?".
TEST_F(SelectRunnerTest, OnlyQueriesRunAndErrorsCarrySqliteMessages) {
    auto writable = file_.Writable();
    CursorTable cursors;
    const struct {
        const char* sql;
        const char* message;
    } cases[] = {
        {"DELETE FROM T", "Only queries can be run here; the statement would change the database"},
        {"UPDATE T SET I = 8",
         "Only queries can be run here; the statement would change the database"},
        {"CREATE TABLE U (A INTEGER)",
         "Only queries can be run here; the statement would change the database"},
        {"BEGIN", "Only queries can be run here; the statement returns no rows"},
        {"SELECT 1; DELETE FROM T", "Only one SQL statement can be run per request"},
        {"  -- nothing\r\n", "The SQL text holds no statement"},
        {"SELECT * FROM NOPE", "no such table: NOPE"},
        {"SELEC 1", "near \"SELEC\": syntax error"},
        {"SELECT \x02\x04 FROM T", "unrecognized token: \"?\""},
    };
    for (const auto& c : cases) {
        // The writable connection shows the refusal is the server's, not the file's.
        SelectReply reply = RunSelect(writable, cursors, 1, Query(c.sql));
        EXPECT_TRUE(reply.failed) << c.sql;
        EXPECT_EQ(reply.error_text, c.message) << c.sql;
    }
    // The s suffix keeps the embedded zero byte in the std::string; a plain literal would stop at
    // it and leave only "SELECT 1;".
    EXPECT_EQ(RunSelect(writable, cursors, 1, Query("SELECT 1;\0DELETE FROM T"s)).error_text,
              "The SQL text holds a zero byte");
    // A trailing semicolon followed only by a comment still counts as a single statement.
    EXPECT_EQ(Run("SELECT count(*) FROM T;  -- two rows\r\n").rows.rows_text, "2\x02\x04"s);

    // Shared query connections cannot be re-tuned or widened by a client.
    EXPECT_EQ(Run("PRAGMA busy_timeout = 1").error_text, "not authorized");
    EXPECT_EQ(Run("PRAGMA busy_timeout").rows.rows_text, "2000\x02\x04"s);
    // ATTACH is refused with the no-rows message, so no second file can be opened through a query
    // connection.
    EXPECT_EQ(Run("ATTACH '" + file_.Folder() + "/x.db' AS X").error_text,
              "Only queries can be run here; the statement returns no rows");
    EXPECT_EQ(Run("SELECT * FROM pragma_table_info('T') WHERE name = 'I'").rows.row_count, 1);
}

TEST_F(SelectRunnerTest, ValuesThatCannotTravelFailTheQuery) {
    auto writable = file_.Writable();
    // The row is added through a second connection to the same file, and the read-only db_ then
    // sees it. The text date fails the whole query, not just one cell, and the message names both
    // the column and the value.
    writable->Execute("INSERT INTO T (I, D) VALUES (9, '12/12/2026')");
    SelectReply reply = Run("SELECT D FROM T WHERE I = 9");
    EXPECT_TRUE(reply.failed);
    EXPECT_EQ(reply.error_text,
              "The column D holds '12/12/2026', which is not a date or time in ISO form");
}

TEST_F(SelectRunnerTest, LongQueriesAreStoppedAtTheTimeLimit) {
    // Each test builds its own db_, so this limit does not carry over to other tests. The
    // recursive CTE has no end of its own, and the ten-second bound checks that the stop comes
    // from this limit.
    db_->SetStatementTimeLimit(std::chrono::milliseconds(100));
    auto started = std::chrono::steady_clock::now();
    SelectReply reply =
        Run("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
            "SELECT count(*) FROM c");
    EXPECT_TRUE(reply.failed);
    EXPECT_EQ(reply.error_text,
              "The statement ran longer than 100 ms and was stopped by the server");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

// Uses the demo database rather than the fixture, since the fixture's script creates no rda_users
// table. The message gives the table name in upper case and names the first refused column.
TEST(SelectRunnerUsers, TheUsersTableIsHiddenFromClients) {
    TempDatabase folder;
    std::string path = folder.Folder() + "/demo.db";
    ASSERT_TRUE(EnsureDemoDatabase(path));
    CursorTable cursors;
    SelectReply reply = RunSelect(OpenQueryConnection(path), cursors, 1,
                                  Query("SELECT UserName, Password FROM rda_users"));
    EXPECT_TRUE(reply.failed);
    EXPECT_EQ(reply.error_text, "access to RDA_USERS.UserName is prohibited");
}

// ---- packets ----

class PacketTest : public ::testing::Test {
  protected:
    // Builds P with N = 1 to 25 in one script, so packets of 10 split into 10, 10 and 5 rows.
    void SetUp() override {
        std::string script = "CREATE TABLE P (N INTEGER);";
        for (int i = 1; i <= 25; ++i) script += "INSERT INTO P VALUES (" + std::to_string(i) + ");";
        file_ = std::make_unique<TempDatabase>(script);
        db_ = file_->ReadOnly();
    }

    // Keeps only the first cell of each row, the N value as text.
    static std::vector<std::string> Numbers(std::string_view rows_text) {
        std::vector<std::string> out;
        for (const auto& row : SplitRows(std::string(rows_text))) out.push_back(row.at(0));
        return out;
    }

    // Expected N values as text, with both ends included.
    static std::vector<std::string> Range(int from, int to) {
        std::vector<std::string> out;
        for (int i = from; i <= to; ++i) out.push_back(std::to_string(i));
        return out;
    }

    std::unique_ptr<TempDatabase> file_;
    std::shared_ptr<SqliteDb> db_;
    CursorTable cursors_;
};

TEST_F(PacketTest, TwentyFiveRowsInPacketsOfTen) {
    // With rows_to_return 10 and 25 rows, the first reply carries 10 rows and a positive packet
    // code, which is the id of the cursor left open for the rest.
    SelectReply first = RunSelect(db_, cursors_, 3, Query("SELECT N FROM P ORDER BY N", 10));
    ASSERT_FALSE(first.failed) << first.error_text;
    EXPECT_EQ(first.field_definitions, DefinitionText({{"N", 3, 0}}));
    int cursor = first.rows.packet_code;
    EXPECT_GT(cursor, 0);
    EXPECT_EQ(first.rows.row_count, 10);
    EXPECT_EQ(Numbers(first.rows.rows_text), Range(1, 10));
    EXPECT_TRUE(cursors_.Contains(cursor));

    // Follow-up packets carry no field definitions and answer -1 while rows remain.
    SelectReply second = RunNextPacket(cursors_, cursor, 10, 0x4);
    ASSERT_FALSE(second.failed) << second.error_text;
    EXPECT_EQ(second.rows.packet_code, -1);
    EXPECT_EQ(second.field_definitions, "");
    EXPECT_EQ(Numbers(second.rows.rows_text), Range(11, 20));

    // The last packet answers -2 with the remaining 5 rows, and its cursor is dropped from the
    // table at once.
    SelectReply last = RunNextPacket(cursors_, cursor, 10, 0x4);
    ASSERT_FALSE(last.failed) << last.error_text;
    EXPECT_EQ(last.rows.packet_code, -2);
    EXPECT_EQ(last.rows.row_count, 5);
    EXPECT_EQ(Numbers(last.rows.rows_text), Range(21, 25));

    EXPECT_FALSE(cursors_.Contains(cursor));
    EXPECT_EQ(cursors_.Size(), 0u);
    // Asking again for a closed cursor fails, and the message carries that cursor's id.
    SelectReply gone = RunNextPacket(cursors_, cursor, 10, 0x4);
    EXPECT_TRUE(gone.failed);
    EXPECT_EQ(gone.error_text,
              "The cursor " + std::to_string(cursor) + " is not open; run the query again");
}

TEST_F(PacketTest, PacketBoundariesAndTheWholeResult) {
    // The exactly-full cases matter. 10 of 10 answers in one reply with no cursor, so the runner
    // must know that no 11th row follows before it answers. 10 of 20 opens a cursor whose second
    // packet is already the last, and 10 of 0 gives one empty reply.
    const struct {
        int rows_to_return;
        int limit;                 // rows in the result
        std::vector<int> packets;  // rows per reply; more than one means a cursor was opened
    } cases[] = {
        {-1, 25, {25}},        {10, 5, {5}},   {10, 10, {10}}, {10, 20, {10, 10}},
        {7, 25, {7, 7, 7, 4}}, {1, 2, {1, 1}}, {10, 0, {0}},
    };
    // Every case reuses dataset 1; because each result closes its cursor at the end, the table is
    // empty again between cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows_to_return) + " of " + std::to_string(c.limit));
        SelectReply reply = RunSelect(
            db_, cursors_, 1,
            Query("SELECT N FROM P ORDER BY N LIMIT " + std::to_string(c.limit), c.rows_to_return));
        ASSERT_FALSE(reply.failed) << reply.error_text;
        std::vector<std::string> all = Numbers(reply.rows.rows_text);
        EXPECT_EQ(reply.rows.row_count, c.packets[0]);
        if (c.packets.size() == 1) {
            EXPECT_EQ(reply.rows.packet_code, 0);
        } else {
            int cursor = reply.rows.packet_code;
            ASSERT_GT(cursor, 0);
            for (size_t i = 1; i < c.packets.size(); ++i) {
                // Follow-ups ask for the same packet size as the first reply.
                SelectReply next = RunNextPacket(cursors_, cursor, c.rows_to_return, 0);
                ASSERT_FALSE(next.failed) << next.error_text;
                // Only the final follow-up answers -2; every earlier one answers -1.
                EXPECT_EQ(next.rows.packet_code, i + 1 == c.packets.size() ? -2 : -1);
                EXPECT_EQ(next.rows.row_count, c.packets[i]);
                for (auto& n : Numbers(next.rows.rows_text)) all.push_back(n);
            }
        }
        // The joined packets must give 1 up to the limit in order, with no row lost or repeated at
        // a packet boundary.
        EXPECT_EQ(all, Range(1, c.limit));
        EXPECT_EQ(cursors_.Size(), 0u);
    }
}

TEST_F(PacketTest, RowsToReturnZeroSendsTheFieldsOnly) {
    // M is typed like count(*) rather than as the unsized string of an empty result, so the first
    // row is still read for its type even though no row is sent.
    SelectReply reply = RunSelect(db_, cursors_, 1, Query("SELECT N, N * 2 AS M FROM P", 0));
    ASSERT_FALSE(reply.failed);
    EXPECT_EQ(reply.field_definitions, DefinitionText({{"N", 3, 0}, {"M", 25, 0}}));
    EXPECT_EQ(reply.rows.rows_text, "");
    EXPECT_EQ(reply.rows.packet_code, 0);
    EXPECT_EQ(cursors_.Size(), 0u);
}

TEST_F(PacketTest, ReleasingAndReplacingCursors) {
    // Two datasets each get their own cursor, with different ids.
    int a = RunSelect(db_, cursors_, 1, Query("SELECT N FROM P", 10)).rows.packet_code;
    int b = RunSelect(db_, cursors_, 2, Query("SELECT N FROM P", 10)).rows.packet_code;
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_NE(a, b);
    // Release reports whether the cursor was open, so releasing the same id a second time gives
    // false.
    EXPECT_TRUE(cursors_.Release(a));
    EXPECT_FALSE(cursors_.Release(a));
    EXPECT_TRUE(RunNextPacket(cursors_, a, 10, 0).failed);
    EXPECT_TRUE(cursors_.Contains(b));

    // A new result for dataset 2 replaces its old cursor, even when the new one needs none.
    int c = RunSelect(db_, cursors_, 2, Query("SELECT N FROM P", 10)).rows.packet_code;
    EXPECT_FALSE(cursors_.Contains(b));
    EXPECT_TRUE(cursors_.Contains(c));
    // A whole-result query for dataset 2 also drops dataset 2's cursor c, which leaves the table
    // empty.
    EXPECT_EQ(RunSelect(db_, cursors_, 2, Query("SELECT N FROM P", -1)).rows.packet_code, 0);
    EXPECT_EQ(cursors_.Size(), 0u);

    RunSelect(db_, cursors_, 4, Query("SELECT N FROM P", 10));
    RunSelect(db_, cursors_, 5, Query("SELECT N FROM P", 10));
    // ReleaseForDataSet returns how many cursors it closed and leaves dataset 5's cursor in place.
    EXPECT_EQ(cursors_.ReleaseForDataSet(4), 1);
    EXPECT_EQ(cursors_.Size(), 1u);
    // Clear empties the table whatever it holds.
    cursors_.Clear();
    EXPECT_EQ(cursors_.Size(), 0u);
}

TEST_F(PacketTest, TheOldestCursorGivesWayAtCapacity) {
    // With a capacity of 2, the third cursor must evict one, and the choice goes by most recent
    // use, not by the order in which they were opened.
    CursorTable small(2);
    int a = RunSelect(db_, small, 1, Query("SELECT N FROM P", 10)).rows.packet_code;
    int b = RunSelect(db_, small, 2, Query("SELECT N FROM P", 10)).rows.packet_code;
    ASSERT_FALSE(RunNextPacket(small, a, 10, 0).failed);  // a is now the most recently used
    // b was opened after a but was used less recently, so b is the one dropped.
    int c = RunSelect(db_, small, 3, Query("SELECT N FROM P", 10)).rows.packet_code;
    EXPECT_TRUE(small.Contains(a));
    EXPECT_FALSE(small.Contains(b));
    EXPECT_TRUE(small.Contains(c));
}

TEST_F(PacketTest, CompressedPacketsInflateToThePlainText) {
    // The plain and compressed queries use datasets 1 and 2, so the second does not replace the
    // first one's cursor; both are paged further below.
    SelectReply plain = RunSelect(db_, cursors_, 1, Query("SELECT N FROM P ORDER BY N", 10));
    SelectRequest request = Query("SELECT N FROM P ORDER BY N", 10);
    request.options = soCompress;
    SelectReply packed = RunSelect(db_, cursors_, 2, request);
    ASSERT_FALSE(packed.failed);
    EXPECT_TRUE(packed.rows.compressed);
    EXPECT_GT(packed.rows.packet_code, 0);
    EXPECT_EQ(packed.field_definitions, plain.field_definitions);  // never compressed

    // uncompress is zlib's one-shot inflate. 4096 bytes is room enough for ten short rows, and
    // size comes back as the length actually written.
    auto inflate = [](std::string_view data) {
        std::string out(4096, '\0');
        uLongf size = out.size();
        EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                             reinterpret_cast<const Bytef*>(data.data()), data.size()),
                  Z_OK);
        out.resize(size);
        return out;
    };
    EXPECT_EQ(inflate(packed.rows.rows_text), plain.rows.rows_text);

    // Adding 0x20 to the flags is what makes the follow-up compressed; the plain cursor, asked
    // without it, answers plain text, as the two asserts show.
    SelectReply next = RunNextPacket(cursors_, packed.rows.packet_code, 10, 0x4 | 0x20);
    SelectReply plain_next = RunNextPacket(cursors_, plain.rows.packet_code, 10, 0x4);
    EXPECT_TRUE(next.rows.compressed);
    EXPECT_FALSE(plain_next.rows.compressed);
    EXPECT_EQ(inflate(next.rows.rows_text), plain_next.rows.rows_text);
}

TEST_F(PacketTest, ConnectionsPageTheirCursorsConcurrently) {
    // Each thread uses its own dataset id, t + 1, so threads never replace each other's cursors,
    // yet all of them share cursors_ and db_.
    constexpr int kThreads = 4;
    constexpr int kRounds = 20;
    std::vector<int> totals(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                SelectReply reply = RunSelect(db_, cursors_, t + 1, Query("SELECT N FROM P", 3));
                // A failure returns early, which leaves that thread's total short so the final
                // check catches it.
                if (reply.failed) return;
                int rows = reply.rows.row_count;
                const int cursor = reply.rows.packet_code;
                bool more = cursor > 0;
                while (more) {
                    SelectReply next = RunNextPacket(cursors_, cursor, 3, 0);
                    if (next.failed) return;
                    rows += next.rows.row_count;
                    // Paging stops on -2, the last packet; -1 means more rows follow.
                    more = next.rows.packet_code == -1;
                }
                // Each thread writes only its own slot, so totals needs no lock, and join makes
                // the writes visible before they are read.
                totals[static_cast<size_t>(t)] += rows;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Every round must see all 25 rows, and no cursor may be left behind.
    for (int total : totals) EXPECT_EQ(total, 25 * kRounds);
    EXPECT_EQ(cursors_.Size(), 0u);
}

}  // namespace
}  // namespace server
