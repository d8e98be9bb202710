// Large rows replies handed to their dataset while they arrive: what the head of a frame must
// show for that, the pieces against scripted loopback peers, and every way such a reply can end
// (complete, flagged compressed, cut off by a disconnect, failing in the dataset).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "dataclient/client_socket.h"
#include "dataclient/dataset_link.h"
#include "dataclient/rows_reply_stream.h"
#include "dataclient/zlib_codec.h"
#include "platform/app_services.h"
#include "platform/user_messages.h"
#include "support/frame_peer.h"
#include "support/qt_app.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

constexpr int kPeerWaitMs = 3000;
using Clock = std::chrono::steady_clock;

std::string RowsBody(int token, int objectId, const std::string& packet, const std::string& rows,
                     const std::string& flag) {
    TRdaStringLine line;
    line.SetObjectId(objectId);
    line.AddText(packet);
    line.AddText(rows);
    line.AddText(flag);
    std::string body = line.Serialize();
    body[0] = static_cast<char>(token);  // tokens with the upper bit set too
    return body;
}

std::string Frame(std::string body, TRdaTransforms& t) {
    t.ServerTransformOutgoing(body);
    return rda::FrameOutgoing(body);
}

// A dataset that records how its rows arrive: whole, or in pieces with their arrival times.
class PieceDataSet : public IRdaDataSetLink {
  public:
    explicit PieceDataSet(TRdaClientSocket* socket) : socket_(socket) {}
    ~PieceDataSet() override { socket_->RemoveDataSet(this); }

    void ReceiveFieldDefinitions(const std::string&) override {}
    void ReceiveRows(int packetCode, const std::string& rowsText) override {
        wholeCode = packetCode;
        whole = rowsText;
        ++wholeCalls;
    }
    std::unique_ptr<IRdaRowsReceiver> BeginRows(int packetCode) override {
        if (!acceptPieces) return nullptr;
        streamedCode = packetCode;
        return std::make_unique<Receiver>(*this);
    }

    bool acceptPieces = true;
    int wholeCalls = 0;
    int wholeCode = -99;
    std::string whole;
    int streamedCode = -99;
    std::string pieces;
    int pieceCount = 0;
    Clock::time_point firstPieceAt{};
    std::size_t failAfter = std::string::npos;  // a Feed past this many bytes raises
    int finished = 0;
    int abandoned = 0;
    std::int64_t bytesInAtFinish = -1;  // the socket's byte count when the rows were finished

  private:
    class Receiver : public IRdaRowsReceiver {
      public:
        explicit Receiver(PieceDataSet& owner) : owner_(owner) {}
        void Feed(std::string_view piece) override {
            if (owner_.pieceCount++ == 0) owner_.firstPieceAt = Clock::now();
            owner_.pieces.append(piece);
            if (owner_.pieces.size() > owner_.failAfter) throw Exception("row 7 is damaged");
        }
        void Finish() override {
            ++owner_.finished;
            owner_.bytesInAtFinish = owner_.socket_->Transforms().BytesIn;
        }
        void Abandon() override { ++owner_.abandoned; }

      private:
        PieceDataSet& owner_;
    };
    TRdaClientSocket* socket_;
};

std::string SomeRows(std::size_t bytes) {
    std::string rows;
    for (int i = 0; rows.size() < bytes; ++i) rows += std::to_string(i) + "\x02name\x02\x04";
    return rows;
}

// Runs one select against a peer that answers it through `reply` (given the select's object
// id), and returns the error the user was shown (errors in a read handler go to the error box)
// or that was raised. A reply cut off by the peer ends with the disconnect, after the wait.
std::string Exchange(TRdaClientSocket& s, PieceDataSet& ds, TRdaTransforms& server,
                     const std::function<void(LoopbackConnection&, int objectId)>& reply) {
    platform::ScriptedUserMessages messages;
    platform::ScopedUserMessages scoped{messages};
    s.SetEncryption(etRdaEncrypt);
    s.OnDisconnect = [](TRdaCustomClientSocket*) {};
    LoopbackPeer peer([&](LoopbackConnection& conn) {
        ASSERT_TRUE(ReadMessage(conn, server, kPeerWaitMs).has_value());
        auto select = ReadMessage(conn, server, kPeerWaitMs);
        ASSERT_TRUE(select.has_value());
        reply(conn, select->ObjectId());
    });
    s.SetPort(peer.Port());
    s.ConnectAndWait();
    EXPECT_TRUE(s.Active());
    std::string raised;
    try {
        std::string error;
        s.SendSelect(&ds, "", error, "", 0, -1, "select x");
        const auto until = Clock::now() + 3s;
        // Until the reply has ended one way or another.
        while (s.Active() && Clock::now() < until && ds.finished + ds.abandoned == 0 &&
               ds.wholeCalls == 0 && messages.Shown().empty()) {
            platform::WaitForEvents(10, false);
        }
    } catch (const std::exception& e) {
        raised = e.what();
    }
    for (const platform::ShownMessage& shown : messages.Shown()) raised += shown.text;
    return raised;
}

// Sends a frame in two halves 200 ms apart, so that the reply is still arriving when the client
// first reads it; or only its first half, and the connection closes.
void SendInHalves(LoopbackConnection& conn, const std::string& frame, bool cutOff = false) {
    conn.Send(frame.substr(0, frame.size() / 2));
    if (cutOff) return;
    conn.Pause(200);
    conn.Send(frame.substr(frame.size() / 2));
    conn.HoldOpen(300);
}

class RowsStreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        EnsureCoreApplication();
        server.SetEncryption(etRdaEncrypt);
    }
    TRdaTransforms server;
};

TEST(RowsReplyHead, OnlyAReadableRowsReplyIsTakenInPieces) {
    const std::string rows = SomeRows(200);
    struct Case {
        const char* name;
        std::string body;
        std::size_t shown;  // bytes of the body Inspect gets to see
        TRdaRowsReplyStream::Verdict verdict;
    };
    const std::string good = RowsBody(5, 9, "17", rows, "0");
    const std::vector<Case> cases = {
        {"rows reply", good, good.size(), TRdaRowsReplyStream::Verdict::kYes},
        {"alternative token with the upper bit", RowsBody(11 | 128, 9, "0", rows, "0"), 400,
         TRdaRowsReplyStream::Verdict::kYes},
        {"header not in yet", good, 49, TRdaRowsReplyStream::Verdict::kNeedMore},
        {"first rows bytes not in yet", good, 53, TRdaRowsReplyStream::Verdict::kNeedMore},
        {"other token", RowsBody(1, 9, "17", rows, "0"), 400, TRdaRowsReplyStream::Verdict::kNo},
        {"packet code no number", RowsBody(5, 9, "1x", rows, "0"), 400,
         TRdaRowsReplyStream::Verdict::kNo},
        {"deflated rows text", RowsBody(5, 9, "0", rda::ZLibCompress(rows), "1"), 400,
         TRdaRowsReplyStream::Verdict::kNo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRdaRowsReplyStream::Head head;
        EXPECT_EQ(TRdaRowsReplyStream::Inspect(std::string_view(c.body).substr(0, c.shown),
                                               c.body.size(), true, head),
                  c.verdict);
    }
    TRdaRowsReplyStream::Head head;
    ASSERT_EQ(TRdaRowsReplyStream::Inspect(good, good.size(), true, head),
              TRdaRowsReplyStream::Verdict::kYes);
    EXPECT_EQ(head.objectId, 9);
    EXPECT_EQ(head.packetCode, 17);
    EXPECT_EQ(good.substr(head.rowsBegin, head.rowsEnd - head.rowsBegin), rows);
    EXPECT_EQ(good.substr(head.flagBegin, head.flagEnd - head.flagBegin), "0");

    // The rows text positioned before the packet code, or the flag before the rows: read whole.
    std::string swapped = good;
    for (int i = 0; i < 8; ++i) std::swap(swapped[6 + i], swapped[15 + i]);
    EXPECT_EQ(TRdaRowsReplyStream::Inspect(swapped, swapped.size(), true, head),
              TRdaRowsReplyStream::Verdict::kNo);
}

TEST_F(RowsStreamTest, ALargeReplyReachesTheDataSetWhileItArrives) {
    const std::string rows = SomeRows(300'000);
    TRdaClientSocket socket;
    socket.RowsStreamThreshold = 4096;
    PieceDataSet dataSet(&socket);
    Clock::time_point secondHalfSent{};
    std::size_t bigBody = 0;
    const std::string raised =
        Exchange(socket, dataSet, server, [&](LoopbackConnection& c, int id) {
            const std::string big = Frame(RowsBody(5, id, "0", rows, "0"), server);
            bigBody = big.size() - 4;
            const std::string frame = big + Frame(RowsBody(5, id, "0", "after\x04", "0"), server);
            const std::size_t half = frame.size() / 2;
            c.Send(frame.substr(0, half));
            c.Pause(300);
            secondHalfSent = Clock::now();
            c.Send(frame.substr(half));
            c.HoldOpen(1000);
        });
    EXPECT_EQ(raised, "");
    EXPECT_EQ(dataSet.pieces, rows);
    EXPECT_EQ(dataSet.finished, 1);
    EXPECT_EQ(dataSet.abandoned, 0);
    EXPECT_GT(dataSet.pieceCount, 1);
    // The byte count is that of the whole message, as when it is read whole.
    EXPECT_EQ(dataSet.bytesInAtFinish, static_cast<std::int64_t>(bigBody));
    // Rows were in the dataset before the rest of the frame was even sent.
    EXPECT_LT(dataSet.firstPieceAt, secondHalfSent);
    // The small reply behind it came whole, after the large one ended.
    const auto until = Clock::now() + 3s;
    while (dataSet.wholeCalls == 0 && Clock::now() < until) platform::WaitForEvents(10, false);
    EXPECT_EQ(dataSet.wholeCalls, 1);
    EXPECT_EQ(dataSet.whole, "after\x04");
}

TEST_F(RowsStreamTest, RepliesThatCannotBeTakenInPiecesArriveWhole) {
    struct Case {
        const char* name;
        bool accept;  // the dataset takes pieces
        std::size_t threshold;
        bool compressed;  // the server deflated the rows text
    };
    const std::string rows = SomeRows(50'000);
    for (const Case& c : std::vector<Case>{{"dataset says no", false, 4096, false},
                                           {"below the threshold", true, 1 << 20, false},
                                           {"deflated rows text", true, 16, true}}) {
        SCOPED_TRACE(c.name);
        TRdaClientSocket s;
        s.RowsStreamThreshold = c.threshold;
        PieceDataSet ds(&s);
        ds.acceptPieces = c.accept;
        const std::string text = c.compressed ? rda::ZLibCompress(rows) : rows;
        const std::string raised = Exchange(s, ds, server, [&](LoopbackConnection& conn, int id) {
            SendInHalves(conn,
                         Frame(RowsBody(5, id, "12", text, c.compressed ? "1" : "0"), server));
        });
        EXPECT_EQ(raised, "");
        EXPECT_EQ(ds.wholeCalls, 1);
        EXPECT_EQ(ds.whole, rows);
        EXPECT_EQ(ds.wholeCode, 12);
        EXPECT_EQ(ds.pieceCount, 0);
    }
}

TEST_F(RowsStreamTest, AReplyThatEndsBadlyLeavesNothingOrTheFirstError) {
    struct Case {
        const char* name;
        std::string flag;
        bool cutOff;
        std::size_t failAfter;
        std::string raised;  // empty: no error
        int abandoned;
    };
    const std::string rows = SomeRows(100'000);
    const std::vector<Case> cases = {
        // Read whole, inflating a text that is no zlib stream fails; nothing may stay.
        {"plain text flagged compressed", "1", false, std::string::npos,
         "Decompression error: data error", 1},
        {"flag no number", "x", false, std::string::npos, "'x' is not a valid integer value", 1},
        {"peer gone inside the frame", "0", true, std::string::npos, "", 1},
        // The dataset's own error: the rows before it stay, as when the text is read whole.
        {"dataset fails", "0", false, 70'000, "row 7 is damaged", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRdaClientSocket s;
        s.RowsStreamThreshold = 4096;
        PieceDataSet ds(&s);
        ds.failAfter = c.failAfter;
        const std::string raised = Exchange(s, ds, server, [&](LoopbackConnection& conn, int id) {
            SendInHalves(conn, Frame(RowsBody(5, id, "0", rows, c.flag), server), c.cutOff);
        });
        EXPECT_EQ(raised, c.raised);
        EXPECT_GT(ds.pieceCount, 0);
        EXPECT_EQ(ds.finished, 0);
        EXPECT_EQ(ds.abandoned, c.abandoned);
        EXPECT_EQ(ds.wholeCalls, 0);
        // Read whole, the same reply raises the same error.
        if (c.cutOff) continue;
        TRdaClientSocket whole;
        PieceDataSet wholeDs(&whole);
        wholeDs.acceptPieces = false;
        const std::string wholeRaised =
            Exchange(whole, wholeDs, server, [&](LoopbackConnection& conn, int id) {
                SendInHalves(conn, Frame(RowsBody(5, id, "0", rows, c.flag), server));
            });
        if (c.failAfter == std::string::npos) {
            EXPECT_EQ(wholeRaised, c.raised);
            EXPECT_EQ(wholeDs.wholeCalls, 0);
        }
    }
}

}  // namespace
