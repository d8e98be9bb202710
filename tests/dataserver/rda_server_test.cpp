// The server in-process on loopback, driven by the real client socket (the installer's
// settings: +4 cipher, OnDisconnect assigned) and a recording dataset link; its start, stop and
// command line; and the rda-server program itself.
#include "dataserver/rda_server.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QFileInfo>
#include <QProcess>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "dataclient/client_socket.h"
#include "dataclient/dataset_link.h"
#include "dataclient/param_list.h"
#include "platform/app_services.h"
#include "platform/user_messages.h"
#include "protocol_helpers.h"
#include "support/pump_events.h"
#include "support/qt_app.h"
#include "support/raw_client.h"
#include "support/server_log_lines.h"

namespace server {
namespace {

using namespace std::chrono_literals;
using testing::RowsOf;

// In milliseconds; the same bound serves the client's modal waits, frame receives, waits for close
// and the process start and finish waits below.
constexpr int kWaitMs = 5000;

using LogLines = testsupport::ServerLogLines;

// Records what the client's dispatcher hands a dataset. Like a real dataset, it leaves the
// socket's registry when it goes away.
class RecordingDataSet : public IRdaDataSetLink {
  public:
    // The socket is held by reference, so it must outlive every recording dataset; in the tests,
    // datasets are locals of a test body and the socket is a fixture member or a loop local
    // declared before them.
    explicit RecordingDataSet(TRdaClientSocket& socket) : socket_(socket) {}
    ~RecordingDataSet() override { socket_.RemoveDataSet(this); }
    // Each field-definitions reply is kept as raw text, in arrival order, so the tests can compare
    // it byte for byte.
    void ReceiveFieldDefinitions(const std::string& text) override { definitions.push_back(text); }
    // The packet code is kept with the rows split into fields; in these tests a select without
    // packets gives code 0, a first packet gives a positive cursor id, a later packet -1 and the
    // last one -2.
    void ReceiveRows(int packetCode, const std::string& rowsText) override {
        packets.push_back({packetCode, RowsOf(rowsText)});
    }
    struct Packet {
        int code;
        std::vector<std::vector<std::string>> rows;
    };
    std::vector<std::string> definitions;
    std::vector<Packet> packets;

  private:
    TRdaClientSocket& socket_;
};

// Gives the tests a 5-second default bound; callers assert the result, so a condition still false
// when the bound passes fails the test.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = 5s) {
    return testsupport::PumpUntil(done, bound);
}

// Each test gets a server on a fresh copy of the test database and a client socket set up as the
// installer sets it; the member order below fixes the build and teardown order.
class RdaServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::EnsureCoreApplication();
        ASSERT_TRUE(dir_.isValid());
        // Made in SetUp, so every test starts with ITEMS holding IDs 1 to 25 and nothing a
        // previous test wrote.
        options_.database_path = testing::MakeTestDatabase(dir_);
        socket_.SetEncryption(etRdaEncrypt);
        // A handler that does nothing, assigned so that a disconnect, including the one in
        // TearDown, has a handler to run.
        socket_.OnDisconnect = [](TRdaCustomClientSocket*) {};
        // Bounds every modal wait of the client in these tests.
        socket_.Waiter().TimeLimit = kWaitMs;
    }
    // The client is disconnected while the server still runs, and only then is the server stopped;
    // Stop runs even when this test never connected socket_.
    void TearDown() override {
        if (socket_.Active()) socket_.DisconnectAndWait();
        server_.Stop();
    }

    // Port 0 lets the server choose a free port, which Port() reads back once Start has returned;
    // the ASSERT ends only this helper, not the test that called it.
    void StartAndConnect() {
        server_.Start(0, options_);
        socket_.SetAddress("127.0.0.1");
        socket_.SetPort(server_.Port());
        socket_.ConnectAndWait();
        ASSERT_TRUE(socket_.Active());
    }

    // Returns the error text the client collected, empty on success, such as "[RDA SERVER ERROR]no
    // such table: NOPE"; rows -1 asks for every row, and the dataset name is passed empty.
    std::string Select(RecordingDataSet& dataSet, const std::string& sql,
                       const std::string& params = "", int rows = -1, unsigned options = 0) {
        std::string error;
        socket_.SendSelect(&dataSet, "", error, params, options, rows, sql);
        return error;
    }

    // Declared first, so it is destroyed last: the database folder outlives the socket and the
    // server.
    QTemporaryDir dir_;
    LogLines log_;
    // Built from log_, which is declared above and so is constructed before the server and
    // destroyed after it.
    RdaServer server_{log_.Log()};
    ServerOptions options_;
    platform::ScriptedUserMessages messages_;
    // Refers to messages_, which is therefore declared, and constructed, before it.
    platform::ScopedUserMessages scoped_{messages_};
    TRdaClientSocket socket_;
};

TEST_F(RdaServerTest, ConnectingGetsTheServerVersionAndIsLogged) {
    StartAndConnect();
    // The version arrives after the connection is made, so the loop pumps until it is nonzero
    // before comparing it.
    ASSERT_TRUE(PumpUntil([&] { return socket_.ServerVersionNumber() != 0.0; }));
    EXPECT_DOUBLE_EQ(socket_.ServerVersionNumber(), 6.251);
    // The listening line names the port actually chosen, and connections are numbered from 1.
    EXPECT_TRUE(log_.Contains("listening on 127.0.0.1:" + std::to_string(server_.Port())));
    EXPECT_TRUE(log_.Contains("connection 1 from 127.0.0.1:"));
}

TEST_F(RdaServerTest, InstallerSelectArrivesAsDefinitionsAndRows) {
    StartAndConnect();
    RecordingDataSet dataSet(socket_);
    // The installer's text, with quoted column names and a trailing CRLF, is accepted as it
    // stands.
    EXPECT_EQ(Select(dataSet, "SELECT \"Comp_Name\", \"Version Number\" FROM SY_MASTR\r\n"), "");
    ASSERT_EQ(dataSet.definitions.size(), 1u);
    EXPECT_EQ(dataSet.definitions[0], std::string("Comp_Name\x02"
                                                  "1\x02"
                                                  "60\x02\x04"
                                                  "Version Number\x02"
                                                  "1\x02"
                                                  "20\x02\x04"));
    // Without the packets option all rows come in one packet with code 0.
    ASSERT_EQ(dataSet.packets.size(), 1u);
    EXPECT_EQ(dataSet.packets[0].code, 0);
    EXPECT_EQ(dataSet.packets[0].rows,
              (std::vector<std::vector<std::string>>{{"Demo Company", "6.251"}}));
    // No modal wait of the client is still open once SendSelect has returned.
    EXPECT_EQ(socket_.WaitDepth(), 0);
}

TEST_F(RdaServerTest, SqlErrorComesBackAsServerErrorText) {
    StartAndConnect();
    RecordingDataSet dataSet(socket_);
    // The SQLite message comes back behind the "[RDA SERVER ERROR]" prefix, and no rows reach the
    // dataset.
    EXPECT_EQ(Select(dataSet, "SELECT * FROM NOPE"), "[RDA SERVER ERROR]no such table: NOPE");
    EXPECT_TRUE(dataSet.packets.empty());
    EXPECT_TRUE(log_.Contains("no such table: NOPE"));
}

TEST_F(RdaServerTest, ParamsTextIsBoundByName) {
    StartAndConnect();
    TRdaParamList params;
    params.CreateParam(ftString, "NAME", ptInput).AsString("N17");
    params.CreateParam(ftInteger, "MIN_ID", ptInput).AsInteger(10);
    RecordingDataSet dataSet(socket_);
    // The parameters are listed NAME first while the SQL uses :MIN_ID first, so only binding by
    // name makes this pass; only ID 17 has NAME 'N17' and ID at least 10.
    EXPECT_EQ(Select(dataSet, "SELECT ID FROM ITEMS WHERE ID >= :MIN_ID AND NAME = :NAME",
                     params.SaveToString(true)),
              "");
    ASSERT_EQ(dataSet.packets.size(), 1u);
    EXPECT_EQ(dataSet.packets[0].rows, (std::vector<std::vector<std::string>>{{"17"}}));
}

TEST_F(RdaServerTest, PacketsOfTenTenAndFive) {
    StartAndConnect();
    RecordingDataSet dataSet(socket_);
    // With 10 rows a packet, 25 rows take three packets: 10 with the cursor id, then 10 with -1,
    // then 5 with -2.
    ASSERT_EQ(Select(dataSet, "SELECT ID FROM ITEMS ORDER BY ID", "", 10, soPackets), "");
    ASSERT_EQ(dataSet.packets.size(), 1u);
    const int cursor = dataSet.packets[0].code;
    ASSERT_GT(cursor, 0);
    // Each request's packet is counted right after the loop without pumping, so each
    // SendNextPacket has delivered its packet by the time it returns.
    for (int i = 0; i < 2; ++i) socket_.SendNextPacket(&dataSet, cursor, 10, soPackets);
    ASSERT_EQ(dataSet.packets.size(), 3u);
    EXPECT_EQ(dataSet.packets[0].rows.size(), 10u);
    EXPECT_EQ(dataSet.packets[1].code, -1);
    EXPECT_EQ(dataSet.packets[1].rows.size(), 10u);
    EXPECT_EQ(dataSet.packets[1].rows.front()[0], "11");
    EXPECT_EQ(dataSet.packets[2].code, -2);
    EXPECT_EQ(dataSet.packets[2].rows.size(), 5u);
    EXPECT_EQ(dataSet.packets[2].rows.back()[0], "25");
    EXPECT_EQ(socket_.TakeServerError(), "");

    // A released cursor serves no more packets.
    RecordingDataSet other(socket_);
    ASSERT_EQ(Select(other, "SELECT ID FROM ITEMS", "", 10, soPackets), "");
    const int second = other.packets.at(0).code;
    // Once released, the cursor id yields no further packet: the count stays at 1, and the
    // server's error waits in TakeServerError.
    socket_.SendReleaseCursor(&other);
    socket_.SendNextPacket(&other, second, 10, soPackets);
    EXPECT_EQ(other.packets.size(), 1u);
    EXPECT_NE(socket_.TakeServerError().find("[RDA SERVER ERROR]"), std::string::npos);
}

TEST_F(RdaServerTest, PingIsAnswered) {
    StartAndConnect();
    std::vector<std::pair<int, std::string>> coded;
    // Every coded message is recorded with its code and text; the test pumps until the first one
    // arrives.
    socket_.OnCodedMessage = [&](TRdaClientSocket*, int code, const std::string& text) {
        coded.emplace_back(code, text);
    };
    socket_.SendCodedMessage(rda::coded::kPing, "ping");
    ASSERT_TRUE(PumpUntil([&] { return !coded.empty(); }));
    // The reply to the ping carries code -99999999 and the text sent with it.
    EXPECT_EQ(coded[0], std::make_pair(-99999999, std::string("ping")));
}

TEST_F(RdaServerTest, LoginIsAcceptedOrRefused) {
    options_.users = {{"QORVA", "GATEPASS"}};
    server_.Start(0, options_);
    // One server meets two logins in turn, the right password and a wrong one, each expected
    // verdict paired with it.
    for (const auto& [password, expected] : {std::pair{"GATEPASS", true}, {"wrong", false}}) {
        SCOPED_TRACE(password);
        // A new socket for each attempt, so the refused login starts from a fresh connection; it
        // is set up like socket_ plus a login without a dialog.
        TRdaClientSocket socket;
        socket.OnDisconnect = [](TRdaCustomClientSocket*) {};
        socket.Waiter().TimeLimit = kWaitMs;
        socket.SetEncryption(etRdaEncrypt);
        socket.AutoLoginDlg = ltLoginNoDlg;
        socket.SetUserName("QORVA");
        socket.SetPassword(password);
        std::vector<bool> replies;
        // Receives the server's verdict for the attempt; one verdict per connection is expected.
        socket.OnLoginAttempt = [&](TRdaClientSocket*, bool verified) {
            replies.push_back(verified);
        };
        socket.SetPort(server_.Port());
        socket.ConnectAndWait();
        ASSERT_TRUE(PumpUntil([&] { return !replies.empty(); }));
        EXPECT_EQ(replies, std::vector<bool>{expected});
        socket.DisconnectAndWait();
    }
    // The refusal is logged with the user name.
    EXPECT_TRUE(log_.Contains("login refused for user QORVA"));
}

// The same select through every transform the server can be configured with.
struct TransformCase {
    // Also names the instantiated test, through the name generator below.
    const char* name;
    TRdaEncryption encryption;
    bool zlib;
    bool compress_rows;
};

class RdaServerTransformTest : public RdaServerTest,
                               public ::testing::WithParamInterface<TransformCase> {};

// Server options and the client socket are set the same way before connecting; DES needs the same
// key at both ends, while compress_rows is set on the server alone and the client still reads the
// row.
TEST_P(RdaServerTransformTest, SelectWorksWhenBothEndsAgree) {
    const TransformCase& c = GetParam();
    options_.encryption = c.encryption;
    options_.zlib = c.zlib;
    options_.compress_rows = c.compress_rows;
    if (c.encryption == etDESEncrypt) {
        options_.des_key = "k3y!";
        socket_.SetEncryptKeyIn("k3y!");
    }
    socket_.SetEncryption(c.encryption);
    if (c.zlib) socket_.SetCompression(acRdaZLib);
    StartAndConnect();
    RecordingDataSet dataSet(socket_);
    EXPECT_EQ(Select(dataSet, "SELECT ID, NAME FROM ITEMS WHERE ID = 25"), "");
    ASSERT_EQ(dataSet.packets.size(), 1u);
    EXPECT_EQ(dataSet.packets[0].rows, (std::vector<std::vector<std::string>>{{"25", "N25"}}));
}

INSTANTIATE_TEST_SUITE_P(
    Transforms, RdaServerTransformTest,
    ::testing::Values(TransformCase{"Plain", etNoEncryption, false, false},
                      TransformCase{"CipherAndZlib", etRdaEncrypt, true, false},
                      TransformCase{"Des", etDESEncrypt, false, false},
                      TransformCase{"CompressedRows", etRdaEncrypt, false, true}),
    [](const ::testing::TestParamInfo<TransformCase>& case_info) {
        // For example the Des case runs as
        // Transforms/RdaServerTransformTest.SelectWorksWhenBothEndsAgree/Des.
        return std::string(case_info.param.name);
    });

// ---- start, stop, command line ---------------------------------------------------------------

TEST(RdaServerStartTest, MakesTheDemoDatabaseInMissingFoldersAndPicksAFreePort) {
    QTemporaryDir dir;
    LogLines log;
    ServerOptions options;
    // Neither folder exists yet; Start creates both along with the database file.
    options.database_path = dir.filePath("data/deeper/rda-demo.sqlite").toStdString();
    RdaServer server(log.Log());
    server.Start(0, options);
    EXPECT_NE(server.Port(), 0);
    EXPECT_TRUE(std::filesystem::exists(options.database_path));
    EXPECT_TRUE(log.Contains("created the demo database"));
    server.Stop();
    EXPECT_FALSE(server.Running());
    // A second start uses the file as it stands.
    LogLines again;
    RdaServer second(again.Log());
    // The first server is stopped, so the second opens the same file afresh and its log has no
    // creation line.
    second.Start(0, options);
    EXPECT_FALSE(again.Contains("created the demo database"));
}

TEST(RdaServerStartTest, RefusesWithTheReason) {
    QTemporaryDir dir;
    ServerOptions options;
    options.database_path = testing::MakeTestDatabase(dir);
    RdaServer first(ServerLog::Silent());
    // Keeps listening throughout, so its port is already taken for the first case.
    first.Start(0, options);

    const std::string not_a_db = dir.filePath("garbage.sqlite").toStdString();
    // 4096 bytes that exist as a file but are not an SQLite database.
    std::ofstream(not_a_db) << std::string(4096, 'x');

    struct Case {
        std::string name;
        int port;
        ServerOptions options;
        std::string reason;
    };
    // Each case copies the good options and then changes one field through cases.back(), so every
    // case fails for exactly one reason.
    std::vector<Case> cases;
    cases.push_back({"port taken", first.Port(), options,
                     "Cannot listen on 127.0.0.1:" + std::to_string(first.Port())});
    cases.push_back({"bad address", 0, options, "Not an IPv4 address: local"});
    cases.back().options.bind_address = "local";
    cases.push_back({"not a database", 0, options, "Cannot use the database " + not_a_db});
    cases.back().options.database_path = not_a_db;
    cases.push_back({"des without key", 0, options, "DES encryption needs a key"});
    cases.back().options.encryption = etDESEncrypt;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RdaServer server(ServerLog::Silent());
        try {
            server.Start(c.port, c.options);
            // Reached only if Start returned without throwing.
            ADD_FAILURE() << "started";
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find(c.reason), std::string::npos) << e.Message();
        }
        // A refused start leaves the server not running.
        EXPECT_FALSE(server.Running());
    }
}

TEST(RdaServerStartTest, StopClosesConnectedClientsPromptly) {
    QTemporaryDir dir;
    ServerOptions options;
    options.database_path = testing::MakeTestDatabase(dir);
    RdaServer server(ServerLog::Silent());
    server.Start(0, options);
    std::vector<std::unique_ptr<testsupport::RawClient>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<testsupport::RawClient>());
        ASSERT_TRUE(clients.back()->Connect(server.Port()));
    }
    // Half a frame on one of them: its thread is inside a frame when the stop comes.
    clients[0]->Send(std::string("\x40\x00\x00\x00\x01", 5));
    const auto until = std::chrono::steady_clock::now() + 2s;
    // Connect returning does not mean the server has counted the connection, so this polls for up
    // to 2 seconds until all three are active.
    while (server.ActiveConnections() < 3 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(5ms);
    }
    const auto started = std::chrono::steady_clock::now();
    server.Stop();
    // Stop must return within 2 seconds even with one connection stuck inside a frame, and every
    // client then sees its connection close.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    for (auto& c : clients) EXPECT_TRUE(c->WaitForClose(kWaitMs));
}

TEST(ServerCommandLineTest, OptionsAndRefusals) {
    // The arguments exclude the program name: "stray" below is the first argument and is refused
    // as such.
    auto parse = [](std::vector<std::string> args) { return ParseCommandLine(args); };

    CommandLine defaults = parse({});
    EXPECT_EQ(defaults.error, "");
    EXPECT_EQ(defaults.options.port, 9406);
    EXPECT_EQ(defaults.options.bind_address, "127.0.0.1");
    EXPECT_EQ(defaults.options.database_path, "data/rda-demo.sqlite");
    EXPECT_EQ(defaults.options.encryption, etRdaEncrypt);
    ASSERT_EQ(defaults.options.users.size(), 1u);
    EXPECT_EQ(defaults.options.users[0].name, "QORVA");
    EXPECT_EQ(defaults.options.users[0].password, "GATEPASS");

    // "--user a:b:c" splits at the first colon, giving user a with password "b:c", and "d:" gives
    // user d an empty password; the idle timeout is in seconds, and a negative fault length is
    // accepted.
    CommandLine full = parse({"--port",      "0",     "--bind",         "127.0.0.2",
                              "--db",        "x.db",  "--zlib",         "--compress-rows",
                              "--user",      "a:b:c", "--user",         "d:",
                              "--cookies",   "off",   "--idle-timeout", "30",
                              "--max-frame", "1000",  "--fault-length", "-7"});
    EXPECT_EQ(full.error, "");
    EXPECT_EQ(full.options.port, 0);
    EXPECT_EQ(full.options.bind_address, "127.0.0.2");
    EXPECT_EQ(full.options.database_path, "x.db");
    EXPECT_TRUE(full.options.zlib);
    EXPECT_TRUE(full.options.compress_rows);
    ASSERT_EQ(full.options.users.size(), 2u);
    EXPECT_EQ(full.options.users[0].password, "b:c");  // the password may hold ':'
    EXPECT_EQ(full.options.users[1].password, "");
    EXPECT_EQ(full.options.cookies, CookieMode::kOff);
    EXPECT_EQ(full.options.idle_timeout, 30s);
    EXPECT_EQ(full.options.max_frame_bytes, 1000);
    EXPECT_EQ(full.options.faults.lie_length, -7);

    // --des-key on its own switches to DES; together with --cipher it is refused below.
    EXPECT_EQ(parse({"--cipher", "none"}).options.encryption, etNoEncryption);
    EXPECT_EQ(parse({"--des-key", "k"}).options.encryption, etDESEncrypt);
    EXPECT_TRUE(parse({"--help"}).show_help);

    const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
        {{"--port", "65536"}, "--port: not a port number: 65536"},
        {{"--port"}, "--port: needs a value"},
        {{"--cipher", "aes"}, "--cipher: expected none or rda, got aes"},
        {{"--user", "nocolon"}, "--user: expected NAME:PASSWORD, got nocolon"},
        {{"--des-key", "k", "--cipher", "rda"}, "--des-key: cannot be combined with --cipher"},
        {{"--frobnicate"}, "--frobnicate: unknown option (see --help)"},
        {{"stray"}, "stray: unknown argument (see --help)"},
    };
    // Each refused list yields exactly this text, naming the option or argument at fault.
    for (const auto& [args, error] : refused) EXPECT_EQ(parse(args).error, error);
}

// ---- the program ------------------------------------------------------------------------------

// The program sits beside the test programs' folder: <build>/src/rda-server.
QString ProgramPath() {
    // applicationDirPath needs the core application to exist, hence the call first.
    testsupport::EnsureCoreApplication();
    return QFileInfo(QCoreApplication::applicationDirPath() + "/../src/rda-server")
        .absoluteFilePath();
}

// The program runs in a temporary working folder with port 0, so its demo database lands under
// that folder and the port must be read from its stderr.
TEST(RdaServerProgramTest, ServesUntilSigtermThenExitsCleanly) {
    ASSERT_TRUE(QFileInfo::exists(ProgramPath()))
        << ProgramPath().toStdString() << " missing: build the rda-server target";
    QTemporaryDir dir;
    QProcess program;
    program.setWorkingDirectory(dir.path());
    program.start(ProgramPath(), {"--port", "0"});
    ASSERT_TRUE(program.waitForStarted(kWaitMs));

    // The listening line names the port; the demo database is made under ./data.
    std::string err;
    const auto until = std::chrono::steady_clock::now() + 10s;
    std::size_t at = std::string::npos;
    // The loop waits for a newline after the listening text, so a port number only partly read is
    // never parsed.
    while ((at = err.find("listening on 127.0.0.1:")) == std::string::npos ||
           err.find('\n', at) == std::string::npos) {
        // Fails the test with the stderr read so far once 10 seconds pass without a complete line.
        ASSERT_LT(std::chrono::steady_clock::now(), until) << err;
        program.waitForReadyRead(100);
        err += program.readAllStandardError().toStdString();
    }
    const int port = std::stoi(err.substr(at + std::strlen("listening on 127.0.0.1:")));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("data/rda-demo.sqlite")));

    testsupport::RawClient client;
    ASSERT_TRUE(client.Connect(static_cast<std::uint16_t>(port)));
    TRdaTransforms transforms;
    transforms.SetEncryption(etRdaEncrypt);
    // A raw select framed with the default cipher; the server answers with two frames, the field
    // definitions and then the rows.
    client.Send(testing::SelectFrame(1, "SELECT VersionNumber FROM SYMASTER", transforms));
    auto defs = client.ReceiveFrame(kWaitMs);
    auto rows = client.ReceiveFrame(kWaitMs);
    ASSERT_TRUE(defs && rows);
    TRdaStringLine reply = testing::ClientRead(*rows, transforms);
    // Token 5 marks the rows reply; the integer before the rows text is read and discarded.
    EXPECT_EQ(reply.Token(), 5);
    reply.ReadInteger();
    EXPECT_EQ(RowsOf(reply.ReadText()), (std::vector<std::vector<std::string>>{{"6.251"}}));

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(kWaitMs));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    err += program.readAllStandardError().toStdString();
    EXPECT_NE(err.find("connection 1 from 127.0.0.1:"), std::string::npos) << err;
    EXPECT_TRUE(client.WaitForClose(kWaitMs));
}

TEST(RdaServerProgramTest, HelpAndBadArguments) {
    ASSERT_TRUE(QFileInfo::exists(ProgramPath()))
        << ProgramPath().toStdString() << " missing: build the rda-server target";
    QProcess help;
    help.start(ProgramPath(), {"--help"});
    ASSERT_TRUE(help.waitForFinished(kWaitMs));
    EXPECT_EQ(help.exitCode(), 0);
    // --help exits 0 and writes the usage text to standard output.
    EXPECT_TRUE(help.readAllStandardOutput().startsWith("Usage: rda-server"));

    QProcess bad;
    bad.start(ProgramPath(), {"--port", "x"});
    ASSERT_TRUE(bad.waitForFinished(kWaitMs));
    // A port value that is not a number exits with code 2 and names the error on standard error.
    EXPECT_EQ(bad.exitCode(), 2);
    EXPECT_TRUE(bad.readAllStandardError().contains("--port: not a port number: x"));
}

}  // namespace
}  // namespace server
