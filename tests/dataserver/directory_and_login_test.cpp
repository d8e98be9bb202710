// The reference server as a directory server (rows of QVVYNHOSTS as the installer reads them)
// and its answer to the login message, both over a raw connection as the client frames them.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "dataclient/param_list.h"
#include "dataserver/rda_server.h"
#include "protocol_helpers.h"
#include "support/raw_client.h"

namespace server {
namespace {

using testing::ClientRead;
using testing::Field;
using testing::RequestFrame;
using testing::RowsOf;
using testing::SelectFrame;

// The longest wait for any one reply frame.
constexpr int kWaitMs = 5000;
using Rows = std::vector<std::vector<std::string>>;

class DirectoryAndLoginTest : public ::testing::Test {
  protected:
    // transforms_ uses the same encryption as the client, so the frames the test builds and reads
    // match what the server expects.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        options_.database_path = dir_.filePath("directory.sqlite").toStdString();
        transforms_.SetEncryption(etRdaEncrypt);
    }
    // Port 0 lets the server pick a free port, so tests must adjust options_ before calling this.
    void StartAndConnect() {
        server_.Start(0, options_);
        ASSERT_TRUE(client_.Connect(server_.Port()));
    }
    // The rows of a select, or the error text of an SQL error reply.
    Rows Select(const std::string& sql) {
        // A reply whose token is 6 is an SQL error and is returned as the single row {"error",
        // text}. Otherwise a second frame follows with the rows: its leading integer is skipped
        // and its text is split by RowsOf. A missing frame records a failure and returns no rows,
        // so the caller's comparison fails too.
        client_.Send(SelectFrame(1, sql, transforms_));
        auto defs = client_.ReceiveFrame(kWaitMs);
        EXPECT_TRUE(defs.has_value());
        if (!defs) return {};
        TRdaStringLine first = ClientRead(*defs, transforms_);
        if (first.Token() == 6) return {{"error", first.ReadText()}};
        auto rows = client_.ReceiveFrame(kWaitMs);
        EXPECT_TRUE(rows.has_value());
        if (!rows) return {};
        TRdaStringLine reply = ClientRead(*rows, transforms_);
        reply.ReadInteger();
        return RowsOf(reply.ReadText());
    }

    QTemporaryDir dir_;
    ServerOptions options_;
    TRdaTransforms transforms_;
    RdaServer server_{ServerLog::Silent()};
    testsupport::RawClient client_;
};

TEST_F(DirectoryAndLoginTest, DirectoryRowsAreWhatTheInstallersLookupReads) {
    // An empty LAN address is allowed and comes back as an empty field.
    options_.directory_rows = {
        {"DEMO", "localhost", 9406, "127.0.0.1"},
        {"FARAWAY", "data.faraway.example", 9407, "127.0.0.3"},
        {"NOLAN", "nolan.example", 9408, ""},
        {"O'HARA", "ohara.example", 9409, "127.0.0.1"},
    };
    StartAndConnect();
    const std::string select = "Select * From QVVYNHOSTS\r\nWhere VynCompanyCode = ";
    // Matching ignores case: 'demo' returns the stored 'DEMO'.
    EXPECT_EQ(Select(select + "'demo'"), (Rows{{"DEMO", "localhost", "9406", "127.0.0.1"}}));
    EXPECT_EQ(Select(select + "'FARAWAY'"),
              (Rows{{"FARAWAY", "data.faraway.example", "9407", "127.0.0.3"}}));
    EXPECT_EQ(Select(select + "'NOLAN'"), (Rows{{"NOLAN", "nolan.example", "9408", ""}}));
    // A quote inside the code arrives doubled in the quoted SQL text.
    EXPECT_EQ(Select(select + "'O''HARA'"),
              (Rows{{"O'HARA", "ohara.example", "9409", "127.0.0.1"}}));
    // An unknown code gives no rows rather than an error.
    EXPECT_EQ(Select(select + "'ACME'"), Rows{});
}

TEST_F(DirectoryAndLoginTest, WithoutRowsTheDirectorySendsTheDemoCodeToThisServer) {
    // Started on a free port, the database is made before the port is known: the row names the
    // default data port.
    StartAndConnect();
    // Port 9406 is the default data port that the database records when it is made.
    EXPECT_EQ(Select("Select VynCompanyCode, VynHost, VynPort, VynLANIPAddress From QVVYNHOSTS"),
              (Rows{{"DEMO", "localhost", "9406", "127.0.0.1"}}));
}

TEST_F(DirectoryAndLoginTest, TheLoginMessageIsCheckedAgainstTheServersUsers) {
    options_.users = {{"QORVA", "GATEPASS"}, {"clerk", "s3cret"}};
    StartAndConnect();
    // The version field carries the version text, a \x02 separator and then an empty parameter
    // list in its saved form.
    const std::string version = std::string("6.251\x02") + TRdaParamList().SaveToString(false);
    struct Case {
        const char* name;
        std::vector<Field> fields;
        int expected;
    };
    // Both first-field values are accepted. Names match in any case, passwords only exactly. Too
    // few fields or a non-numeric mode are refused with 0 instead of ending the connection.
    const std::vector<Case> cases = {
        {"without dialog", {1, "QORVA", "GATEPASS", "VynTolmInstall", version}, 1},
        {"from the dialog", {0, "QORVA", "GATEPASS", "VynTolmInstall", version}, 1},
        {"name in another case", {1, "Clerk", "s3cret", "x", version}, 1},
        {"wrong password", {1, "QORVA", "gatepass", "VynTolmInstall", version}, 0},
        {"unknown user", {1, "nobody", "GATEPASS", "VynTolmInstall", version}, 0},
        {"the dialog's cancel lines", {0, "Terminate", "TheApp", "VynTolmInstall", version}, 0},
        {"too few fields", {1, "QORVA"}, 0},
        {"mode is no number", {"one", "QORVA", "GATEPASS", "x", version}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Token 17 with object 0. The reply echoes both, carries 1 for accepted or 0 for refused,
        // and always an empty parameter list.
        client_.Send(RequestFrame(17, 0, c.fields, transforms_));
        auto frame = client_.ReceiveFrame(kWaitMs);
        ASSERT_TRUE(frame.has_value());
        TRdaStringLine reply = ClientRead(*frame, transforms_);
        EXPECT_EQ(reply.Token(), 17);
        EXPECT_EQ(reply.ObjectId(), 0);
        EXPECT_EQ(reply.ReadInteger(), c.expected);
        EXPECT_EQ(TRdaParamList::CreateFromString(reply.ReadText()).Count(), 0);
    }
    // The connection is still served after refusals.
    EXPECT_EQ(Select("SELECT VersionNumber FROM SYMASTER"), (Rows{{"6.251"}}));
}

// Each row is CODE,HOST,PORT[,LANADDRESS]. A port of -1 parses, and a missing LAN address becomes
// empty.
TEST(DirectoryRowOptionTest, ParsedFromTheCommandLine) {
    CommandLine line = ParseCommandLine({"--directory-row", "DEMO,localhost,9406,127.0.0.1",
                                         "--directory-row", "NOLAN,h,-1", "--no-echo"});
    EXPECT_EQ(line.error, "");
    EXPECT_FALSE(line.options.echo_probe);
    ASSERT_EQ(line.options.directory_rows.size(), 2u);
    EXPECT_EQ(line.options.directory_rows[0].host, "localhost");
    EXPECT_EQ(line.options.directory_rows[0].port, 9406);
    EXPECT_EQ(line.options.directory_rows[0].lan_address, "127.0.0.1");
    EXPECT_EQ(line.options.directory_rows[1].port, -1);
    EXPECT_EQ(line.options.directory_rows[1].lan_address, "");
    EXPECT_TRUE(ParseCommandLine({}).options.echo_probe);
    for (const char* bad :
         {"DEMO,localhost", "DEMO,h,x", ",h,1", "A,h,1,l,extra", "A,h,99999999999"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(ParseCommandLine({"--directory-row", bad}).error,
                  std::string("--directory-row: expected CODE,HOST,PORT[,LANADDRESS], got ") + bad);
    }
}

}  // namespace
}  // namespace server
