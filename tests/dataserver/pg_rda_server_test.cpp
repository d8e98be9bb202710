// The rda-server program on a real PostgreSQL started for the test: the demo tables made once
// by servers starting together, several servers answering from one database, the pool's bound
// over the wire, clients during a restart of the database, and a start the database refuses.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "protocol_helpers.h"
#include "support/child_process.h"
#include "support/postgres_server.h"
#include "support/qt_app.h"
#include "support/raw_client.h"

namespace server {
namespace {

using namespace std::chrono_literals;

// A reply on loopback comes at once; a session waiting for a pooled connection waits 5 s.
constexpr int kWaitMs = 10000;

// The program is looked for at ../src/rda-server beside the test binary's folder. A
// QCoreApplication must exist first because applicationDirPath reads it.
std::string ProgramPath() {
    testsupport::EnsureCoreApplication();
    return QFileInfo(QCoreApplication::applicationDirPath() + "/../src/rda-server")
        .absoluteFilePath()
        .toStdString();
}

// Returns the whole file as one text. A file that cannot be opened yields an empty text, so Log()
// before the server has written anything is simply empty.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One rda-server program on a free port, its log in the test's folder.
class ServerProgram {
  public:
    // The port is taken before the process starts and also names the log file, so servers in one
    // test never share a log.
    ServerProgram(const QTemporaryDir& folder, const std::string& uri,
                  const std::vector<std::string>& extra = {})
        : port_(testsupport::FreeLoopbackPort()),
          log_(folder.filePath("rda-" + QString::number(port_) + ".log").toStdString()) {
        // The port, --no-echo and --db with the URI come first, and the options a test passes in
        // extra are appended after them.
        std::vector<std::string> argv = {ProgramPath(), "--port", std::to_string(port_),
                                         "--no-echo",   "--db",   uri};
        argv.insert(argv.end(), extra.begin(), extra.end());
        process_ = std::make_unique<testsupport::ChildProcess>(argv, log_);
    }
    // Waits up to kWaitMs for the port to accept, which is how the tests tell that the server has
    // finished starting.
    bool Listening() const { return testsupport::WaitForListener(port_, kWaitMs); }
    std::uint16_t Port() const { return port_; }
    std::string Log() const { return ReadFile(log_); }

  private:
    std::uint16_t port_;
    std::string log_;
    // The child process is owned here and released together with the ServerProgram.
    std::unique_ptr<testsupport::ChildProcess> process_;
};

// The rows of a select's reply, one text per row with '|' between values, or "error: TEXT".
std::vector<std::string> Ask(testsupport::RawClient& client, const std::string& sql) {
    // The request and its replies use the same encrypted transforms object, so the frames are read
    // the way the request was built.
    TRdaTransforms transforms;
    transforms.SetEncryption(etRdaEncrypt);
    client.Send(testing::SelectFrame(1, sql, transforms));
    auto first = client.ReceiveFrame(kWaitMs);
    // A missing frame becomes the one-item marker "no reply" rather than an exception, so tests
    // compare it like any other answer.
    if (!first) return {"no reply"};
    TRdaStringLine reply = testing::ClientRead(*first, transforms);
    // An error token ends the exchange with a single item. Otherwise a second frame carrying the
    // rows is expected.
    if (reply.Token() == rda::token::kSqlError) return {"error: " + reply.ReadText()};
    auto rows = client.ReceiveFrame(kWaitMs);
    if (!rows) return {"no rows reply"};
    TRdaStringLine rows_reply = testing::ClientRead(*rows, transforms);
    // The leading integer of the rows reply is read and dropped so the row text comes next.
    rows_reply.ReadInteger();
    std::vector<std::string> out;
    for (const auto& row : testing::RowsOf(rows_reply.ReadText())) {
        std::string line;
        // No separator goes before the first value, so a row holding just "1" stays "1".
        for (const std::string& value : row) line += (line.empty() ? "" : "|") + value;
        out.push_back(line);
    }
    return out;
}

// Each call connects a new client, so it also shows whether a new session is served. A failed
// connect gives "not connected".
std::vector<std::string> Ask(std::uint16_t port, const std::string& sql) {
    testsupport::RawClient client;
    if (!client.Connect(port)) return {"not connected"};
    return Ask(client, sql);
}

class PgRdaServerTest : public ::testing::Test {
  protected:
    // One PostgreSQL serves the whole suite. Whether it started is checked in each test's SetUp,
    // which stops that test with the reason.
    static void SetUpTestSuite() { pg_.Start(); }
    static void TearDownTestSuite() { pg_.Stop(); }
    void SetUp() override {
        ASSERT_TRUE(pg_.Error().empty()) << "PostgreSQL could not be started: " << pg_.Error();
        ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(ProgramPath())))
            << ProgramPath() << " missing: build the rda-server target";
        // Each test gets its own temporary folder for the servers' logs.
        ASSERT_TRUE(folder_.isValid());
    }

    static testsupport::SuitePostgres pg_;
    QTemporaryDir folder_;
};

testsupport::SuitePostgres PgRdaServerTest::pg_;

TEST_F(PgRdaServerTest, ServersStartingTogetherMakeTheDemoTablesOnceAndServeOneDatabase) {
    const std::string uri = pg_->CreateDatabase("together");
    ServerProgram first(folder_, uri);
    ServerProgram second(folder_, uri);
    ASSERT_TRUE(first.Listening()) << first.Log();
    ASSERT_TRUE(second.Listening()) << second.Log();
    const std::string created = "created the demo tables in the PostgreSQL database";
    // The two finds are bools added as integers, so exactly one of the two logs may hold the text:
    // of two servers starting together, only one made the tables.
    EXPECT_EQ((first.Log().find(created) != std::string::npos) +
                  (second.Log().find(created) != std::string::npos),
              1)
        << first.Log() << second.Log();
    const std::vector<std::string> master = {"DEMO|Demo Company|6.251"};
    EXPECT_EQ(Ask(first.Port(), "SELECT * FROM SYMASTER"), master);
    // The lower-case table name gives the same rows as the upper-case one.
    EXPECT_EQ(Ask(second.Port(), "SELECT * FROM symaster"), master);
    EXPECT_EQ(Ask(first.Port(), "SELECT \"Comp_Name\", \"Version Number\" FROM SY_MASTR"),
              std::vector<std::string>{"Demo Company|6.251"});

    // A row added to the database is served by every server at once: they hold nothing of
    // their own. A server started later on the same database changes nothing.
    pg_->Psql("together", "INSERT INTO symaster VALUES ('ACME', 'Acme', '5.1')");
    ServerProgram third(folder_, uri, {"--directory-row", "OTHER,host,1"});
    ASSERT_TRUE(third.Listening()) << third.Log();
    EXPECT_EQ(third.Log().find(created), std::string::npos) << third.Log();
    const std::vector<std::string> both = {"ACME|Acme|5.1", "DEMO|Demo Company|6.251"};
    // Every server, whether started before or after the insert, returns both rows in code order.
    for (const ServerProgram* server : {&first, &second, &third}) {
        EXPECT_EQ(Ask(server->Port(), "SELECT * FROM SYMASTER ORDER BY CompanyCode"), both);
    }
    // Read straight from the database: the host table still holds only DEMO after the third
    // server, started with another directory row, came up.
    EXPECT_EQ(pg_->Psql("together", "SELECT vyncompanycode FROM qvvynhosts"), "DEMO\n");
    // Codes compare without regard to case, as on SQLite.
    EXPECT_EQ(Ask(third.Port(),
                  "SELECT VynCompanyCode FROM QVVYNHOSTS WHERE VynCompanyCode = "
                  "'demo'"),
              std::vector<std::string>{"DEMO"});
}

TEST_F(PgRdaServerTest, ThePoolBoundsTheSessionsServedAtOnce) {
    const std::string uri = pg_->CreateDatabase("pooled");
    // --db-pool 1 gives the server one database connection.
    ServerProgram server(folder_, uri, {"--db-pool", "1"});
    ASSERT_TRUE(server.Listening()) << server.Log();
    auto holder = std::make_unique<testsupport::RawClient>();
    ASSERT_TRUE(holder->Connect(server.Port()));
    // The holder's session answers here while its client stays connected, taking the pool's one
    // connection.
    EXPECT_EQ(Ask(*holder, "SELECT 1 AS one"), std::vector<std::string>{"1"});

    testsupport::RawClient waiting;
    ASSERT_TRUE(waiting.Connect(server.Port()));
    // The second session asks while the first still holds the connection, so it gets the pool's
    // refusal as an error reply.
    EXPECT_EQ(Ask(waiting, "SELECT 2 AS two"),
              std::vector<std::string>{"error: All 1 database connections of the server are in "
                                       "use (--db-pool); try again later"});
    // Once the first client goes, its connection serves the next session.
    holder.reset();
    std::vector<std::string> answer;
    // The query is retried for up to 20 s because the server may notice the first client leaving
    // only after a while.
    const auto until = std::chrono::steady_clock::now() + 20s;
    do {
        answer = Ask(waiting, "SELECT 2 AS two");
    } while (answer != std::vector<std::string>{"2"} && std::chrono::steady_clock::now() < until);
    EXPECT_EQ(answer, std::vector<std::string>{"2"});
}

TEST_F(PgRdaServerTest, ABadDatabaseStopsTheStartWithTheReason) {
    // A free port that nothing listens on, so a database connection there is refused.
    const std::uint16_t closed = testsupport::FreeLoopbackPort();
    QProcess program;
    program.start(QString::fromStdString(ProgramPath()),
                  {"--port", "0", "--no-echo", "--db",
                   QString::fromStdString(
                       "postgresql://postgres@127.0.0.1:" + std::to_string(closed) + "/none")});
    // The wait allows the program's own attempt to connect plus 5 s more.
    ASSERT_TRUE(program.waitForFinished(kWaitMs + 5000));
    EXPECT_EQ(program.exitCode(), 1);
    const std::string err = program.readAllStandardError().toStdString();
    // The message is looked for as a substring of standard error, with the connection library's
    // reason included.
    EXPECT_NE(err.find("rda-server: Cannot use the PostgreSQL database: Cannot connect to the "
                       "database: connection to server at \"127.0.0.1\", port " +
                       std::to_string(closed) + " failed: Connection refused"),
              std::string::npos)
        << err;

    QProcess help;
    help.start(QString::fromStdString(ProgramPath()), {"--help"});
    ASSERT_TRUE(help.waitForFinished(kWaitMs));
    EXPECT_TRUE(help.readAllStandardOutput().contains("--db-pool N"));
    QProcess bad;
    // A pool size of 0 is outside 1 to 1000 and ends the program with code 2, distinct from the
    // code 1 of a database that refuses.
    bad.start(QString::fromStdString(ProgramPath()), {"--db-pool", "0"});
    ASSERT_TRUE(bad.waitForFinished(kWaitMs));
    EXPECT_EQ(bad.exitCode(), 2);
    EXPECT_TRUE(bad.readAllStandardError().contains("expected 1 to 1000 connections, got 0"));
}

// Last (tests run in the order they are written): it stops and starts the database.
TEST_F(PgRdaServerTest, AClientDuringARestartOfTheDatabaseGetsAnErrorThenItsRowsAgain) {
    const std::string uri = pg_->CreateDatabase("restarted");
    ServerProgram server(folder_, uri);
    ASSERT_TRUE(server.Listening()) << server.Log();
    testsupport::RawClient client;
    ASSERT_TRUE(client.Connect(server.Port()));
    const std::vector<std::string> version = {"6.251"};
    EXPECT_EQ(Ask(client, "SELECT VersionNumber FROM SYMASTER"), version);

    // ASSERT_NO_THROW ends the test at once if stopping the database throws.
    ASSERT_NO_THROW(pg_->Stop());
    const auto asked = std::chrono::steady_clock::now();
    // The client's open session asks while the database is down. It must get an error reply within
    // 8 s rather than hang.
    const std::vector<std::string> during = Ask(client, "SELECT VersionNumber FROM SYMASTER");
    ASSERT_EQ(during.size(), 1u);
    EXPECT_EQ(during[0].rfind("error: Cannot connect to the database: ", 0), 0u) << during[0];
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 8s);
    // A new client's session is told the same.
    const std::vector<std::string> fresh = Ask(server.Port(), "SELECT 1 AS one");
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0].rfind("error: Cannot connect to the database: ", 0), 0u) << fresh[0];

    // Once the database is up again, the same server answers both the old client and a new one
    // without being restarted.
    ASSERT_NO_THROW(pg_->Start());
    EXPECT_EQ(Ask(client, "SELECT VersionNumber FROM SYMASTER"), version);
    EXPECT_EQ(Ask(server.Port(), "SELECT VersionNumber FROM SYMASTER"), version);
}

}  // namespace
}  // namespace server
