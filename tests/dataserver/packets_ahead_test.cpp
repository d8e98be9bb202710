// Packets read ahead on the server: whatever sizes the requests ask for, and wherever a result
// fails, every answer is the one a read at request time gives, byte for byte; the packets read
// ahead stay few, and go when their result or connection goes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "dataclient/byte_order.h"
#include "dataserver/connection_session.h"
#include "dataserver/cursor_table.h"
#include "dataserver/prepared_rows.h"
#include "dataserver/result_texts.h"
#include "dataserver/select_runner.h"
#include "protocol_helpers.h"

namespace server {
namespace {

using namespace std::chrono_literals;
using testing::RequestFrame;
using testing::SelectFrame;
using testing::TempDatabase;

constexpr int kRows = 300;
constexpr int kFailingRow = 137;

// R: every kind of value, blobs and doubles whose bytes include row ends. BADDATE: a value that
// cannot be written in row kFailingRow.
std::string Script() {
    return "CREATE TABLE R (I INTEGER, T VARCHAR(20), X DOUBLE, B BLOB, D DATE);"
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
           std::to_string(kRows) +
           ") INSERT INTO R SELECT i, 't' || i, i * 1.0000000000000004 + 4.0, "
           "CAST(char(4, 2, 6, 5, i % 100 + 1) AS BLOB), date('2020-01-01', '+' || i || ' days')"
           " FROM n;"
           "CREATE TABLE BADDATE (I INTEGER, D DATE);"
           "INSERT INTO BADDATE SELECT I, D FROM R;"
           "UPDATE BADDATE SET D = '12/12/2026' WHERE I = " +
           std::to_string(kFailingRow) + ";";
}

const char* const kWholeQuery = "SELECT I, T, X, B, D FROM R ORDER BY I";
// The step that reaches row kFailingRow fails (the smallest integer has no absolute value).
// Without ORDER BY: a sort would meet the failure in the first step.
const std::string kStepFailureQuery =
    "SELECT I, CASE WHEN abs(-9223372036854775807 - (I = " + std::to_string(kFailingRow) +
    ")) > 0 THEN I END AS V FROM R";
const char* const kValueFailureQuery = "SELECT I, D FROM BADDATE ORDER BY I";

// Row 150 alone is larger than a reply of kByteLimit may carry; the others are about 45 bytes.
const char* const kLargeRowQuery =
    "SELECT I, CASE WHEN I = 150 THEN zeroblob(2000) ELSE B END AS B FROM R ORDER BY I";
constexpr std::size_t kByteLimit = 600;

SelectRequest Query(const std::string& sql, int rows,
                    std::size_t max_bytes = ResultCursor::kUnlimitedText) {
    SelectRequest request;
    request.sql = sql;
    request.rows_to_return = rows;
    request.max_rows_text = max_bytes;
    return request;
}

// One answer as the client would see it.
struct Answer {
    bool failed = false;
    std::string error;
    int code = 0;
    int rows = 0;
    std::string text;
    bool operator==(const Answer&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Answer& a) {
    return out << (a.failed ? "error " + a.error
                            : "code " + std::to_string(a.code) + ", " + std::to_string(a.rows) +
                                  " rows, " + std::to_string(a.text.size()) + " bytes");
}

Answer From(const SelectReply& reply) {
    return {reply.failed, reply.error_text, reply.rows.packet_code, reply.rows.row_count,
            reply.rows.rows_text.ToString()};
}

// Runs a select and then packet requests of the given sizes (the last one repeated) until the
// result ends or fails; returns every answer.
std::vector<Answer> Conversation(const std::shared_ptr<SqliteDb>& db, CursorTable& cursors,
                                 const std::string& sql, int first, const std::vector<int>& next,
                                 std::size_t max_bytes = ResultCursor::kUnlimitedText) {
    std::vector<Answer> answers{From(RunSelect(db, cursors, 1, Query(sql, first, max_bytes)))};
    const int cursor = answers.back().code;
    if (answers.back().failed || cursor <= 0) return answers;
    for (std::size_t i = 0; answers.size() < 1000; ++i) {
        const int rows = next[std::min(i, next.size() - 1)];
        answers.push_back(From(RunNextPacket(cursors, cursor, rows, soPackets, max_bytes)));
        if (answers.back().failed || answers.back().code == -2) break;
    }
    // Nothing is left open, and nothing read ahead stays behind.
    EXPECT_FALSE(cursors.Contains(cursor));
    EXPECT_EQ(cursors.PreparedPackets(), 0);
    return answers;
}

TEST(RowsTextEnd, FindsRowEndsPastRunsThatHoldRowEndBytes) {
    RowsTextWriter writer;
    std::vector<std::size_t> ends{0};
    for (int i = 0; i < 40; ++i) {
        writer.Integer(i);
        writer.Double(i * 1.0000000000000004 + 4.0);
        writer.Bytes(std::string("\x04\x02\x06\x04", 4) + std::string(static_cast<size_t>(i), 4));
        writer.Currency(0x0404040404040404);
        if (i % 3 == 0) writer.Null();
        writer.Bytes({});
        writer.EndRow();
        ends.push_back(writer.Size());
    }
    const std::string text = writer.Result().ToString();
    for (int rows = 0; rows <= 40; ++rows) {
        EXPECT_EQ(RowsTextEnd(text, rows), ends[static_cast<std::size_t>(rows)]) << rows;
    }
    EXPECT_EQ(RowsTextEnd(text, 41), text.size());
    // A run cut short by the end of the text ends the walk there.
    EXPECT_EQ(RowsTextEnd(text.substr(0, ends[1] + 3), 2), ends[1] + 3);
}

class PacketsAheadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        db_ = file_.ReadOnly();
        plain_.SetPacketsAhead(false);
        ASSERT_TRUE(ahead_.PacketsAhead());
    }

    TempDatabase file_{Script()};
    std::shared_ptr<SqliteDb> db_;
    CursorTable ahead_;
    CursorTable plain_;
};

TEST_F(PacketsAheadTest, EveryAnswerEqualsTheAnswerReadOnRequest) {
    struct Case {
        const char* what;
        int first;
        std::vector<int> next;
    };
    const std::vector<Case> cases = {
        {"the same size throughout", 10, {10}},
        {"one row at a time", 1, {1}},
        {"smaller, larger, then all", 10, {3, 4, 25, 1, 0}},
        {"splits and growths in turn", 7, {2, 20, 7, 1, 30}},
        {"one packet, then the rest", 150, {0}},
        {"a packet that ends on the last row", 100, {200}},
        {"a first packet that is the whole result", kRows, {10}},
        {"the last row alone", kRows - 1, {1}},
        {"packets either side of the failing row", 100, {36, 1}},
        {"ending one short of the failing row", 100, {35, 1, 1}},
        {"a first packet that ends on the failing row", kFailingRow - 1, {1}},
        {"a first packet past the failing row", kFailingRow + 5, {1}},
    };
    const std::vector<std::string> queries = {kWholeQuery, kStepFailureQuery, kValueFailureQuery};
    int read_ahead = 0;
    for (const std::string& sql : queries) {
        for (const Case& c : cases) {
            SCOPED_TRACE(sql + " / " + c.what);
            const std::vector<Answer> expected = Conversation(db_, plain_, sql, c.first, c.next);
            const std::vector<Answer> got = Conversation(db_, ahead_, sql, c.first, c.next);
            EXPECT_EQ(got, expected);
            read_ahead += expected.size() >= 2 ? 1 : 0;
        }
    }
    EXPECT_EQ(read_ahead, 26);  // conversations that went past their first packet
}

TEST_F(PacketsAheadTest, AByteLimitSplitsPacketsReadAheadAsItSplitsPacketsReadOnRequest) {
    struct Case {
        std::string sql;
        int first;
        std::vector<int> next;
    };
    // About 13 rows fit in a reply: packets of 10 fit, packets of 20 and 0 are cut by the limit.
    const std::vector<Case> cases = {
        {kWholeQuery, 10, {10}},       {kWholeQuery, 10, {20}},       {kWholeQuery, 5, {0}},
        {kWholeQuery, 10, {20, 3}},    {kLargeRowQuery, 10, {10}},    {kLargeRowQuery, 12, {20, 1}},
        {kStepFailureQuery, 10, {20}}, {kValueFailureQuery, 10, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql + " / " + std::to_string(c.first) + ", then " +
                     std::to_string(c.next.front()));
        const auto expected = Conversation(db_, plain_, c.sql, c.first, c.next, kByteLimit);
        const auto got = Conversation(db_, ahead_, c.sql, c.first, c.next, kByteLimit);
        EXPECT_EQ(got, expected);
        ASSERT_GE(expected.size(), 2u);
        for (const Answer& a : expected) EXPECT_LE(a.text.size(), kByteLimit);
    }
    // The large row fails the packet that starts with it; the packet before stops short of it.
    const auto large = Conversation(db_, ahead_, kLargeRowQuery, 12, {20, 1}, kByteLimit);
    ASSERT_FALSE(large.empty());
    EXPECT_EQ(large.back().error,
              "A row of the result is larger than the 600 bytes one reply may carry");
}

TEST_F(PacketsAheadTest, FailuresComeWithThePacketThatReachesThem) {
    // Read on request: the step that finds row 137 belongs to the packet whose last row is 136;
    // a value of row 137 fails only the packet that reaches row 137.
    auto step = Conversation(db_, ahead_, kStepFailureQuery, 100, {36});
    ASSERT_EQ(step.size(), 2u);
    EXPECT_EQ(step[1].error, "integer overflow");
    auto value = Conversation(db_, ahead_, kValueFailureQuery, 100, {36, 1});
    ASSERT_EQ(value.size(), 3u);
    EXPECT_EQ(value[1].code, -1);
    EXPECT_EQ(value[1].rows, 36);
    EXPECT_EQ(value[2].error,
              "The column D holds '12/12/2026', which is not a date or time in ISO form");
}

TEST_F(PacketsAheadTest, APacketIsReadAheadOnlyForResultsWithMoreRows) {
    SelectReply first = RunSelect(db_, ahead_, 1, Query(kWholeQuery, 100));
    ASSERT_GT(first.rows.packet_code, 0);
    EXPECT_EQ(ahead_.PreparedPackets(), 1);
    // The last packet leaves nothing to read ahead.
    SelectReply next = RunNextPacket(ahead_, first.rows.packet_code, 100, soPackets);
    EXPECT_EQ(next.rows.packet_code, -1);
    EXPECT_EQ(ahead_.PreparedPackets(), 1);
    SelectReply last = RunNextPacket(ahead_, first.rows.packet_code, 100, soPackets);
    EXPECT_EQ(last.rows.packet_code, -2);
    EXPECT_EQ(ahead_.PreparedPackets(), 0);
    EXPECT_EQ(RunSelect(db_, ahead_, 1, Query(kWholeQuery, kRows)).rows.packet_code, 0);
    EXPECT_EQ(ahead_.PreparedPackets(), 0);
    EXPECT_EQ(RunSelect(db_, plain_, 1, Query(kWholeQuery, 100)).rows.packet_code, 1);
    EXPECT_EQ(plain_.PreparedPackets(), 0);
}

TEST_F(PacketsAheadTest, FewResultsAtATimeHaveAPacketReadAhead) {
    std::vector<int> cursors;
    for (int dataset = 1; dataset <= CursorTable::kMaxPreparedPackets + 3; ++dataset) {
        SelectReply reply = RunSelect(db_, ahead_, dataset, Query(kWholeQuery, 10));
        ASSERT_GT(reply.rows.packet_code, 0);
        cursors.push_back(reply.rows.packet_code);
        EXPECT_LE(ahead_.PreparedPackets(), CursorTable::kMaxPreparedPackets);
    }
    EXPECT_EQ(ahead_.PreparedPackets(), CursorTable::kMaxPreparedPackets);
    // Results without a packet read ahead are read on request, as before, and get one now.
    SelectReply late = RunNextPacket(ahead_, cursors.back(), 10, soPackets);
    EXPECT_EQ(late.rows.row_count, 10);
    EXPECT_EQ(ahead_.PreparedPackets(), CursorTable::kMaxPreparedPackets);
    ahead_.ReleaseForDataSet(1);
    EXPECT_EQ(ahead_.PreparedPackets(), CursorTable::kMaxPreparedPackets - 1);
    ahead_.Clear();
    EXPECT_EQ(ahead_.PreparedPackets(), 0);
}

// ---- a connection's bytes ----

struct TransformCase {
    const char* name;
    TRdaEncryption encryption;
    bool zlib;
    bool compress_rows;
};

class SessionBytesTest : public ::testing::TestWithParam<TransformCase> {
  protected:
    void SetUp() override {
        const TransformCase& c = GetParam();
        client_.SetEncryption(c.encryption);
        client_.SetEncryptKeyIn("k3y!");
        if (c.zlib) client_.SetCompression(acRdaZLib);
    }

    ConnectionSession NewSession(bool packets_ahead) {
        const TransformCase& c = GetParam();
        auto settings = std::make_shared<HandlerSettings>();
        settings->database_path = file_.Path();
        settings->compress_rows = c.compress_rows;
        settings->packets_ahead = packets_ahead;
        ServerOptions options;
        options.encryption = c.encryption;
        options.zlib = c.zlib;
        options.des_key = "k3y!";
        return ConnectionSession(settings, options.MakeTransforms(), SessionSettings{}, nullptr);
    }

    std::string Next(int object_id, int cursor, int rows) {
        return RequestFrame(33, object_id, {cursor, rows, soPackets}, client_);
    }

    TempDatabase file_{Script()};
    TRdaTransforms client_;
};

TEST_P(SessionBytesTest, EveryReplyIsTheReplyWithoutReadingAhead) {
    // Cursor ids are handed out 1, 2, 3... per connection, so both sessions name them alike.
    const std::vector<std::string> requests = {
        SelectFrame(1, kWholeQuery, client_, 7),
        Next(1, 1, 7),
        Next(1, 1, 3),
        Next(1, 1, 20),
        Next(1, 1, 7),
        SelectFrame(2, kStepFailureQuery, client_, 100),
        Next(2, 2, 36),
        SelectFrame(3, kValueFailureQuery, client_, 100),
        Next(3, 3, 36),
        Next(3, 3, 5),
        Next(1, 1, 0),
        Next(1, 1, 7),
        SelectFrame(4, kWholeQuery, client_, 10),
        RequestFrame(34, 4, {4, 0}, client_),
        Next(4, 4, 10),
    };
    ConnectionSession plain = NewSession(false);
    ConnectionSession ahead = NewSession(true);
    std::vector<int> tokens;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const SessionOutput expected = plain.Receive(requests[i]);
        const SessionOutput got = ahead.Receive(requests[i]);
        ASSERT_EQ(expected.close_reason, "");
        EXPECT_EQ(got.bytes.View(), expected.bytes.View()) << "request " << i;
        if (!expected.bytes.empty()) {
            tokens.push_back(static_cast<unsigned char>(
                rda::DecodeMessage(std::string(expected.bytes.View().substr(4)), client_)
                    ->Token()));
        }
        if (i == 0) {
            EXPECT_EQ(ahead.Handler().Cursors().PreparedPackets(), 1);
        }
    }
    // Definitions and rows, rows, ...: the conversation above, error replies (6) included.
    EXPECT_EQ(tokens, (std::vector<int>{1, 5, 5, 5, 5, 1, 6, 1, 5, 6, 5, 6, 1, 6}));
}

INSTANTIATE_TEST_SUITE_P(
    Transforms, SessionBytesTest,
    ::testing::Values(TransformCase{"Plain", etNoEncryption, false, false},
                      TransformCase{"Cipher", etRdaEncrypt, false, false},
                      TransformCase{"CipherAndZlib", etRdaEncrypt, true, false},
                      TransformCase{"Des", etDESEncrypt, false, false},
                      TransformCase{"CompressedRows", etRdaEncrypt, false, true}),
    [](const ::testing::TestParamInfo<TransformCase>& case_info) {
        return std::string(case_info.param.name);
    });

// A result whose third row takes endlessly long to find. After a first packet of one row (whose
// look at the next row finds row 2), the packet read ahead is inside one step of the engine.
const char* const kEndlessThirdRow =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 3) "
    "SELECT x, CASE WHEN x < 3 THEN 0 ELSE (WITH RECURSIVE d(y) AS (SELECT 1 UNION ALL "
    "SELECT y + 1 FROM d) SELECT count(*) FROM d) END AS N FROM c";

TEST_F(PacketsAheadTest, ReleasingAResultStopsAStepReadingAhead) {
    db_->SetStatementTimeLimit(0ms);
    SelectReply first = RunSelect(db_, ahead_, 1, Query(kEndlessThirdRow, 1));
    ASSERT_FALSE(first.failed) << first.error_text;
    ASSERT_GT(first.rows.packet_code, 0);
    std::this_thread::sleep_for(50ms);  // well inside the endless step by now
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(ahead_.Release(first.rows.packet_code));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_EQ(ahead_.PreparedPackets(), 0);
    // The connection goes on serving.
    EXPECT_EQ(RunSelect(db_, ahead_, 1, Query(kWholeQuery, 10)).rows.row_count, 10);
}

TEST(SessionReadAhead, AConnectionThatEndsDropsItsPacketReadAhead) {
    TempDatabase file;
    auto settings = std::make_shared<HandlerSettings>();
    settings->database_path = file.Path();
    settings->query_time_limit = 0ms;
    TRdaTransforms client;
    auto session =
        std::make_unique<ConnectionSession>(settings, TRdaTransforms(), SessionSettings{}, nullptr);
    SessionOutput out = session->Receive(SelectFrame(1, kEndlessThirdRow, client, 1));
    ASSERT_FALSE(out.bytes.empty());
    EXPECT_EQ(session->Handler().Cursors().PreparedPackets(), 1);
    std::this_thread::sleep_for(50ms);
    const auto started = std::chrono::steady_clock::now();
    session.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

}  // namespace
}  // namespace server
