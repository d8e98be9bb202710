// The query dataset against the reference server on loopback: the installer's queries, empty
// results, server errors, re-querying and packets.
#include "datasets/client_dataset.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "dataclient/client_socket.h"
#include "dataserver/rda_server.h"
#include "platform/user_messages.h"
#include "serverbase/server_log.h"
#include "support/qt_app.h"

namespace {

// Each test gets its own database file in a temporary folder, a server on a port the system picks,
// and an encrypted socket that is already connected. It also gets a read-only dataset bound to
// that socket, with scripted user messages in force for the test's whole life.
class ClientDataSetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::EnsureCoreApplication();
        ASSERT_TRUE(folder.isValid());
        server::ServerOptions options;
        options.database_path = folder.filePath("demo.sqlite").toStdString();
        // Port 0 lets the system choose a free port, which the socket then reads back from
        // server.Port().
        server.Start(0, options);
        socket.SetEncryption(etRdaEncrypt);
        socket.OnDisconnect = [](TRdaCustomClientSocket*) {};
        socket.SetPort(server.Port());
        socket.ConnectAndWait();
        // An ASSERT in SetUp stops the test before its body runs, so no test works on a socket
        // that failed to connect.
        ASSERT_TRUE(socket.Active());
        dataSet.SetRdaClientSocket(&socket);
        dataSet.SetReadOnly(true);
    }
    // Teardown runs in the reverse order of setup: the dataset, then the socket, then the server.
    void TearDown() override {
        dataSet.Close();
        socket.DisconnectAndWait();
        server.Stop();
    }

    QTemporaryDir folder;
    server::RdaServer server{server::ServerLog::Silent()};
    platform::ScriptedUserMessages messages;
    platform::ScopedUserMessages scoped{messages};
    TRdaClientSocket socket;
    TRdaClientDataSet dataSet{"DataSet"};
};

TEST_F(ClientDataSetTest, VersionQueryOpensWithOneRowReadByFieldName) {
    dataSet.SQL().Add("Select T.\"Comp_Name\", T.\"Version Number\" From SY_MASTR T");
    dataSet.Open();
    ASSERT_FALSE(dataSet.IsEmpty());
    EXPECT_EQ(dataSet.RecordCount(), 1);
    // The field was selected as "Comp_Name" and is found as "comp_name", so lookup by field name
    // ignores case.
    EXPECT_EQ(dataSet.FieldByName("comp_name").AsString(), "Demo Company");
    EXPECT_EQ(dataSet.FieldByName("Version Number").AsString(), "6.251");
    // The version text from the server is read into a double, and the same literal gives the same
    // double, so exact equality holds.
    EXPECT_EQ(socket.ServerVersionNumber(), 6.251);
}

TEST_F(ClientDataSetTest, EmptyResultKeepsItsFields) {
    dataSet.SQL().Add("Select CompanyCode, CompanyName From SYMASTER where CompanyCode = 'NONE'");
    dataSet.Open();
    EXPECT_TRUE(dataSet.IsEmpty());
    // An empty result still has its two fields, and reading one gives an empty string rather than
    // an error.
    EXPECT_EQ(dataSet.FieldByName("CompanyName").AsString(), "");
    EXPECT_EQ(dataSet.Fields().Count(), 2);
}

TEST_F(ClientDataSetTest, ServerErrorRaisesAndLeavesTheDataSetClosed) {
    dataSet.SQL().Add("Select * From NO_SUCH_TABLE");
    try {
        dataSet.Open();
        FAIL() << "a bad query must raise";
    } catch (const EDatabaseError& e) {
        // rfind with start 0 only matches at position 0, so this checks that the message begins
        // with the prefix.
        EXPECT_EQ(std::string(e.what()).rfind("[RDA SERVER ERROR]", 0), 0u) << e.what();
        EXPECT_NE(std::string(e.what()).find("no such table"), std::string::npos) << e.what();
    }
    // The failed open must not leave a half-open dataset behind.
    EXPECT_FALSE(dataSet.Active());
    // The socket is still usable afterwards.
    dataSet.SQL().Clear();
    dataSet.SQL().Add("Select 1 as ONE");
    dataSet.Open();
    EXPECT_EQ(dataSet.FieldByName("ONE").AsInteger(), 1);
}

TEST_F(ClientDataSetTest, CloseThenOpenAsksTheServerAgain) {
    dataSet.SQL().Add("Select VersionNumber From SYMASTER");
    dataSet.Open();
    EXPECT_EQ(dataSet.FieldByName("VersionNumber").AsString(), "6.251");
    // Another client changes nothing here (the server is read-only), so show the second open
    // reaches the server by counting requests through the byte counter.
    const auto before = socket.Transforms().BytesOut;
    dataSet.Close();
    dataSet.Open();
    // BytesOut only grows, so any increase means the reopen sent a request instead of reusing the
    // earlier rows.
    EXPECT_GT(socket.Transforms().BytesOut, before);
    EXPECT_EQ(dataSet.FieldByName("VersionNumber").AsString(), "6.251");
}

TEST_F(ClientDataSetTest, DirectoryQueryWithColonInQuotedCodeHasNoParameter) {
    dataSet.SQL().Add("Select VynHost, VynPort, VynLANIPAddress From QVVYNHOSTS");
    dataSet.SQL().Add("Where VynCompanyCode = 'DE:MO'");
    // The colon sits inside a quoted string, so it does not make a parameter. The query is sent as
    // written and matches no row.
    EXPECT_EQ(dataSet.Params().Count(), 0);
    dataSet.Open();
    EXPECT_TRUE(dataSet.IsEmpty());
    dataSet.Close();
    dataSet.SQL().Clear();
    dataSet.SQL().Add("Select VynHost, VynPort From QVVYNHOSTS");
    dataSet.SQL().Add("Where VynCompanyCode = 'DEMO'");
    dataSet.Open();
    ASSERT_FALSE(dataSet.IsEmpty());
    EXPECT_EQ(dataSet.FieldByName("VynHost").AsString(), "localhost");
}

TEST_F(ClientDataSetTest, ParametersAreBoundByName) {
    dataSet.SQL().Add("Select CompanyName From SYMASTER Where CompanyCode = :code");
    ASSERT_EQ(dataSet.Params().Count(), 1);
    // The parameter was written as :code and is found as CODE, so parameter names also ignore
    // case.
    dataSet.Params().ParamByName("CODE").AsString("DEMO");
    dataSet.Open();
    ASSERT_FALSE(dataSet.IsEmpty());
    EXPECT_EQ(dataSet.FieldByName("CompanyName").AsString(), "Demo Company");
}

TEST_F(ClientDataSetTest, PacketsAreFetchedAsNavigationRunsOut) {
    dataSet.SQL().Add(
        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 25) "
        "SELECT x AS N FROM n");
    // With 25 rows and 10 per packet, the open brings 10 rows and navigation fetches 10 more, then
    // 5. Only the two later fetches reach OnAfterPacketFetch, which gives {10, 5}.
    dataSet.RowsToReturn = 10;
    std::vector<int> fetched;
    dataSet.OnAfterPacketFetch = [&](TRdaClientDataSet&, int rows) { fetched.push_back(rows); };
    dataSet.Open();
    EXPECT_EQ(dataSet.RecordCount(), 10);
    // A positive cursor id means the server still holds rows; it becomes -1 once the last packet
    // has arrived.
    EXPECT_GT(dataSet.ServerCursorId(), 0);
    std::vector<int> seen;
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
        seen.push_back(dataSet.FieldByName("N").AsInteger());
    }
    ASSERT_EQ(seen.size(), 25u);
    for (int i = 0; i < 25; ++i) EXPECT_EQ(seen[i], i + 1);
    EXPECT_EQ(fetched, (std::vector<int>{10, 5}));
    EXPECT_EQ(dataSet.ServerCursorId(), -1);
    // Past the last packet nothing more is asked for.
    const auto before = socket.Transforms().BytesOut;
    dataSet.Next();
    dataSet.Last();
    // With the cursor at -1, Next and Last at the end send nothing.
    EXPECT_EQ(socket.Transforms().BytesOut, before);
}

TEST_F(ClientDataSetTest, OpenWhileDisconnectedIsEmptyAndWaitsForTheConnection) {
    socket.DisconnectAndWait();
    dataSet.SQL().Add("Select VersionNumber From SYMASTER");
    dataSet.Open();
    EXPECT_TRUE(dataSet.IsEmpty());
    // The open does not raise while disconnected: the dataset stays empty and is marked to open
    // later.
    EXPECT_TRUE(dataSet.PendingOpen());
    socket.ConnectAndWait();
    // The connect sequence opened it again.
    EXPECT_FALSE(dataSet.PendingOpen());
    ASSERT_TRUE(dataSet.Active());
    EXPECT_EQ(dataSet.FieldByName("VersionNumber").AsString(), "6.251");
}

}  // namespace
