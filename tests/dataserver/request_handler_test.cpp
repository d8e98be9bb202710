// The server's answers, message by message, against a real SQLite file: selects, parameters,
// SQL errors, packets, server information, ping, login, and requests it does not serve.
#include "dataserver/request_handler.h"

#include <gtest/gtest.h>

#include "dataclient/param_list.h"
#include "dataclient/zlib_codec.h"
#include "dataserver/server_options.h"
#include "protocol_helpers.h"

namespace server {
namespace {

using testing::AsReceived;
using testing::Request;
using testing::RowsOf;

// Each test gets a new temporary directory holding the test database, two configured users and a
// handler that shares the settings object; a test can change settings_ afterwards and the handler
// sees the change.
class RequestHandlerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // If the temporary directory cannot be made, the test stops here instead of running
        // against no database.
        ASSERT_TRUE(dir_.isValid());
        auto s = std::make_shared<HandlerSettings>();
        s->database_path = testing::MakeTestDatabase(dir_);
        s->users = {{"QORVA", "GATEPASS"}, {"second", "pw2"}};
        s->version_text = kServerVersionText;
        settings_ = s;
        handler_ = std::make_unique<RequestHandler>(settings_);
    }

    // Runs one request and turns each reply into the form a client would read; the handler's note
    // is kept in last_note_, and each call replaces it.
    std::vector<TRdaStringLine> Handle(TRdaStringLine request) {
        HandlerResult result = handler_->Handle(request);
        std::vector<TRdaStringLine> replies;
        for (auto& r : result.replies) replies.push_back(AsReceived(std::move(r).TakeLine()));
        last_note_ = result.note;
        return replies;
    }

    // The request carries the SQL, the rows per packet (-1 by default), a 0 and a tail; the
    // default tail is a bare 0x05, and a test can put a database name before it and serialised
    // parameters after it.
    std::vector<TRdaStringLine> Select(int object_id, const std::string& sql, int rows = -1,
                                       const std::string& tail = "\x05") {
        return Handle(Request(rda::token::kSelect, object_id, {sql, rows, 0, tail}));
    }

    // Reads a rows reply: (packet code, rows, compressed flag).
    struct Rows {
        int code;
        std::vector<std::vector<std::string>> rows;
        int compressed;
        std::string text;
    };
    // The reply's fields must be read in order: packet code, then text, then flag. When the flag
    // is nonzero, the rows are parsed from the inflated text, while text keeps the bytes as sent.
    static Rows ReadRows(TRdaStringLine& reply) {
        EXPECT_EQ(reply.Token(), rda::token::kRows);
        Rows r;
        r.code = reply.ReadInteger();
        r.text = reply.ReadText();
        r.compressed = reply.ReadInteger();
        r.rows = RowsOf(r.compressed ? rda::ZLibDecompress(r.text) : r.text);
        return r;
    }

    QTemporaryDir dir_;
    std::shared_ptr<HandlerSettings> settings_;
    std::unique_ptr<RequestHandler> handler_;
    std::string last_note_;
};

TEST_F(RequestHandlerTest, SelectIsAnsweredWithDefinitionsThenRowsForTheSameObject) {
    // The trailing CR LF on the SQL is accepted.
    auto replies = Select(7, "SELECT ID, NAME FROM ITEMS WHERE ID <= 2\r\n");
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].Token(), rda::token::kFieldDefs);
    EXPECT_EQ(replies[0].ObjectId(), 7);
    // Each field record holds a name, a type code and a size, each ended by 0x02, with 0x04 ending
    // the record: ID is type 3 with size 0 and NAME is type 1 with size 20.
    EXPECT_EQ(replies[0].ReadText(), std::string("ID\x02"
                                                 "3\x02"
                                                 "0\x02\x04"
                                                 "NAME\x02"
                                                 "1\x02"
                                                 "20\x02\x04"));
    EXPECT_EQ(replies[1].ObjectId(), 7);
    Rows rows = ReadRows(replies[1]);
    EXPECT_EQ(rows.code, 0);
    EXPECT_EQ(rows.compressed, 0);
    EXPECT_EQ(rows.rows, (std::vector<std::vector<std::string>>{{"1", "N1"}, {"2", "N2"}}));
}

TEST_F(RequestHandlerTest, ParamsAreBoundByNameWhateverTheirOrder) {
    TRdaParamList params;
    params.CreateParam(ftInteger, "Hi", ptInput).AsInteger(4);
    params.CreateParam(ftString, "unused", ptInput).AsString("x");
    params.CreateParam(ftInteger, "LO", ptInput).AsInteger(3);
    // The database name in front of #5 names nothing on this server.
    auto replies = Select(1, "SELECT ID FROM ITEMS WHERE ID BETWEEN :lo AND :HI ORDER BY ID", -1,
                          "ANYDB\x05" + params.SaveToString(true));
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(ReadRows(replies[1]).rows, (std::vector<std::vector<std::string>>{{"3"}, {"4"}}));
}

TEST_F(RequestHandlerTest, FailuresOfASelectBecomeTheSqlErrorReply) {
    TRdaParamList only_lo;
    only_lo.CreateParam(ftInteger, "LO", ptInput).AsInteger(1);
    struct Case {
        std::string sql;
        std::string tail;
        std::string expected;  // the reply text, or a part of it when partial
        bool partial;
    };
    // The cases are SQLite's own messages for an unknown table and a syntax error, a statement
    // that is not a query, the user table, a missing HI parameter, and parameter bytes that cannot
    // be parsed after 0x05.
    const std::vector<Case> cases = {
        {"SELECT * FROM NOPE", "\x05", "no such table: NOPE", false},
        {"SELEKT 1", "\x05", "near \"SELEKT\": syntax error", false},
        {"DELETE FROM ITEMS", "\x05", "Only queries", true},
        {"SELECT * FROM RDA_USERS", "\x05", "prohibited", true},
        {"SELECT ID FROM ITEMS WHERE ID > :LO AND ID < :HI", "\x05" + only_lo.SaveToString(true),
         "HI", true},
        {"SELECT 1", std::string("\x05\xff\xff\xff\xff", 5), "parameters could not be read", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        auto replies = Select(3, c.sql, -1, c.tail);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].Token(), rda::token::kSqlError);
        EXPECT_EQ(replies[0].ObjectId(), 3);
        const std::string text = replies[0].ReadText();
        if (c.partial) {
            EXPECT_NE(text.find(c.expected), std::string::npos) << text;
        } else {
            EXPECT_EQ(text, c.expected);
        }
        // Each failure also leaves a note for the server's log.
        EXPECT_FALSE(last_note_.empty());
    }
}

TEST_F(RequestHandlerTest, PacketsComeAsCursorIdThenMinusOneThenMinusTwo) {
    // With 10 rows per packet, the first packet's code is the new cursor id (positive), and the 25
    // rows returned by this query split into packets of 10, 10 and 5.
    auto first = Select(2, "SELECT ID FROM ITEMS ORDER BY ID", 10);
    ASSERT_EQ(first.size(), 2u);
    Rows r1 = ReadRows(first[1]);
    ASSERT_GT(r1.code, 0);
    EXPECT_EQ(r1.rows.size(), 10u);
    EXPECT_EQ(r1.rows.front()[0], "1");

    // Asks for the next packet with the cursor id from the first reply, 10 rows and 4; it returns
    // an empty line when there is no reply, so later reads fail instead of indexing an empty
    // vector.
    auto next = [&] {
        auto replies = Handle(Request(rda::token::kNextPacket, 2, {r1.code, 10, 4}));
        EXPECT_EQ(replies.size(), 1u);
        return replies.empty() ? TRdaStringLine() : replies[0];
    };
    auto second = next();
    EXPECT_EQ(second.ObjectId(), 2);
    Rows r2 = ReadRows(second);
    // The middle packet carries code -1 and the last carries -2, regardless of the cursor id.
    EXPECT_EQ(r2.code, -1);
    EXPECT_EQ(r2.rows.size(), 10u);
    EXPECT_EQ(r2.rows.front()[0], "11");
    auto third = next();
    Rows r3 = ReadRows(third);
    EXPECT_EQ(r3.code, -2);
    EXPECT_EQ(r3.rows.size(), 5u);
    EXPECT_EQ(r3.rows.back()[0], "25");
    // The last packet closed the cursor: asking again is an error, not a hang.
    auto after = next();
    EXPECT_EQ(after.Token(), rda::token::kSqlError);
}

TEST_F(RequestHandlerTest, ReleasingTheDataSetsCursorEndsItsPackets) {
    auto first = Select(5, "SELECT ID FROM ITEMS", 10);
    Rows r1 = ReadRows(first[1]);
    ASSERT_GT(r1.code, 0);
    // The handler's cursor registry shows the one cursor the packeted select left open.
    EXPECT_EQ(handler_->Cursors().Size(), 1u);
    // The release names the dataset (object id and first integer), not the cursor.
    EXPECT_TRUE(Handle(Request(rda::token::kReleaseCursor, 5, {5, 0})).empty());
    EXPECT_EQ(handler_->Cursors().Size(), 0u);
    // With the cursor gone, the old cursor id is answered with an SQL error reply.
    auto replies = Handle(Request(rda::token::kNextPacket, 5, {r1.code, 10, 4}));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].Token(), rda::token::kSqlError);
}

TEST_F(RequestHandlerTest, CompressedRowsCarryTheFlagAndInflateToTheSameText) {
    const std::string sql = "SELECT ID, NAME FROM ITEMS";
    // The plain text is taken before compression is switched on, so the two replies differ only in
    // their encoding.
    std::string plain = ReadRows(Select(1, sql)[1]).text;
    // The handler shares this settings object, so the change applies from the next select on.
    settings_->compress_rows = true;
    auto replies = Select(1, sql);
    Rows rows = ReadRows(replies[1]);
    EXPECT_EQ(rows.compressed, 1);
    EXPECT_EQ(rda::ZLibDecompress(rows.text), plain);
    EXPECT_EQ(rows.rows.size(), static_cast<size_t>(testing::kItemRows));
}

TEST_F(RequestHandlerTest, ServerInformationSixAnswersTheVersion) {
    // Server information code 6 is answered with the same code and a parameter list whose first
    // value is the version text.
    auto replies = Handle(Request(rda::token::kServerInfo, 0, {6, ""}));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].Token(), rda::token::kServerInfo);
    EXPECT_EQ(replies[0].ReadInteger(), 6);
    TRdaParamList list = TRdaParamList::CreateFromString(replies[0].ReadText());
    ASSERT_GE(list.Count(), 1);
    EXPECT_EQ(list[0].AsString(), "6.251");
    // Other codes are not served; the client does not wait for them.
    EXPECT_TRUE(Handle(Request(rda::token::kServerInfo, 0, {13, ""})).empty());
    // The note names the code that went unanswered.
    EXPECT_NE(last_note_.find("13"), std::string::npos);
}

TEST_F(RequestHandlerTest, PingIsAnsweredAndKeepAliveIsNot) {
    auto replies = Handle(Request(rda::token::kCodedMessage, 0, {rda::coded::kPing, "ping"}));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].Token(), rda::token::kCodedMessage);
    // A ping is answered with the integer -99999999 and its text echoed; a coded message with code
    // -1 gets no reply.
    EXPECT_EQ(replies[0].ReadInteger(), -99999999);
    EXPECT_EQ(replies[0].ReadText(), "ping");
    EXPECT_TRUE(Handle(Request(rda::token::kCodedMessage, 0, {-1, ""})).empty());
}

TEST_F(RequestHandlerTest, LoginIsAcceptedOnlyForAConfiguredUserAndPassword) {
    struct Case {
        std::string user, password;
        int expected;
    };
    const std::vector<Case> cases = {
        {"QORVA", "GATEPASS", 1}, {"qorva", "GATEPASS", 1}, {"second", "pw2", 1},
        {"QORVA", "gatepass", 0}, {"QORVA", "", 0},         {"nobody", "GATEPASS", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user + "/" + c.password);
        auto replies = Handle(
            Request(rda::token::kLogin, 0, {1, c.user, c.password, "VynTolmInstall", "6.251\x02"}));
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].Token(), rda::token::kLogin);
        EXPECT_EQ(replies[0].ReadInteger(), c.expected);
        // The reply list that a client with a login-params handler reads.
        EXPECT_EQ(TRdaParamList::CreateFromString(replies[0].ReadText()).Count(), 0);
    }
}

TEST_F(RequestHandlerTest, RequestsThatAreNotServedOrCannotBeReadGetAServerException) {
    struct Case {
        TRdaStringLine request;
        int code;
        std::string text_part;
    };
    std::vector<Case> cases;
    // Each case gives the exception code expected: 23 for the unknown request token 23, 48 for
    // server information whose code is not an integer, and 28 for an unknown coded param list
    // code.
    cases.push_back({Request(23, 4, {"meta"}), 23, "Request 23 is not supported"});
    cases.push_back({Request(rda::token::kServerInfo, 0, {"six", ""}), 48, "'six'"});
    cases.push_back({Request(rda::token::kCodedParamList, 0, {100, "", 1}), 28, "code 100"});
    for (Case& c : cases) {
        SCOPED_TRACE(c.text_part);
        auto replies = Handle(std::move(c.request));
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].Token(), rda::token::kServerException);
        // The exception reply carries its text before its integer, so the list is read before the
        // code.
        TRdaParamList list = TRdaParamList::CreateFromString(replies[0].ReadText());
        EXPECT_EQ(replies[0].ReadInteger(), c.code);
        ASSERT_EQ(list.Count(), 1);
        EXPECT_NE(list[0].AsString().find(c.text_part), std::string::npos) << list[0].AsString();
    }
    // A coded param list sent without waiting gets no reply.
    EXPECT_TRUE(Handle(Request(rda::token::kCodedParamList, 0, {100, "", 0})).empty());
}

}  // namespace
}  // namespace server
