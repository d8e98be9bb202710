// The data server under abuse and at its limits, on loopback: results larger than a client takes,
// clients that never send, never read or never stop connecting, and request frames that would
// make it hold more than its cap. Each bad client ends within its bound, with its reason logged,
// and the next good client is served.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "dataclient/byte_order.h"
#include "dataserver/rda_server.h"
#include "dataserver/select_runner.h"
#include "protocol_helpers.h"
#include "support/qt_app.h"
#include "support/raw_client.h"

namespace server {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::ClientRead;
using testing::RequestFrame;
using testing::RowsOf;
using testing::SelectFrame;
using testsupport::RawClient;

constexpr int kWaitMs = 10000;
constexpr std::int64_t kClientFrameLimit = 104857600;

// Each client of the abuse tests holds a descriptor here, and the in-process server one more.
void RaiseOpenFileLimit() {
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    limit.rlim_cur = limit.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    ASSERT_GE(limit.rlim_cur, 1024u) << "the tests need 1024 descriptors";
}

std::string LengthField(std::int32_t n) {
    std::string out;
    rda::AppendInt32LE(out, n);
    return out;
}

// The next reply frame, read as far as its length field says whatever that is, so that a
// frame over the client's limit is seen rather than refused.
struct Frame {
    std::int64_t length = -1;
    TRdaStringLine message;
};

std::optional<Frame> ReadFrame(RawClient& c, TRdaTransforms& client, int timeoutMs = kWaitMs) {
    const std::string head = c.ReceiveExactly(4, timeoutMs);
    if (head.size() < 4) return std::nullopt;
    Frame frame;
    frame.length = rda::GetInt32LE(head.data());
    if (frame.length < 0) return frame;
    const std::string body = c.ReceiveExactly(static_cast<std::size_t>(frame.length), timeoutMs);
    if (body.size() != static_cast<std::size_t>(frame.length)) return std::nullopt;
    frame.message = ClientRead(body, client);
    return frame;
}

// Rows of ten 1000-character texts each: `rows` of them make rows x 10 KB of rows text.
std::string WideSelect(int rows) {
    return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
           std::to_string(rows) + ") SELECT n.i AS N, W.* FROM n, WIDE W ORDER BY n.i";
}

class FairServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        options_.database_path = testing::MakeTestDatabase(dir_);
        auto db = SqliteDb::Open(options_.database_path, SqliteDb::Mode::kReadWriteCreate);
        std::string columns;
        std::string values;
        for (int i = 1; i <= 10; ++i) {
            columns += ", C" + std::to_string(i) + " VARCHAR(1000)";
            values += ", printf('%.1000c', 'a')";
        }
        db->Execute("CREATE TABLE WIDE (ID INTEGER" + columns + "); INSERT INTO WIDE VALUES (1" +
                    values + ");");
        client_.SetEncryption(etRdaEncrypt);
    }

    void Start() { server_.Start(0, options_); }
    void TearDown() override {
        if (!HasFailure()) return;
        std::lock_guard lock(mutex_);
        for (const auto& l : lines_) std::cout << "server: " << l.substr(0, 300) << "\n";
    }

    std::shared_ptr<ServerLog> Log() {
        return std::make_shared<ServerLog>([this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
    }
    // The first log line holding `part`, waiting up to timeout for it; empty when none came.
    std::string WaitForLine(const std::string& part, std::chrono::milliseconds timeout = 5s) {
        const auto until = Clock::now() + timeout;
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                for (const auto& l : lines_)
                    if (l.find(part) != std::string::npos) return l;
            }
            if (Clock::now() > until) return {};
            std::this_thread::sleep_for(5ms);
        }
    }

    // A select of one ID on a fresh connection from `source`; true when its row came back.
    bool GoodClientServed(const char* source = nullptr) {
        RawClient c;
        if (!c.ConnectFrom(server_.Port(), source)) return false;
        TRdaTransforms client;
        client.SetEncryption(etRdaEncrypt);
        c.Send(SelectFrame(7, "SELECT ID FROM ITEMS WHERE ID = 7", client));
        auto defs = ReadFrame(c, client, 5000);
        auto rows = ReadFrame(c, client, 5000);
        if (!defs || !rows || rows->message.Token() != 5) return false;
        rows->message.ReadInteger();
        return RowsOf(rows->message.ReadText()) == std::vector<std::vector<std::string>>{{"7"}};
    }

    QTemporaryDir dir_;
    ServerOptions options_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
    RdaServer server_{Log()};
    TRdaTransforms client_;
};

// ---- results larger than one reply --------------------------------------------------------

// Reads the rows replies of a result asked for in packets of `rows_to_return` rows, asking for
// each further packet as the client does; checks every frame against `limit`. Returns the IDs
// in the order they came, and the number of rows replies.
std::pair<std::vector<int>, int> FetchInPackets(RawClient& c, TRdaTransforms& client,
                                                const std::string& sql, int rows_to_return,
                                                std::int64_t limit) {
    std::vector<int> ids;
    int packets = 0;
    c.Send(SelectFrame(1, sql, client, rows_to_return));
    auto defs = ReadFrame(c, client);
    EXPECT_TRUE(defs && defs->message.Token() == 1);
    if (!defs) return {ids, packets};
    EXPECT_LE(defs->length, limit);
    int cursor = 0;
    for (;;) {
        auto rows = ReadFrame(c, client);
        EXPECT_TRUE(rows.has_value());
        if (!rows) break;
        EXPECT_LE(rows->length, limit);
        EXPECT_EQ(rows->message.Token(), 5);
        if (rows->message.Token() != 5) break;
        ++packets;
        const int code = rows->message.ReadInteger();
        const std::string text = rows->message.ReadText();
        // Only the ID of every row is kept: a rows text of 100 MiB split into its fields would
        // take a gigabyte.
        std::size_t at = 0;
        while (at < text.size()) {
            ids.push_back(std::atoi(text.c_str() + at));
            at = text.find('\x04', at);
            if (at == std::string::npos) break;
            ++at;
        }
        if (packets == 1) {
            cursor = code;
            if (code == 0) break;  // the whole result came at once
            EXPECT_GT(code, 0);
        } else if (code == -2) {
            break;
        } else {
            EXPECT_EQ(code, -1);
            if (code != -1) break;
        }
        c.Send(RequestFrame(33, 1, {cursor, rows_to_return, 4}, client));
    }
    return {ids, packets};
}

std::vector<int> OneTo(int n) {
    std::vector<int> ids(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) ids[static_cast<std::size_t>(i)] = i + 1;
    return ids;
}

TEST_F(FairServerTest, AResultLargerThanOneReplyIsRefusedOrSentInPacketsWithinTheLimit) {
    // A lowered limit keeps the data small; the default one has its own test below.
    options_.max_reply_bytes = 1048576;
    Start();
    const std::int64_t limit = options_.max_reply_bytes;
    RawClient c;
    ASSERT_TRUE(c.Connect(server_.Port()));

    // 300 rows of 10 KB: three times what one reply may carry.
    c.Send(SelectFrame(1, WideSelect(300), client_));
    auto error = ReadFrame(c, client_);
    ASSERT_TRUE(error.has_value());
    EXPECT_LE(error->length, limit);
    ASSERT_EQ(error->message.Token(), 6);
    EXPECT_EQ(error->message.ReadText(), ResultTooLargeText(RowsTextLimit(limit)));
    EXPECT_NE(WaitForLine("ask for it in packets (RowsToReturn above 0)"), "");

    // Asked for in packets larger than a reply holds, the packets end early, each within the
    // limit, and every row comes once, in order.
    auto [ids, packets] = FetchInPackets(c, client_, WideSelect(300), 100000, limit);
    EXPECT_EQ(ids, OneTo(300));
    EXPECT_GE(packets, 3);

    // A single row larger than any reply cannot be sent at all.
    c.Send(SelectFrame(2, "SELECT printf('%.2000000c', 'b') AS HUGE", client_, 10));
    error = ReadFrame(c, client_);
    ASSERT_TRUE(error.has_value());
    ASSERT_EQ(error->message.Token(), 6);
    EXPECT_EQ(error->message.ReadText(), "A row of the result is larger than the " +
                                             std::to_string(RowsTextLimit(limit)) +
                                             " bytes one reply may carry");
    // The connection goes on.
    c.Send(SelectFrame(3, "SELECT ID FROM ITEMS WHERE ID = 4", client_));
    ASSERT_TRUE(ReadFrame(c, client_).has_value());
    auto rows = ReadFrame(c, client_);
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(rows->message.Token(), 5);
}

TEST_F(FairServerTest, TheDefaultLimitIsTheClientsOneHundredMebibytes) {
    EXPECT_EQ(ServerOptions().max_reply_bytes, kClientFrameLimit);
    Start();
    RawClient c;
    ASSERT_TRUE(c.Connect(server_.Port()));
    // 11,000 rows of 10 KB: a rows text of about 110 MB, more than the client takes.
    const auto started = Clock::now();
    c.Send(SelectFrame(1, WideSelect(11000), client_));
    auto error = ReadFrame(c, client_, 60000);
    ASSERT_TRUE(error.has_value());
    EXPECT_LE(error->length, kClientFrameLimit);
    ASSERT_EQ(error->message.Token(), 6) << "a frame of " << error->length << " bytes";
    EXPECT_EQ(error->message.ReadText(), ResultTooLargeText(RowsTextLimit(kClientFrameLimit)));
    std::cout << "refused in " << (Clock::now() - started) / 1ms << " ms\n";

    auto [ids, packets] = FetchInPackets(c, client_, WideSelect(11000), 1000000, kClientFrameLimit);
    EXPECT_EQ(ids.size(), 11000u);
    EXPECT_TRUE(ids == OneTo(11000));
    EXPECT_EQ(packets, 2);
}

// ---- clients that do not send, do not read, do not stop ---------------------------------------

TEST_F(FairServerTest, AClientThatDoesNotReadItsReplyIsClosedAfterTheWriteTimeOut) {
    options_.write_timeout = 500ms;
    Start();
    RawClient slow;
    ASSERT_TRUE(slow.Connect(server_.Port()));
    // A reply of about 20 MB, far more than the socket buffers take; the client reads nothing.
    slow.Send(SelectFrame(1, WideSelect(2000), client_));
    const std::string line = WaitForLine("took no byte of the reply for 500 ms", 10s);
    EXPECT_NE(line, "");
    EXPECT_NE(line.find("closed after an error"), std::string::npos) << line;
    EXPECT_TRUE(GoodClientServed());
}

TEST_F(FairServerTest, AConnectionMustSendItsFirstRequestInTime) {
    options_.first_message_timeout = 300ms;
    Start();
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Half a frame is no request: its bytes do not extend the time.
    const std::vector<Case> cases = {
        {"nothing", ""},
        {"half a frame", SelectFrame(1, "SELECT 1", client_).substr(0, 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient silent;
        ASSERT_TRUE(silent.Connect(server_.Port()));
        const auto started = Clock::now();
        if (!c.bytes.empty()) silent.Send(c.bytes);
        EXPECT_TRUE(silent.WaitForClose(kWaitMs));
        const auto took = Clock::now() - started;
        EXPECT_GE(took, 250ms);
        EXPECT_LT(took, 3s);
    }
    EXPECT_NE(WaitForLine("no request within 300 ms of connecting"), "");
    EXPECT_TRUE(GoodClientServed());
}

TEST_F(FairServerTest, KeepAlivesKeepAConnectionAndSilenceEndsIt) {
    options_.idle_timeout = 400ms;
    Start();
    RawClient live;
    ASSERT_TRUE(live.Connect(server_.Port()));
    // Keep-alives every 100 ms for well over the idle time.
    const auto until = Clock::now() + 1200ms;
    while (Clock::now() < until) {
        ASSERT_TRUE(live.Send(RequestFrame(15, 0, {rda::coded::kKeepAlive, ""}, client_)));
        std::this_thread::sleep_for(100ms);
    }
    live.Send(RequestFrame(15, 0, {rda::coded::kPing, "ping"}, client_));
    auto pong = ReadFrame(live, client_, 2000);
    ASSERT_TRUE(pong.has_value()) << "the connection was cut although its client was alive";
    EXPECT_EQ(pong->message.Token(), 15);
    EXPECT_EQ(WaitForLine("idle", 0ms), "");
    // Silent from here: closed after the idle time.
    const auto started = Clock::now();
    EXPECT_TRUE(live.WaitForClose(kWaitMs));
    EXPECT_GE(Clock::now() - started, 350ms);
    EXPECT_NE(WaitForLine("idle for 400 ms"), "");
}

TEST_F(FairServerTest, TheDefaultsBoundFirstRequestIdleTimeAndWrites) {
    const ServerOptions defaults;
    EXPECT_EQ(defaults.first_message_timeout, 30s);
    EXPECT_EQ(defaults.idle_timeout, 3600s);
    EXPECT_EQ(defaults.write_timeout, 60s);
    EXPECT_EQ(defaults.max_connections_per_peer, 64);
    EXPECT_LT(defaults.max_connections_per_peer, defaults.max_connections);
    EXPECT_EQ(defaults.max_frame_bytes, 1048576);
    EXPECT_EQ(defaults.max_pending_bytes, 64 * 1048576);
}

TEST(FairServerOptionsTest, TheCommandLineSetsEveryLimit) {
    const CommandLine line =
        ParseCommandLine({"--max-connections-per-peer", "9", "--first-message-timeout", "5",
                          "--idle-timeout", "0", "--write-timeout", "7", "--max-frame", "4096",
                          "--max-pending", "1000000", "--max-reply", "2000000"});
    ASSERT_EQ(line.error, "");
    EXPECT_EQ(line.options.max_connections_per_peer, 9);
    EXPECT_EQ(line.options.first_message_timeout, 5s);
    EXPECT_EQ(line.options.idle_timeout, 0s);
    EXPECT_EQ(line.options.write_timeout, 7s);
    EXPECT_EQ(line.options.max_frame_bytes, 4096);
    EXPECT_EQ(line.options.max_pending_bytes, 1000000);
    EXPECT_EQ(line.options.max_reply_bytes, 2000000);
    EXPECT_EQ(ParseCommandLine({"--max-reply", "104857601"}).error,
              "--max-reply: expected 1048576 to 104857600 bytes, got 104857601");
    EXPECT_EQ(ParseCommandLine({"--write-timeout", "-1"}).error,
              "--write-timeout: expected seconds (0 to 86400), got -1");
    EXPECT_NE(HelpText().find("--max-connections-per-peer N"), std::string::npos);
}

TEST_F(FairServerTest, ThreeHundredIdleConnectionsFromOneAddressLeaveRoomForOthers) {
    RaiseOpenFileLimit();
    Start();
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 300; ++i) {
        auto c = std::make_unique<RawClient>();
        ASSERT_TRUE(c->Connect(server_.Port())) << i;
        idle.push_back(std::move(c));
    }
    // The connections beyond the address's share are closed at once, with the reason.
    TRdaTransforms reader;
    reader.SetEncryption(etRdaEncrypt);
    auto reason = ReadFrame(*idle.back(), reader, 5000);
    ASSERT_TRUE(reason.has_value());
    ASSERT_EQ(reason->message.Token(), 64);
    EXPECT_NE(reason->message.ReadText().find("64 connections from 127.0.0.1 already served"),
              std::string::npos);
    EXPECT_TRUE(idle.back()->WaitForClose(5000));
    const auto until = Clock::now() + 5s;
    while (server_.ConnectionsRefused() < 236 && Clock::now() < until)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(server_.ConnectionsRefused(), 236);
    EXPECT_EQ(server_.ActiveConnections(), 64);

    // Another client address is served at once, while the 64 stay connected.
    const auto started = Clock::now();
    EXPECT_TRUE(GoodClientServed("127.0.0.2"));
    EXPECT_LT(Clock::now() - started, 1s);
    EXPECT_TRUE(GoodClientServed("127.0.0.3"));
}

// ---- request frames ---------------------------------------------------------------------------

TEST_F(FairServerTest, RequestFramesAreKeptToTheirLimitButAnSqlTextOfAlmostAMebibyteIsServed) {
    Start();
    {
        RawClient big;
        ASSERT_TRUE(big.Connect(server_.Port()));
        big.Send(LengthField(2 * 1048576) + std::string(1000, 'x'));
        EXPECT_TRUE(big.WaitForClose(kWaitMs));
        EXPECT_NE(WaitForLine("Frame of 2097152 bytes is larger than the limit of 1048576 bytes"),
                  "");
    }
    RawClient c;
    ASSERT_TRUE(c.Connect(server_.Port()));
    const std::string sql = "SELECT ID FROM ITEMS WHERE ID = 5 -- " + std::string(1000000, 'x');
    c.Send(SelectFrame(1, sql, client_));
    ASSERT_TRUE(ReadFrame(c, client_).has_value());
    auto rows = ReadFrame(c, client_);
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(rows->message.Token(), 5);
}

// Sends one frame of `size` bytes as fast as the server takes it; returns when the server
// closed the connection or took it all.
void SendFrame(std::uint16_t port, std::int32_t size) {
    RawClient c;
    if (!c.Connect(port)) return;
    std::string chunk(1 << 20, 'q');
    if (!c.Send(LengthField(size))) return;
    for (std::int32_t sent = 0; sent < size; sent += static_cast<std::int32_t>(chunk.size())) {
        if (!c.Send(chunk.substr(
                0, std::min<std::size_t>(chunk.size(), static_cast<std::size_t>(size - sent)))))
            return;
    }
    c.WaitForClose(kWaitMs);
}

TEST_F(FairServerTest, ThreeFramesOfOneHundredMebibytesStayWithinTheBufferCap) {
    // Frames as large as the protocol allows, so that only the shared cap holds them back.
    options_.max_frame_bytes = kClientFrameLimit;
    Start();
    std::vector<std::thread> senders;
    for (int i = 0; i < 3; ++i)
        senders.emplace_back([this] { SendFrame(server_.Port(), kClientFrameLimit); });
    for (auto& t : senders) t.join();
    EXPECT_LE(server_.PeakPendingRequestBytes(),
              static_cast<std::size_t>(options_.max_pending_bytes));
    // The cap was reached (the frames are larger than it), and every frame was refused.
    EXPECT_GT(server_.PeakPendingRequestBytes(),
              static_cast<std::size_t>(options_.max_pending_bytes) - 3 * 1048576);
    EXPECT_NE(WaitForLine("bytes of unfinished requests, its limit of 67108864"), "");
    const auto until = Clock::now() + 5s;
    while (server_.PendingRequestBytes() != 0 && Clock::now() < until)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(server_.PendingRequestBytes(), 0u);
    EXPECT_TRUE(GoodClientServed());
}

// ---- the program, measured from outside -------------------------------------------------------

QString ProgramPath() {
    testsupport::EnsureCoreApplication();
    return QFileInfo(QCoreApplication::applicationDirPath() + "/../src/rda-server")
        .absoluteFilePath();
}

// The peak resident memory of a process, in bytes (VmHWM of /proc/PID/status).
std::int64_t PeakResidentBytes(qint64 pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    }
    return -1;
}

// rda-server as a child process on a free port, stopped at the end.
class ServerProgram {
  public:
    explicit ServerProgram(const QStringList& extra) {
        if (!dir_.isValid()) return;
        // The sanitizer build keeps freed blocks aside for a while; what is measured is what the
        // server holds, so it gets them back at once.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":quarantine_size_mb=0");
        process_.setProcessEnvironment(env);
        process_.setWorkingDirectory(dir_.path());
        process_.start(ProgramPath(), QStringList{"--port", "0", "--no-echo"} + extra);
        if (!process_.waitForStarted(kWaitMs)) return;
        const auto until = Clock::now() + 20s;
        std::size_t at = std::string::npos;
        while ((at = err_.find("listening on 127.0.0.1:")) == std::string::npos ||
               err_.find('\n', at) == std::string::npos) {
            if (Clock::now() > until || process_.state() != QProcess::Running) return;
            process_.waitForReadyRead(100);
            err_ += process_.readAllStandardError().toStdString();
        }
        port_ = static_cast<std::uint16_t>(
            std::stoi(err_.substr(at + std::strlen("listening on 127.0.0.1:"))));
    }
    ~ServerProgram() {
        if (process_.state() == QProcess::Running) {
            process_.terminate();
            process_.waitForFinished(kWaitMs);
        }
    }
    std::uint16_t Port() const { return port_; }
    qint64 Pid() const { return process_.processId(); }
    std::string Log() {
        process_.waitForReadyRead(50);
        err_ += process_.readAllStandardError().toStdString();
        return err_;
    }

  private:
    QTemporaryDir dir_;
    QProcess process_;
    std::string err_;
    std::uint16_t port_ = 0;
};

TEST(FairServerProgramTest, ThreeFramesOfOneHundredMebibytesDoNotGrowTheServerPastItsCap) {
    ASSERT_TRUE(QFileInfo::exists(ProgramPath())) << ProgramPath().toStdString();
    struct Case {
        const char* name;
        QStringList options;
        std::int64_t cap;  // what the server may hold for the three frames together
    };
    const std::vector<Case> cases = {
        // By default a frame this long is refused at its length field.
        {"defaults", {}, 0},
        // Frames as large as the protocol allows: the shared cap holds them back.
        {"frames up to 100 MiB, a cap of 32 MiB",
         {"--max-frame", "104857600", "--max-pending", "33554432"},
         33554432},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerProgram program(c.options);
        ASSERT_NE(program.Port(), 0) << program.Log();
        // A first request, so that the baseline includes a served client.
        {
            RawClient warm;
            ASSERT_TRUE(warm.Connect(program.Port()));
            TRdaTransforms client;
            client.SetEncryption(etRdaEncrypt);
            warm.Send(SelectFrame(1, "SELECT VersionNumber FROM SYMASTER", client));
            ASSERT_TRUE(warm.ReceiveFrame(kWaitMs).has_value());
        }
        const std::int64_t before = PeakResidentBytes(program.Pid());
        ASSERT_GT(before, 0);
        std::vector<std::thread> senders;
        for (int i = 0; i < 3; ++i)
            senders.emplace_back([&] { SendFrame(program.Port(), 104857600); });
        for (auto& t : senders) t.join();
        const std::int64_t after = PeakResidentBytes(program.Pid());
        const std::int64_t growth = after - before;
        std::cout << c.name << ": peak resident " << before / 1048576 << " MiB before, "
                  << after / 1048576 << " MiB after the three frames\n";
        // The allowance of 64 KiB per connection, the receive buffers of the connection
        // threads and the allocator's rounding stay well under 16 MiB.
        std::int64_t allowed = c.cap + 16 * 1048576;
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer's shadow of each frame buffer (a byte for every 8 the server reserves
        // for a frame, touched when the buffer is handed out) is the instrumentation's, not the
        // server's.
        if (c.cap > 0) allowed += 3 * 104857600 / 8;
#endif
        EXPECT_LT(growth, allowed);
        const std::string log = program.Log();
        EXPECT_NE(log.find(c.cap == 0 ? "is larger than the limit of 1048576 bytes"
                                      : "bytes of unfinished requests, its limit of 33554432"),
                  std::string::npos)
            << log;
    }
}

}  // namespace
}  // namespace server
