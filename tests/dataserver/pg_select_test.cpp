// Selects against a real PostgreSQL started for the test, beside the same data in SQLite: the
// replies byte for byte, packets, parameters, refusals and errors, the reply byte limit, the
// pool's bound and a restart of the database in the middle of a session.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>

#include "dataserver/pg_pool.h"
#include "dataserver/select_runner.h"
#include "dataserver/sqlite_query.h"
#include "support/postgres_server.h"
#include "temp_database.h"

namespace server {
namespace {

using namespace std::string_literals;
using testing::TempDatabase;

// The same table and rows in both engines; lower-case names, which PostgreSQL keeps its
// unquoted names in and SQLite answers as written.
constexpr char kPgTypes[] = R"sql(
CREATE TABLE t (i integer, b bigint, s smallint, name varchar(10), note text, f double precision,
                d date, dt timestamp, tm time, ok boolean, amt numeric(12,2), data bytea,
                memo varchar(9000));
INSERT INTO t VALUES (7, 9000000000, -3, 'AB', 'x', 0.1, '2026-12-12', '2026-12-12 13:45:00.25',
                      '13:45:30', true, 12.34, '\x0006ff', 'memo');
INSERT INTO t VALUES (8, -1, 0, 'tab' || chr(3), '', -1.5e300, '1899-12-29', '0001-01-01 00:00:00',
                      '00:00:00', false, -0.05, '\x', '');
INSERT INTO t VALUES (9, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
CREATE TABLE p (id integer, name varchar(20));
INSERT INTO p SELECT x, 'row ' || x FROM generate_series(1, 9000) x;
CREATE SEQUENCE s;
)sql";

// The same rows in SQLite's syntax: 1 and 0 for the booleans, X'...' blobs, char() in place of
// chr(), and a recursive WITH in place of generate_series. SQLite gets no sequence.
constexpr char kSqliteTypes[] = R"sql(
CREATE TABLE t (i INTEGER, b BIGINT, s SMALLINT, name VARCHAR(10), note TEXT, f DOUBLE, d DATE,
                dt TIMESTAMP, tm TIME, ok BOOLEAN, amt NUMERIC(12,2), data BLOB, memo VARCHAR(9000));
INSERT INTO t VALUES (7, 9000000000, -3, 'AB', 'x', 0.1, '2026-12-12', '2026-12-12 13:45:00.25',
                      '13:45:30', 1, 12.34, X'0006FF', 'memo');
INSERT INTO t VALUES (8, -1, 0, 'tab' || char(3), '', -1.5e300, '1899-12-29', '0001-01-01 00:00:00',
                      '00:00:00', 0, -0.05, X'', '');
INSERT INTO t VALUES (9, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
CREATE TABLE p (id INTEGER, name VARCHAR(20));
WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 9000)
INSERT INTO p SELECT x, 'row ' || x FROM n;
)sql";

// A rows_to_return of -1, the default, asks for the whole result in the first reply, as the json
// test's 9000 rows in one reply show.
SelectRequest Query(std::string sql, int rows_to_return = -1) {
    SelectRequest request;
    request.sql = std::move(sql);
    request.rows_to_return = rows_to_return;
    return request;
}

// Every parameter is built with false as its third field, and its image is the value's bytes as
// the client sends them.
BindParam Param(std::string name, TFieldType type, std::string image) {
    return BindParam{std::move(name), type, false, std::move(image)};
}

// Copies n bytes as they lie in memory, so a double or an int64 goes into a parameter image in the
// host's byte order.
std::string Le(const void* p, size_t n) {
    return std::string(static_cast<const char*>(p), n);
}

// A whole result, or every packet of it, as one text with the packet codes between.
std::string AllPackets(QueryConnection& db, const SelectRequest& request, bool ahead) {
    // A fresh cursor table for each call keeps one call's open results away from another's.
    CursorTable cursors;
    cursors.SetPacketsAhead(ahead);
    SelectReply reply = RunSelect(db, cursors, 1, request);
    if (reply.failed) return "failed: " + reply.error_text;
    // The field definitions come first, then each packet's code and row text, all joined by '|',
    // so two engines' whole exchanges compare as one string.
    std::string out = reply.field_definitions + "|" + std::to_string(reply.rows.packet_code) + "|" +
                      std::string(reply.rows.rows_text.View());
    int code = reply.rows.packet_code;
    // The first code is the cursor every later packet is asked for. The loop keeps asking while
    // the latest code is positive or -1 and stops on any other code.
    const int cursor = code;
    while (code > 0 || code == -1) {
        SelectReply next = RunNextPacket(cursors, cursor, request.rows_to_return, 0);
        // A failure in a later packet is appended after the rows already sent, so where it came is
        // part of the text.
        if (next.failed) return out + "|failed: " + next.error_text;
        code = next.rows.packet_code;
        out += "|" + std::to_string(code) + "|" + std::string(next.rows.rows_text.View());
    }
    return out;
}

class PgSelectTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The callback creates and fills the database "selects", and the URI it returns is kept in
        // uri_ for every test's pool.
        pg_.Start([](testsupport::PostgresServer& pg) {
            uri_ = pg.CreateDatabase("selects");
            pg.Psql("selects", kPgTypes);
        });
    }
    static void TearDownTestSuite() { pg_.Stop(); }
    void SetUp() override {
        ASSERT_TRUE(pg_.Error().empty()) << "PostgreSQL could not be started: " << pg_.Error();
        // Each test gets a new pool of up to 4 connections, with a 10 s statement limit, and one
        // session from it. The 300 ms pool below shows what this argument limits.
        pool_ = PgPool::Create(uri_, 4, std::chrono::milliseconds(10000));
        pg_db_ = pool_->Connect();
    }

    static testsupport::SuitePostgres pg_;
    static std::string uri_;
    // sqlite_file_ is declared before sqlite_db_, so it is built first and the connection can open
    // its file read-only.
    TempDatabase sqlite_file_{kSqliteTypes};
    SqliteQueryConnection sqlite_db_{sqlite_file_.ReadOnly()};
    std::shared_ptr<PgPool> pool_;
    std::shared_ptr<QueryConnection> pg_db_;
    CursorTable cursors_;
};

testsupport::SuitePostgres PgSelectTest::pg_;
std::string PgSelectTest::uri_;

TEST_F(PgSelectTest, EveryMappedTypeAsSqliteSendsItByteForByte) {
    const std::string sql =
        "SELECT i, b, s, name, note, f, d, dt, tm, ok, amt, data, memo FROM t "
        "ORDER BY i";
    // The PostgreSQL text must also hold no failure, because two engines failing with equal texts
    // would still compare equal.
    const std::string from_pg = AllPackets(*pg_db_, Query(sql), true);
    EXPECT_EQ(from_pg, AllPackets(sqlite_db_, Query(sql), true));
    EXPECT_EQ(from_pg.find("failed"), std::string::npos) << from_pg;
}

TEST_F(PgSelectTest, EveryTypeInBatchesReadInBinaryFormAsSqliteSendsIt) {
    // 6000 rows: the first batch travels as text, the next in binary form.
    const std::string columns =
        "t.i, t.b, t.s, t.name, t.note, t.f, t.d, t.dt, t.tm, t.ok, "
        "t.amt, t.data, t.memo";
    const std::string from_pg = AllPackets(
        *pg_db_,
        Query("SELECT " + columns + " FROM t, generate_series(1, 2000) g ORDER BY g, t.i", 2500),
        true);
    EXPECT_EQ(from_pg,
              AllPackets(sqlite_db_,
                         Query("WITH RECURSIVE g(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM g "
                               "WHERE x < 2000) SELECT " +
                                   columns + " FROM t, g ORDER BY g.x, t.i",
                               2500),
                         true));
    // Only the first 200 characters are printed on failure, to keep the message readable.
    EXPECT_EQ(from_pg.find("failed"), std::string::npos) << from_pg.substr(0, 200);
}

TEST_F(PgSelectTest, ATypeSentAsItsTextStaysTextInEveryBatch) {
    // The json column is read as text in every batch. Its field is ftString 255, and the last of
    // the 9000 rows still carries the quotes of its json text.
    SelectReply reply = RunSelect(
        *pg_db_, cursors_, 1,
        Query("SELECT x, ('\"' || x || '\"')::json AS j FROM generate_series(1, 9000) x"));
    ASSERT_FALSE(reply.failed) << reply.error_text;
    EXPECT_EQ(reply.field_definitions,
              testing::DefinitionText({{"x", ftInteger, 0}, {"j", ftString, 255}}));
    const auto rows = testing::SplitRows(std::string(reply.rows.rows_text.View()));
    ASSERT_EQ(rows.size(), 9000u);
    EXPECT_EQ(rows[8999], (std::vector<std::string>{"9000", "\"9000\""}));
}

TEST_F(PgSelectTest, PacketsAsSqliteSendsThemWithAndWithoutReadingAhead) {
    // 9000 rows cross the session's fetch batches; packets of 2500 end inside them.
    for (int rows : {2500, 4000, 9000, -1}) {
        for (bool ahead : {true, false}) {
            const SelectRequest request = Query("SELECT id, name FROM p ORDER BY id", rows);
            const std::string from_pg = AllPackets(*pg_db_, request, ahead);
            EXPECT_EQ(from_pg, AllPackets(sqlite_db_, request, ahead))
                << rows << " rows per packet, ahead " << ahead;
            EXPECT_EQ(from_pg.find("failed"), std::string::npos) << from_pg.substr(0, 200);
        }
    }
}

TEST_F(PgSelectTest, ParametersAsSqliteBindsThem) {
    double half = 0.5;
    const std::int64_t cents = 123450;  // 12.345 as currency
    double day = 46003.0;               // 2025-12-12
    SelectRequest request = Query(
        "SELECT id, name, :HALF * id AS h, :AMT AS a FROM p WHERE id <= :top AND name LIKE :Pat "
        "AND :day > '2020-01-01' ORDER BY id");
    // Names match the SQL regardless of case and surrounding spaces: " top " binds :top, "pat"
    // binds :Pat and "DAY" binds :day.
    request.params = {Param(" top ", ftInteger, "12"), Param("pat", ftString, "row 1%"),
                      Param("HALF", ftFloat, "\x05"s + Le(&half, 8)),
                      Param("AMT", ftCurrency, "\x08"s + Le(&cents, 8)),
                      Param("DAY", ftDate, "\x05"s + Le(&day, 8))};
    const std::string from_pg = AllPackets(*pg_db_, request, true);
    EXPECT_EQ(from_pg, AllPackets(sqlite_db_, request, true));
    // The filter keeps only ids 1 and 10 to 12, the ones up to 12 whose names start "row 1".
    // Finding "row 12" shows the reply was not empty on both engines.
    EXPECT_NE(from_pg.find("row 12"), std::string::npos) << from_pg;

    // Dropping the last parameter, DAY, leaves :day unbound, and the error names it as the SQL
    // writes it.
    request.params.pop_back();
    EXPECT_EQ(AllPackets(*pg_db_, request, true),
              "failed: No value was sent for the parameter :day");
}

TEST_F(PgSelectTest, RefusalsAndErrorsAsTexts) {
    const struct {
        const char* sql;
        const char* error;
    } cases[] = {
        // The server's own check, before the database sees the text.
        {"INSERT INTO p VALUES (1, 'x')",
         "Only queries can be run here; the statement would change the database"},
        {"  -- note\n delete from p",
         "Only queries can be run here; the statement would change the database"},
        {"SET default_transaction_read_only = off",
         "Only queries (SELECT, WITH, VALUES or TABLE) can be run here"},
        // The read-only transaction, for queries that write all the same.
        {"SELECT nextval('s')", "cannot execute nextval() in a read-only transaction"},
        {"SELECT set_config('transaction_read_only', 'off', true)",
         "transaction read-write mode must be set before any query"},
        {"WITH d AS (DELETE FROM p RETURNING *) SELECT * FROM d",
         "DECLARE CURSOR must not contain data-modifying statements in WITH"},
        // The engine's own texts.
        {"SELECT * FROM nope", "relation \"nope\" does not exist"},
        {"SELECT 1; SELECT 2", "cannot insert multiple commands into a prepared statement"},
        {"SELECT 1 / (id - 5) FROM p", "division by zero"},
        {"SELECT 'infinity'::date AS d",
         "The column d holds 'infinity', which is not a date or "
         "time this server can send"},
        {"SELECT FROM p", "Only queries can be run here; the statement returns no rows"},
    };
    // Each statement must fail on PostgreSQL with exactly its text. Nothing is compared with
    // SQLite here.
    for (const auto& c : cases) {
        EXPECT_EQ(AllPackets(*pg_db_, Query(c.sql), true), "failed: "s + c.error) << c.sql;
    }
    // Nothing was written, and the session still answers.
    EXPECT_EQ(pg_->Psql("selects", "SELECT count(*) FROM p"), "9000\n");
    EXPECT_EQ(AllPackets(*pg_db_, Query("SELECT count(*) AS n FROM p"), true),
              AllPackets(sqlite_db_, Query("SELECT count(*) AS n FROM p"), true));
}

TEST_F(PgSelectTest, ReplyByteLimitAsOnSqlite) {
    SelectRequest whole = Query("SELECT id, name FROM p ORDER BY id");
    // The 9000 rows of one whole reply pass 5000 bytes of row text, so the select fails with
    // ResultTooLargeText(5000).
    whole.max_rows_text = 5000;
    EXPECT_EQ(AllPackets(*pg_db_, whole, true), "failed: " + ResultTooLargeText(5000));
    SelectRequest packets = Query("SELECT id, name FROM p ORDER BY id", 1000);
    packets.max_rows_text = 5000;
    // With 1000 rows per packet, whatever the outcome is, packets or an error, it must match
    // SQLite's.
    const std::string from_pg = AllPackets(*pg_db_, packets, true);
    EXPECT_EQ(from_pg, AllPackets(sqlite_db_, packets, true));
}

TEST_F(PgSelectTest, AFailedQueryLeavesTheSessionsOtherResultsOpen) {
    CursorTable cursors;
    // Ten rows per packet leave a positive code, the open cursor, for RunNextPacket to continue.
    SelectReply first = RunSelect(*pg_db_, cursors, 1, Query("SELECT id FROM p ORDER BY id", 10));
    ASSERT_FALSE(first.failed) << first.error_text;
    ASSERT_GT(first.rows.packet_code, 0);
    // This select fails on the same connection and cursor table while the first result is still
    // open.
    EXPECT_TRUE(RunSelect(*pg_db_, cursors, 2, Query("SELECT * FROM nope")).failed);
    // The first result still gives its next 10 rows after the other query failed.
    SelectReply next = RunNextPacket(cursors, first.rows.packet_code, 10, 0);
    ASSERT_FALSE(next.failed) << next.error_text;
    EXPECT_EQ(next.rows.row_count, 10);
}

TEST_F(PgSelectTest, ThePoolLendsNoMoreThanItsSize) {
    // A pool of one, with 0 for the statement limit and 300 ms as the fourth argument. The refused
    // Connect below must come back within 5 s.
    auto pool =
        PgPool::Create(uri_, 1, std::chrono::milliseconds(0), std::chrono::milliseconds(300));
    auto held = pool->Connect();
    const auto asked = std::chrono::steady_clock::now();
    try {
        pool->Connect();
        ADD_FAILURE() << "a second session got a connection from a pool of one";
    } catch (const ESqlError& e) {
        EXPECT_EQ(e.Message(),
                  "All 1 database connections of the server are in use (--db-pool); try again "
                  "later");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
    // Releasing the held session returns its connection, so the next Connect succeeds and Lent
    // counts only that one.
    held.reset();
    auto next = pool->Connect();
    CursorTable cursors;
    EXPECT_FALSE(RunSelect(*next, cursors, 1, Query("SELECT 1 AS one")).failed);
    EXPECT_EQ(pool->Lent(), 1);
}

TEST_F(PgSelectTest, TheStatementTimeLimitStopsAQueryWithSqlitesText) {
    // A 300 ms statement limit stops pg_sleep(5), and the error text carries the limit's value.
    auto pool = PgPool::Create(uri_, 1, std::chrono::milliseconds(300));
    auto session = pool->Connect();
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(AllPackets(*session, Query("SELECT pg_sleep(5) AS slept"), true),
              "failed: The statement ran longer than 300 ms and was stopped by the server");
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(4));
    // The same session still runs a query after the one that was stopped.
    EXPECT_FALSE(AllPackets(*session, Query("SELECT 1 AS one"), true).starts_with("failed"));
}

// Last (tests run in the order they are written): it stops and starts the database.
TEST_F(PgSelectTest, RestartOfTheDatabaseMidSession) {
    CursorTable cursors;
    // Reading ahead is off, and a million rows in packets of 5000 leave the result open when the
    // database stops.
    cursors.SetPacketsAhead(false);
    SelectReply first =
        RunSelect(*pg_db_, cursors, 1, Query("SELECT x FROM generate_series(1, 1000000) x", 5000));
    ASSERT_FALSE(first.failed) << first.error_text;
    ASSERT_NO_THROW(pg_->Stop());

    // Rows the server had before the database went are still sent; then the open result fails
    // with a text that says what to do. So does a new query while the database is down, within
    // the connect time-out, not a hang.
    SelectReply next;
    // Up to 10 packets may still come from rows fetched before the stop, each with code -1. The
    // loop stops at the first failure.
    for (int packet = 0; packet < 10 && !next.failed; ++packet) {
        next = RunNextPacket(cursors, first.rows.packet_code, 5000, 0);
        ASSERT_TRUE(next.failed || next.rows.packet_code == -1) << "the result ended";
    }
    ASSERT_TRUE(next.failed);
    EXPECT_EQ(next.error_text.rfind("The connection to the database was lost (", 0), 0u)
        << next.error_text;
    EXPECT_NE(next.error_text.find("); run the query again"), std::string::npos);
    const auto asked = std::chrono::steady_clock::now();
    // The same connection object is asked for a new query while the database is down. It must fail
    // within the connect time-out plus 2 s.
    SelectReply down = RunSelect(*pg_db_, cursors, 2, Query("SELECT 1 AS one"));
    ASSERT_TRUE(down.failed);
    EXPECT_EQ(down.error_text.rfind("Cannot connect to the database: ", 0), 0u) << down.error_text;
    EXPECT_LT(std::chrono::steady_clock::now() - asked,
              std::chrono::seconds(PgConnection::kConnectTimeoutSeconds + 2));

    // Once the database is back, the same connection object serves a new select that matches
    // SQLite, with no new pool made.
    ASSERT_NO_THROW(pg_->Start());
    const SelectRequest again = Query("SELECT id, name FROM p ORDER BY id", 2500);
    EXPECT_EQ(AllPackets(*pg_db_, again, true), AllPackets(sqlite_db_, again, true));
}

}  // namespace
}  // namespace server
