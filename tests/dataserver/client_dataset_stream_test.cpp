// A large result from the reference server reaches the query dataset while it arrives: the same
// rows as when the reply is read whole, and a reply taken back leaves the dataset as before.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "dataclient/client_socket.h"
#include "dataserver/rda_server.h"
#include "datasets/client_dataset.h"
#include "platform/user_messages.h"
#include "serverbase/server_log.h"
#include "support/qt_app.h"

namespace {

// 30,000 rows of an integer, a 40-character text, a double and a date: about 2 MB of rows text.
const char* const kManyRows =
    "with recursive n(x) as (select 1 union all select x + 1 from n where x < 30000) "
    "select x as ID, printf('%040d', x) as NAME, x * 0.5 as AMOUNT, "
    "date('2020-01-01', '+' || (x % 1000) || ' days') as D from n";

// Every row as text, with its record id.
std::vector<std::string> Rows(TRdaClientDataSet& ds) {
    std::vector<std::string> out;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        std::string row = std::to_string(ds.RowList()->RecordId(ds.RecNo() - 1)) + ":";
        for (const char* name : {"ID", "NAME", "AMOUNT", "D"}) {
            row += ds.FieldByName(name).AsString() + "|";
        }
        out.push_back(std::move(row));
    }
    return out;
}

class ClientDataSetStreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::EnsureCoreApplication();
        ASSERT_TRUE(folder.isValid());
        server::ServerOptions options;
        options.database_path = folder.filePath("demo.sqlite").toStdString();
        server.Start(0, options);
    }
    void TearDown() override { server.Stop(); }

    // Opens the query through a socket of its own and returns its rows.
    std::vector<std::string> OpenRows(std::size_t threshold, int& streamed) {
        TRdaClientSocket socket;
        socket.SetEncryption(etRdaEncrypt);
        socket.OnDisconnect = [](TRdaCustomClientSocket*) {};
        socket.RowsStreamThreshold = threshold;
        socket.SetPort(server.Port());
        socket.ConnectAndWait();
        EXPECT_TRUE(socket.Active());
        TRdaClientDataSet ds{"DataSet"};
        ds.SetRdaClientSocket(&socket);
        ds.SetReadOnly(true);
        ds.SQL().Add(kManyRows);
        ds.Open();
        std::vector<std::string> rows = Rows(ds);
        streamed = socket.StreamedRowsReplies();
        ds.Close();
        socket.DisconnectAndWait();
        return rows;
    }

    QTemporaryDir folder;
    server::RdaServer server{server::ServerLog::Silent()};
    platform::ScriptedUserMessages messages;
    platform::ScopedUserMessages scoped{messages};
};

TEST_F(ClientDataSetStreamTest, RowsTakenInPiecesEqualTheRowsReadWhole) {
    int streamed = -1;
    const std::vector<std::string> whole = OpenRows(SIZE_MAX, streamed);
    EXPECT_EQ(streamed, 0);
    const std::vector<std::string> pieces = OpenRows(4096, streamed);
    EXPECT_EQ(streamed, 1);
    ASSERT_EQ(whole.size(), 30000u);
    EXPECT_EQ(whole.front(), "1:1|0000000000000000000000000000000000000001|0.5|2020-01-02|");
    EXPECT_EQ(pieces, whole);
}

TEST(ClientDataSetRowsReceiver, AbandonedRowsLeaveTheDataSetAsBefore) {
    TRdaClientDataSet ds{"DataSet"};
    ds.ReceiveFieldDefinitions(
        "N\x02"
        "3\x02"
        "0\x02\x04");
    std::string rows;
    for (int i = 1; i <= 100; ++i) rows += std::to_string(i) + "\x02\x04";
    auto receiver = ds.BeginRows(7);
    ASSERT_NE(receiver, nullptr);
    receiver->Feed(std::string_view(rows).substr(0, 150));
    EXPECT_GT(ds.RowList()->Count(), 10);
    EXPECT_EQ(ds.ServerCursorId(), 7);
    receiver->Abandon();
    EXPECT_TRUE(ds.RowList() == nullptr || ds.RowList()->Count() == 0);
    EXPECT_EQ(ds.ServerCursorId(), 0);
    EXPECT_EQ(ds.NextRecordId(), 0);
    // The whole reply afterwards numbers its rows from the start.
    ds.ReceiveRows(0, rows);
    ASSERT_EQ(ds.RowList()->Count(), 100);
    EXPECT_EQ(ds.RowList()->RecordId(0), 1);
    // A dataset that holds rows takes a new result whole (its rows could not be given back).
    EXPECT_EQ(ds.BeginRows(0), nullptr);
    // A next packet is appended while it arrives; abandoned, it takes back only its own rows.
    const std::int32_t nextIdBefore = ds.NextRecordId();
    auto next = ds.BeginRows(-1);
    ASSERT_NE(next, nullptr);
    next->Feed(std::string_view(rows).substr(0, 150));
    EXPECT_GT(ds.RowList()->Count(), 110);
    next->Abandon();
    ASSERT_EQ(ds.RowList()->Count(), 100);
    EXPECT_EQ(ds.RowList()->RecordId(99), 100);
    EXPECT_EQ(ds.NextRecordId(), nextIdBefore);
    // The last packet, whole: its rows follow on and the cursor is done.
    auto last = ds.BeginRows(-2);
    ASSERT_NE(last, nullptr);
    last->Feed(rows);
    last->Finish();
    ASSERT_EQ(ds.RowList()->Count(), 200);
    EXPECT_EQ(ds.RowList()->RecordId(100), 101);
    EXPECT_EQ(ds.LastPacketRows(), 100);
    EXPECT_EQ(ds.ServerCursorId(), -1);
}

}  // namespace
