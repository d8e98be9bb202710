// A whole result read packet by packet with the next request sent ahead, against the reference
// server on loopback: the same rows, record ids, packet events and errors as one packet after the
// other, every request but the last out before its packet before is parsed; a server error in a
// middle packet, a connection lost on the way, and the server's cursor released on close.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "dataclient/client_socket.h"
#include "dataserver/rda_server.h"
#include "datasets/client_dataset.h"
#include "datasets/db_errors.h"
#include "platform/exception.h"
#include "platform/user_messages.h"
#include "serverbase/server_log.h"
#include "support/qt_app.h"
#include "support/recording_relay.h"

namespace {

constexpr int kPacketRows = 10;

// n rows of an integer, a text, a double and a date.
std::string NumberedRows(int n) {
    return "with recursive n(x) as (select 1 union all select x + 1 from n where x < " +
           std::to_string(n) +
           ") select x as ID, printf('%040d', x) as NAME, x * 0.5 as AMOUNT, "
           "date('2020-01-01', '+' || (x % 1000) || ' days') as D from n where x <= " +
           std::to_string(n);
}

// 95 rows; the step that reaches row 37 fails, inside the fourth packet of ten.
const char* const kFailsAtRow37 =
    "with recursive n(x) as (select 1 union all select x + 1 from n where x < 95) "
    "select x as ID, case when abs(-9223372036854775807 - (x = 37)) > 0 then x end as V from n";

constexpr int kSilenceMs = 3000;

// Counts the frames it sends. No wait of a test may hang: a reply that never comes fails it.
class CountingSocket : public TRdaClientSocket {
  public:
    CountingSocket() { SetSilenceTimeoutMs(kSilenceMs); }
    void SendRaw(const std::string& bytes) override {
        ++framesSent;
        TRdaClientSocket::SendRaw(bytes);
    }
    int framesSent = 0;
};

// Notes, for every rows text it takes whole, how many frames the socket had sent by then.
class WatchedDataSet : public TRdaClientDataSet {
  public:
    explicit WatchedDataSet(CountingSocket& socket)
        : TRdaClientDataSet("DataSet"), socket_(socket) {}
    void ReceiveRows(int packetCode, const std::string& rowsText) override {
        sentAtPacket.push_back(socket_.framesSent);
        TRdaClientDataSet::ReceiveRows(packetCode, rowsText);
    }
    std::vector<int> sentAtPacket;

  private:
    CountingSocket& socket_;
};

// Every row as text, with its record id.
std::vector<std::string> Rows(TRdaClientDataSet& ds) {
    std::vector<std::string> out;
    if (!ds.Active()) return out;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        std::string row = std::to_string(ds.RowList()->RecordId(ds.RecNo() - 1)) + ":";
        for (int i = 0; i < ds.Fields().Count(); ++i) row += ds.Fields()[i].AsString() + "|";
        out.push_back(std::move(row));
    }
    return out;
}

enum class Entry { kOpenWithAllRows, kOpenThenFetchAll };

// What a whole read left behind.
struct Outcome {
    std::vector<std::string> rows;
    std::vector<int> packetEvents;
    int cursorId = 0;
    std::string error;
    // Frames sent when each packet taken whole reached the dataset, counted from the select on.
    std::vector<int> sentAtPacket;
    std::chrono::milliseconds took{0};
    int streamedReplies = 0;  // rows replies handed on while they arrived
    bool operator==(const Outcome& o) const {
        return rows == o.rows && packetEvents == o.packetEvents && cursorId == o.cursorId &&
               error == o.error;
    }
    // What a failed comparison shows: enough to see which part differs.
    friend void PrintTo(const Outcome& o, std::ostream* os) {
        *os << o.rows.size() << " rows";
        if (!o.rows.empty())
            *os << " (first " << o.rows.front() << ", last " << o.rows.back() << ")";
        *os << ", packet events";
        for (int rows : o.packetEvents) *os << " " << rows;
        *os << ", cursor " << o.cursorId << ", error \"" << o.error << "\", took " << o.took.count()
            << " ms, streamed replies " << o.streamedReplies;
    }
};

class ClientPacketsAheadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::EnsureCoreApplication();
        ASSERT_TRUE(folder.isValid());
        server::ServerOptions options;
        options.database_path = folder.filePath("demo.sqlite").toStdString();
        server.Start(0, options);
    }
    void TearDown() override { server.Stop(); }

    // Reads the whole result of sql one way or the other through a socket of its own.
    Outcome Read(const std::string& sql, bool ahead, Entry entry, int port = 0,
                 std::size_t streamThreshold = SIZE_MAX, int packetRows = kPacketRows) {
        CountingSocket socket;
        socket.SetEncryption(etRdaEncrypt);
        socket.OnDisconnect = [](TRdaCustomClientSocket*) {};
        socket.RowsStreamThreshold = streamThreshold;
        socket.SetPort(port ? port : server.Port());
        socket.ConnectAndWait();
        EXPECT_TRUE(socket.Active());
        WatchedDataSet ds(socket);
        ds.SetRdaClientSocket(&socket);
        ds.SetReadOnly(true);
        ds.RowsToReturn = packetRows;
        ds.PacketsAhead = ahead;
        ds.FetchAllPackets = entry == Entry::kOpenWithAllRows;
        Outcome outcome;
        ds.OnAfterPacketFetch = [&](TRdaClientDataSet&, int rows) {
            outcome.packetEvents.push_back(rows);
        };
        ds.SQL().Add(sql);
        const int sentBefore = socket.framesSent;
        const auto started = std::chrono::steady_clock::now();
        try {
            ds.Open();
            if (entry == Entry::kOpenThenFetchAll) ds.FetchAll();
        } catch (const Exception& e) {
            outcome.error = e.Message();
        }
        outcome.took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started);
        outcome.rows = Rows(ds);
        outcome.cursorId = ds.ServerCursorId();
        for (int sent : ds.sentAtPacket) outcome.sentAtPacket.push_back(sent - sentBefore);
        outcome.streamedReplies = socket.StreamedRowsReplies();
        ds.Close();
        socket.DisconnectAndWait();
        return outcome;
    }

    QTemporaryDir folder;
    server::RdaServer server{server::ServerLog::Silent()};
    platform::ScriptedUserMessages messages;
    platform::ScopedUserMessages scoped{messages};
};

TEST_F(ClientPacketsAheadTest, RowsReadAheadEqualRowsReadOnePacketAtATime) {
    for (Entry entry : {Entry::kOpenWithAllRows, Entry::kOpenThenFetchAll}) {
        for (int size : {0, 1, kPacketRows, kPacketRows + 1, 95}) {
            SCOPED_TRACE(std::to_string(size) + " rows, " +
                         (entry == Entry::kOpenWithAllRows ? "opened with all rows" : "FetchAll"));
            const Outcome one = Read(NumberedRows(size), false, entry);
            const Outcome ahead = Read(NumberedRows(size), true, entry);
            EXPECT_EQ(ahead, one);
            ASSERT_EQ(one.rows.size(), static_cast<std::size_t>(size));
            if (size > 0) {
                EXPECT_EQ(one.rows.front(),
                          "1:1|0000000000000000000000000000000000000001|0.5|2020-01-02|");
            }
            const int packets = size / kPacketRows + (size % kPacketRows ? 1 : 0);
            EXPECT_EQ(one.packetEvents.size(), static_cast<std::size_t>(std::max(0, packets - 1)));
            EXPECT_EQ(one.cursorId, packets > 1 ? -1 : 0);
            // Packet k reached the dataset after the select and k - 1 requests; read ahead, the
            // request for packet k + 1 had left too, except behind the last packet and behind
            // the first when the reading starts only after Open.
            ASSERT_EQ(ahead.sentAtPacket.size(), one.sentAtPacket.size());
            for (std::size_t k = 0; k < one.sentAtPacket.size(); ++k) {
                const bool last = k + 1 == one.sentAtPacket.size();
                const bool before = entry == Entry::kOpenThenFetchAll && k == 0;
                EXPECT_EQ(one.sentAtPacket[k], static_cast<int>(k) + 1) << "packet " << k + 1;
                EXPECT_EQ(ahead.sentAtPacket[k], static_cast<int>(k) + (last || before ? 1 : 2))
                    << "packet " << k + 1;
            }
        }
    }
}

TEST_F(ClientPacketsAheadTest, PacketsStreamedOrWholeGiveTheSameRows) {
    // 30,000 rows in packets of 5,000 (about 350 KB each), arriving over several reads: every
    // packet, the first and the ones appended to it, is handed on while it arrives.
    const std::string sql = NumberedRows(30000);
    const Outcome one = Read(sql, false, Entry::kOpenWithAllRows, 0, SIZE_MAX, 5000);
    ASSERT_EQ(one.rows.size(), 30000u);
    EXPECT_EQ(one.packetEvents, std::vector<int>(5, 5000));
    EXPECT_EQ(one.streamedReplies, 0);
    for (bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "ahead" : "one at a time");
        const Outcome streamed = Read(sql, ahead, Entry::kOpenWithAllRows, 0, 4096, 5000);
        EXPECT_EQ(streamed, one);
        EXPECT_GT(streamed.streamedReplies, 1);
    }
}

TEST_F(ClientPacketsAheadTest, AServerErrorInAMiddlePacketStopsTheReadingAndReleasesTheCursor) {
    testsupport::RecordingRelay relay(server.Port());
    for (Entry entry : {Entry::kOpenThenFetchAll, Entry::kOpenWithAllRows}) {
        for (bool ahead : {false, true}) {
            SCOPED_TRACE(std::string(ahead ? "ahead" : "one at a time") +
                         (entry == Entry::kOpenWithAllRows ? ", opened with all rows" : ""));
            const int connection = relay.Accepted();
            const Outcome outcome = Read(kFailsAtRow37, ahead, entry, relay.Port());
            EXPECT_EQ(outcome.error, "[RDA SERVER ERROR]integer overflow");
            EXPECT_EQ(outcome.cursorId, 0);
            if (entry == Entry::kOpenThenFetchAll) {
                // The rows of the three packets before the failing one stay, numbered as ever
                // (the open of the first packet moved the record id counter past row 10).
                ASSERT_EQ(outcome.rows.size(), 30u);
                EXPECT_EQ(outcome.rows.back(), "31:30|30|");
                EXPECT_EQ(outcome.packetEvents, (std::vector<int>{10, 10}));
            } else {
                EXPECT_TRUE(outcome.rows.empty());  // a failed Open leaves the dataset closed
            }
            // Requests: the select, packets 2, 3 and 4, then the release of the cursor; nothing
            // after the error but the release.
            ASSERT_TRUE(relay.WaitForFrames(connection, 6, 5000));
            std::vector<int> tokens;
            for (const std::string& frame : relay.FramesOf(connection)) {
                tokens.push_back(static_cast<unsigned char>(frame.at(0) - 4));
            }
            EXPECT_EQ(tokens, (std::vector<int>{48, 3, 33, 33, 33, 34})) << ahead;
        }
    }
}

TEST_F(ClientPacketsAheadTest, AConnectionLostMidwayEndsTheReadingWithAClearError) {
    testsupport::RecordingRelay relay(server.Port());
    // The server's frames: server information, field definitions, then the packets. The cut
    // falls in the middle of the fourth packet.
    relay.CutServerFrames(5);
    for (Entry entry : {Entry::kOpenThenFetchAll, Entry::kOpenWithAllRows}) {
        SCOPED_TRACE(entry == Entry::kOpenWithAllRows ? "opened with all rows" : "FetchAll");
        const Outcome one = Read(NumberedRows(95), false, entry, relay.Port());
        const Outcome ahead = Read(NumberedRows(95), true, entry, relay.Port());
        EXPECT_EQ(ahead, one);
        // Handed on while they arrive, the cut packet's rows that came are taken back.
        const Outcome streamed = Read(NumberedRows(95), true, entry, relay.Port(), 64);
        EXPECT_EQ(streamed, one);
        EXPECT_GT(streamed.streamedReplies, 0);
        EXPECT_EQ(one.error, "The connection to the server at 127.0.0.1 on Port:" +
                                 std::to_string(relay.Port()) +
                                 " ended before the last packet of the result arrived; run the "
                                 "query again.");
        // The end of the connection is seen at once, not after the silence bound.
        EXPECT_LT(one.took.count(), kSilenceMs);
        EXPECT_LT(ahead.took.count(), kSilenceMs);
        EXPECT_EQ(one.packetEvents, (std::vector<int>{10, 10}));
        EXPECT_EQ(one.cursorId, 0);
        if (entry == Entry::kOpenThenFetchAll) {
            // The packets that arrived whole stay.
            ASSERT_EQ(one.rows.size(), 30u);
            EXPECT_EQ(one.rows.back(),
                      "31:30|0000000000000000000000000000000000000030|15|2020-01-31|");
        } else {
            // An Open that ends with the socket down closes the dataset again until the socket
            // connects, with or without packets read ahead.
            EXPECT_TRUE(one.rows.empty());
        }
    }
}

TEST_F(ClientPacketsAheadTest, TheServersCursorIsReleasedOnClose) {
    testsupport::RecordingRelay relay(server.Port());
    CountingSocket socket;
    socket.SetEncryption(etRdaEncrypt);
    socket.OnDisconnect = [](TRdaCustomClientSocket*) {};
    socket.SetPort(relay.Port());
    socket.ConnectAndWait();
    ASSERT_TRUE(socket.Active());
    WatchedDataSet ds(socket);
    ds.SetRdaClientSocket(&socket);
    ds.SetReadOnly(true);
    ds.RowsToReturn = kPacketRows;
    ds.SQL().Add(NumberedRows(95));
    ds.Open();
    const int cursor = ds.ServerCursorId();
    ASSERT_GT(cursor, 0);
    // Navigation reads one packet at a time, as ever: no request goes ahead of a packet.
    ds.First();
    while (!ds.Eof() && ds.RecordCount() < 40) ds.Next();
    ASSERT_EQ(ds.sentAtPacket.size(), 4u);
    const int first = ds.sentAtPacket[0];
    EXPECT_EQ(ds.sentAtPacket, (std::vector<int>{first, first + 1, first + 2, first + 3}));
    ds.Close();
    EXPECT_EQ(ds.ServerCursorId(), 0);
    // Server information, the select, three packets, the release.
    ASSERT_TRUE(relay.WaitForFrames(0, 6, 5000));
    EXPECT_EQ(static_cast<unsigned char>(relay.FramesOf(0).back().at(0) - 4), 34);
    // The server no longer knows the cursor, nor holds a packet read ahead for it.
    TRdaClientDataSet probe{"Probe"};
    probe.SetRdaClientSocket(&socket);
    socket.SendNextPacket(&probe, cursor, kPacketRows, soPackets);
    EXPECT_EQ(socket.TakeServerError(), "[RDA SERVER ERROR]The cursor " + std::to_string(cursor) +
                                            " is not open; run the query again");
    socket.DisconnectAndWait();
}

}  // namespace
