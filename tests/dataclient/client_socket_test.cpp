// The client socket against scripted loopback peers: connect, framing on the wire, replies
// by token, waits, socket errors and disconnects.
#include "dataclient/client_socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "dataclient/dataset_link.h"
#include "dataclient/param_list.h"
#include "dataclient/param_value.h"
#include "dataclient/status_bar.h"
#include "dataclient/zlib_codec.h"
#include "platform/app_services.h"
#include "platform/user_messages.h"
#include "support/frame_peer.h"
#include "support/pump_events.h"
#include "support/qt_app.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// Bound in milliseconds on each read a scripted peer makes, and on how long the first peer of the
// reconnect test holds its connection.
constexpr int kPeerWaitMs = 3000;

// Records what the dispatcher hands a dataset.
class RecordingDataSet : public IRdaDataSetLink {
  public:
    // A dataset leaves the registry of the socket it used when it goes away before it.
    explicit RecordingDataSet(TRdaClientSocket* socket = nullptr) : socket_(socket) {}
    // Keeps the socket from holding a pointer to a dataset that no longer exists; a dataset made
    // without a socket, as in the compression test, unregisters nothing.
    ~RecordingDataSet() override {
        if (socket_) socket_->RemoveDataSet(this);
    }
    void ReceiveFieldDefinitions(const std::string& text) override {
        events.push_back("defs:" + text);
    }
    // Records the packet code and the rows text as passed in, so a test can tell inflated rows
    // from compressed ones, then runs onRows, which a test uses to act from inside the dispatch.
    void ReceiveRows(int packetCode, const std::string& rowsText) override {
        events.push_back("rows:" + std::to_string(packetCode) + ":" + rowsText);
        if (onRows) onRows();
    }
    std::vector<std::string> events;
    std::function<void()> onRows;

  private:
    TRdaClientSocket* socket_;
};

class RecordingStatusBar : public TRdaStatusBar {
  public:
    // Keeps the last text for each panel index; the refusal test reads panel 0.
    void SetPanelText(int panel, const std::string& text) override { panels[panel] = text; }
    std::map<int, std::string> panels;
};

// Builds only the header of a reply; the caller appends whatever fields that token needs.
TRdaStringLine Reply(int token, int objectId = 0) {
    TRdaStringLine line;
    line.SetToken(token);
    line.SetObjectId(objectId);
    return line;
}

// Serializes a rows reply (packet code, rows text and compressed flag), passes it through the
// server's transforms, then frames it; the token defaults to 5.
std::string RowsFrame(TRdaTransforms& t, int objectId, int packet, const std::string& rows,
                      int compressed = 0, int token = 5) {
    TRdaStringLine line;
    // A token above 70 is serialized as 5 and then written over the first byte of the body, so a
    // value such as 133, which is 5 with the high bit set, reaches the wire unchanged.
    line.SetToken(token > 70 ? 5 : token);
    line.SetObjectId(objectId);
    line.AddInteger(packet);
    line.AddText(rows);
    line.AddInteger(compressed);
    std::string body = line.Serialize();
    if (token > 70) body[0] = static_cast<char>(token);
    // Only the body is transformed; the frame added afterwards wraps the transformed body.
    t.ServerTransformOutgoing(body);
    return rda::FrameOutgoing(body);
}

// A reply carrying one text field, used here for field definitions (token 1) and server errors
// (token 6).
std::string TextFrame(TRdaTransforms& t, int token, int objectId, const std::string& text) {
    TRdaStringLine line = Reply(token, objectId);
    line.AddText(text);
    return ReplyFrame(std::move(line), t);
}

class ClientSocketTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A core application must exist before the socket runs its event-driven connect and reads.
        EnsureCoreApplication();
        socket.SetEncryption(etRdaEncrypt);
        // An OnDisconnect handler, even an empty one, keeps a server's close from showing an error
        // message, as the close test shows for both cases.
        socket.OnDisconnect = [](TRdaCustomClientSocket*) {};
        // The server-side transforms need the same encryption as the client, or neither end could
        // read the other's messages.
        serverTransforms.SetEncryption(etRdaEncrypt);
    }

    // Processes events until done() or the bound passes.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = 3s) {
        return testsupport::PumpUntil(done, bound);
    }

    void Connect(LoopbackPeer& peer) {
        socket.SetPort(peer.Port());
        // The assertion stops the test when the connect failed, so nothing is sent on a dead
        // socket.
        socket.ConnectAndWait();
        ASSERT_TRUE(socket.Active());
    }

    // Reads and checks the server-information request every connect sends.
    static void ExpectServerInfoRequest(LoopbackConnection& c, TRdaTransforms& t) {
        auto info = ReadMessage(c, t, kPeerWaitMs);
        ASSERT_TRUE(info.has_value());
        // Token 48 is the server-information request the client sends on every connect.
        EXPECT_EQ(info->Token(), 48);
    }

    platform::ScriptedUserMessages messages;
    // Constructed after messages and destroyed before it, by the order of declaration.
    platform::ScopedUserMessages scoped{messages};
    // Declared after scoped, so the socket is destroyed while the message registration is still in
    // place.
    TRdaClientSocket socket;
    TRdaTransforms serverTransforms;
};

TEST_F(ClientSocketTest, ConnectWritesTheServerInformationRequestByteForByte) {
    std::string received;
    LoopbackPeer peer([&](LoopbackConnection& c) {
        // The peer reads exactly the 55 bytes of the expected request below, and HoldOpen keeps
        // the connection up while the client pumps events.
        received = c.ReceiveExactly(55, kPeerWaitMs);
        c.HoldOpen(500);
    });
    Connect(peer);
    // received is written on the peer's thread, so the test pumps events until all 55 bytes are
    // in.
    ASSERT_TRUE(PumpUntil([&] { return received.size() == 55; }));
    std::string expected = std::string("\x33\x00\x00\x00", 4) + "\x34" + "\x04\x04\x04\x04" +
                           "\x0A" + "\x05\x04\x04\x04" + "\x06\x04\x04\x04" + "\x04" +
                           "\x06\x04\x04\x04" + "\x06\x04\x04\x04" + std::string(27, '\x04') +
                           "\x3A";
    // Framing and transformed body are compared together, byte for byte.
    EXPECT_EQ(received, expected);
    EXPECT_EQ(socket.AnchorStatus(), TACConnectedToServer);
    EXPECT_EQ(socket.ConnectStatusText(), "Connected to Server");
}

TEST_F(ClientSocketTest, ConnectToClosedPortEndsWithTheRefusalText) {
    LoopbackClosedPort closed;
    RecordingStatusBar bar;
    socket.SetStatusBar(&bar);
    socket.SetPort(closed.Port());
    auto started = std::chrono::steady_clock::now();
    socket.ConnectAndWait();
    // A refused connect must fail quickly rather than wait for a timeout: under two seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_FALSE(socket.Active());
    // The same error code prefixes the single message shown, which also names the address and port
    // that were tried.
    EXPECT_EQ(socket.LastSocketError(), 10061);
    auto shown = messages.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text,
              "10061: Connection refused.  Verify that a server is available. at "
              "127.0.0.1 on Port:" +
                  std::to_string(closed.Port()));
    // After the failed connect, the status bar's first panel shows the disconnected text.
    EXPECT_EQ(bar.panels[0], "Disconnected from Server");
    // Detached before bar goes out of scope, because the fixture's socket outlives the locals of
    // the test body.
    socket.SetStatusBar(nullptr);
}

TEST_F(ClientSocketTest, RefusalIsShownInsteadOfRaisedWithSocketErrorNoException) {
    LoopbackClosedPort closed;
    // Adding seSocketErrorNoException turns the refusal into one Error message, even with
    // OnDisconnect cleared.
    socket.SQLErrorHandling = seAsExceptions | seSocketErrorNoException;
    socket.OnDisconnect = nullptr;
    socket.SetPort(closed.Port());
    socket.ConnectAndWait();
    auto shown = messages.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, platform::MessageKind::Error);
    EXPECT_NE(shown[0].text.find("10061: Connection refused."), std::string::npos);
}

TEST_F(ClientSocketTest, AddressCannotChangeWhileActive) {
    LoopbackPeer peer([](LoopbackConnection& c) { c.HoldOpen(2000); });
    Connect(peer);
    // Setting the value already in force is allowed on an active socket; only a change raises.
    EXPECT_NO_THROW(socket.SetAddress("127.0.0.1"));  // same value: no change
    EXPECT_NO_THROW(socket.SetPort(peer.Port()));
    try {
        socket.SetPort(peer.Port() + 1);
        FAIL() << "changing the port of an active socket must raise";
    } catch (const ESocketError& e) {
        EXPECT_STREQ(e.what(), "Can't change value while socket is active");
    }
    // Once fully disconnected, the same change succeeds.
    socket.DisconnectAndWait();
    EXPECT_FALSE(socket.Active());
    EXPECT_NO_THROW(socket.SetPort(peer.Port() + 1));
}

TEST_F(ClientSocketTest, SelectRepliesAreRoutedToTheDataSetAndEndTheWait) {
    // Both datasets unregister from the fixture socket when the test body ends.
    RecordingDataSet first(&socket), second(&socket);
    LoopbackPeer peer([&](LoopbackConnection& c) {
        ExpectServerInfoRequest(c, serverTransforms);
        // The peer answers each select in turn; the object id it reads decides which dataset the
        // reply reaches.
        for (int i = 0; i < 2; ++i) {
            auto select = ReadMessage(c, serverTransforms, kPeerWaitMs);
            ASSERT_TRUE(select.has_value());
            EXPECT_EQ(select->Token(), 3);
            int id = select->ObjectId();
            EXPECT_EQ(select->ReadText(), "select 1\r\n");
            // The fields after the SQL are read only to check the select's layout.
            EXPECT_EQ(select->ReadInteger(), -1);
            EXPECT_EQ(select->ReadInteger(), 0);
            EXPECT_EQ(select->ReadText(), "\x05");
            // Definitions and rows in one write, the rows of the second split over two writes.
            std::string both = TextFrame(serverTransforms, 1, id, "ID,3,0") +
                               RowsFrame(serverTransforms, id, 0, "rows" + std::to_string(id));
            // The first reply arrives in one write; the second has its last 3 bytes held back for
            // 50 ms, so the client must join a frame that comes in two reads.
            if (i == 0) {
                c.Send(both);
            } else {
                c.Send(both.substr(0, both.size() - 3));
                c.Pause(50);
                c.Send(both.substr(both.size() - 3));
            }
        }
        c.HoldOpen(1000);
    });
    Connect(peer);
    std::string error;
    // SendSelect waits for the reply, so by the time it returns the dataset already has its
    // definitions and rows.
    socket.SendSelect(&first, "", error, "", 0, -1, "select 1\r\n");
    EXPECT_EQ(error, "");
    socket.SendSelect(&second, "", error, "", 0, -1, "select 1\r\n");
    // Object ids are assigned in the order of each dataset's first select, starting at 1.
    EXPECT_EQ(socket.DataSetId(&first), 1);
    EXPECT_EQ(socket.DataSetId(&second), 2);
    EXPECT_EQ(first.events, (std::vector<std::string>{"defs:ID,3,0", "rows:0:rows1"}));
    EXPECT_EQ(second.events, (std::vector<std::string>{"defs:ID,3,0", "rows:0:rows2"}));
    // Both waits have ended, so no wait is left nested or in progress.
    EXPECT_EQ(socket.WaitDepth(), 0);
    EXPECT_FALSE(socket.Waiter().InProgress());
}

TEST_F(ClientSocketTest, ServerErrorsBecomeErrorTexts) {
    // (reply text, expected error text of the select)
    TRdaParamList list;
    // A parameter list holding one string, sent after a leading byte 2 in the third case.
    list.Add().AsString("no such table: X");
    // Plain text is reported with the server-error prefix, the NULL text leaves the error empty,
    // and byte 2 followed by a saved list reports the list's string with the same prefix.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"no such table: X", "[RDA SERVER ERROR]no such table: X"},
        {std::string("NULL\x04"), ""},
        {std::string("\x02") + list.SaveToString(false), "[RDA SERVER ERROR]no such table: X"},
    };
    RecordingDataSet dataSet(&socket);
    LoopbackPeer peer([&](LoopbackConnection& c) {
        ExpectServerInfoRequest(c, serverTransforms);
        for (auto& [reply, expected] : cases) {
            auto select = ReadMessage(c, serverTransforms, kPeerWaitMs);
            ASSERT_TRUE(select.has_value());
            // Token 6 carries the error text back under the select's object id.
            c.Send(TextFrame(serverTransforms, 6, select->ObjectId(), reply));
        }
        c.HoldOpen(1000);
    });
    Connect(peer);
    for (auto& [reply, expected] : cases) {
        // Starting from a non-empty value shows that the select always writes the error, clearing
        // it for the NULL reply.
        std::string error = "unchanged";
        socket.SendSelect(&dataSet, "", error, "", 0, -1, "select x");
        EXPECT_EQ(error, expected) << "reply " << reply;
    }
    // Server errors come back only in the error text; none is shown to the user.
    EXPECT_TRUE(messages.Shown().empty());
}

TEST_F(ClientSocketTest, NoWaitSelectLeavesALateErrorInReplyText) {
    RecordingDataSet dataSet(&socket);
    LoopbackPeer peer([&](LoopbackConnection& c) {
        ExpectServerInfoRequest(c, serverTransforms);
        auto select = ReadMessage(c, serverTransforms, kPeerWaitMs);
        ASSERT_TRUE(select.has_value());
        c.Send(TextFrame(serverTransforms, 6, select->ObjectId(), "late failure"));
        c.HoldOpen(1000);
    });
    Connect(peer);
    std::string error = "unchanged";
    // With soNoWait the select returns before any reply, so its error text is empty, and the error
    // that arrives later lands in ReplyText.
    socket.SendSelect(&dataSet, "", error, "", soNoWait, -1, "select x");
    EXPECT_EQ(error, "");
    // The late reply is only read while events are pumped.
    ASSERT_TRUE(PumpUntil([&] { return !socket.ReplyText().empty(); }));
    EXPECT_EQ(socket.ReplyText(), "late failure");
    EXPECT_TRUE(messages.Shown().empty());
}

TEST_F(ClientSocketTest, FramingEdgeCases) {
    RecordingDataSet dataSet(&socket);
    LoopbackPeer peer([&](LoopbackConnection& c) {
        ExpectServerInfoRequest(c, serverTransforms);
        auto select = ReadMessage(c, serverTransforms, kPeerWaitMs);
        ASSERT_TRUE(select.has_value());
        int id = select->ObjectId();
        // An empty frame (not dispatched), a rows reply whose token carries the high bit, then
        // a frame whose length is one above the limit.
        std::string bad = std::string("\x01\x00\x40\x06", 4) + "x";  // 104857601
        // Four zero bytes make a frame of length 0, which is skipped; the rows reply with token
        // 133 still reaches the dataset; the oversized frame after it ends reading with a message.
        c.Send(std::string(4, '\0') + RowsFrame(serverTransforms, id, 0, "r", 0, 133) + bad);
        c.HoldOpen(1000);
    });
    Connect(peer);
    std::string error;
    socket.SendSelect(&dataSet, "", error, "", 0, -1, "select x");
    // Only the rows reply was dispatched; the empty frame added no event.
    EXPECT_EQ(dataSet.events, (std::vector<std::string>{"rows:0:r"}));
    ASSERT_TRUE(PumpUntil([&] { return !messages.Shown().empty(); }));
    // The message names the length read from the bad frame.
    EXPECT_EQ(messages.Shown()[0].text, "Invalid block size (104857601)!");
}

TEST_F(ClientSocketTest, MessagesSentFromAReplyHandlerAreDropped) {
    RecordingDataSet dataSet(&socket);
    // Written on the peer's thread and read on the test's, hence atomic.
    std::atomic<bool> extraArrived{false};
    LoopbackPeer peer([&](LoopbackConnection& c) {
        ExpectServerInfoRequest(c, serverTransforms);
        auto select = ReadMessage(c, serverTransforms, kPeerWaitMs);
        ASSERT_TRUE(select.has_value());
        c.Send(RowsFrame(serverTransforms, select->ObjectId(), 0, "r"));
        // The peer waits 300 ms for the request the handler below tries to send.
        auto extra = ReadMessage(c, serverTransforms, 300);
        extraArrived = extra.has_value();
    });
    // Runs inside the dispatch of the rows reply; a request sent from there never reaches the
    // peer.
    dataSet.onRows = [&] { socket.RequestServerInfo(6, ""); };
    Connect(peer);
    std::string error;
    socket.SendSelect(&dataSet, "", error, "", 0, -1, "select x");
    ASSERT_TRUE(PumpUntil([&] { return peer.Accepted() == 1; }));
    // 400 ms outlasts the peer's 300 ms read, so extraArrived is final by the time it is checked.
    std::this_thread::sleep_for(400ms);
    EXPECT_FALSE(extraArrived.load());
}

TEST_F(ClientSocketTest, ServerCloseRaisesOnlyWithoutDisconnectHandler) {
    // Runs once with a handler and once without; each round uses its own socket and peer.
    for (bool assigned : {true, false}) {
        messages.ClearShown();
        TRdaClientSocket s;
        if (assigned) s.OnDisconnect = [](TRdaCustomClientSocket*) {};
        // The peer returns right after reading the request, which closes the connection from the
        // server's side.
        LoopbackPeer peer(
            [&](LoopbackConnection& c) { ExpectServerInfoRequest(c, serverTransforms); });
        s.SetEncryption(etRdaEncrypt);
        s.SetPort(peer.Port());
        s.ConnectAndWait();
        ASSERT_TRUE(s.Active());
        ASSERT_TRUE(PumpUntil([&] { return !s.Active(); }));
        // Lets any posted message be shown before the check.
        platform::ProcessMessages();
        auto shown = messages.Shown();
        if (assigned) {
            EXPECT_TRUE(shown.empty());
        } else {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].text, "Disconnected from server!");
        }
        // Either way the status text ends in the disconnected state.
        EXPECT_EQ(s.ConnectStatusText(), "Disconnected from Server");
    }
}

TEST_F(ClientSocketTest, ServerInformationPingAndVersion) {
    std::optional<TRdaStringLine> pingReply;
    LoopbackPeer peer([&](LoopbackConnection& c) {
        ExpectServerInfoRequest(c, serverTransforms);
        // The version arrives as a string inside a list, under code 6 of a token 48 reply; the
        // text 3,5 is read as 3.5.
        TRdaParamList version;
        version.Add().AsString("3,5");
        TRdaStringLine info = Reply(48);
        info.AddInteger(6);
        info.AddText(version.SaveToString(false));
        // Code 19 with an empty text is a ping, which the client answers on its own.
        TRdaStringLine ping = Reply(48);
        ping.AddInteger(19);
        ping.AddText("");
        // Both replies go out in one write, so the client must split them.
        c.Send(ReplyFrame(std::move(info), serverTransforms) +
               ReplyFrame(std::move(ping), serverTransforms));
        pingReply = ReadMessage(c, serverTransforms, kPeerWaitMs);
        c.HoldOpen(300);
    });
    Connect(peer);
    ASSERT_TRUE(PumpUntil([&] { return socket.ServerVersionNumber() != 0.0; }));
    EXPECT_DOUBLE_EQ(socket.ServerVersionNumber(), 3.5);
    // pingReply is set on the peer's thread before it closes; once the socket is inactive the peer
    // has finished, so the value can be read.
    ASSERT_TRUE(PumpUntil([&] { return peer.Accepted() == 1 && !socket.Active(); }, 3s));
    ASSERT_TRUE(pingReply.has_value());
    // The ping answer uses token 15 and carries the two texts below.
    EXPECT_EQ(pingReply->Token(), 15);
    EXPECT_EQ(pingReply->ReadText(), "-99999999");
    EXPECT_EQ(pingReply->ReadText(), "ping");
}

TEST_F(ClientSocketTest, CompressedRowsAreInflatedUnlessCompressionIsUserDefined) {
    // Default compression inflates rows flagged as compressed; with acUserDefined and no-op hooks,
    // the rows reach the dataset exactly as sent.
    for (bool userDefined : {false, true}) {
        RecordingDataSet dataSet;
        TRdaClientSocket s;
        s.OnDisconnect = [](TRdaCustomClientSocket*) {};
        if (userDefined) {
            s.Transforms().OnCompress = [](std::string&) {};
            s.Transforms().OnDecompress = [](std::string&) {};
            s.SetCompression(acUserDefined);
        }
        // Fresh server transforms each round, given the client's compression below, before the
        // client connects, so the peer's first read already uses them.
        TRdaTransforms t;
        LoopbackPeer peer([&](LoopbackConnection& c) {
            ExpectServerInfoRequest(c, t);
            auto select = ReadMessage(c, t, kPeerWaitMs);
            ASSERT_TRUE(select.has_value());
            // The compressed flag 1 marks the rows text as zlib data.
            c.Send(RowsFrame(t, select->ObjectId(), 0, rda::ZLibCompress("plain rows"), 1));
            c.HoldOpen(500);
        });
        if (userDefined) {
            t.OnCompress = [](std::string&) {};
            t.OnDecompress = [](std::string&) {};
            t.SetCompression(acUserDefined);
        }
        s.SetPort(peer.Port());
        s.ConnectAndWait();
        std::string error;
        s.SendSelect(&dataSet, "", error, "", 0, -1, "select x");
        ASSERT_EQ(dataSet.events.size(), 1u);
        if (userDefined) {
            EXPECT_EQ(dataSet.events[0], "rows:0:" + rda::ZLibCompress("plain rows"));
        } else {
            EXPECT_EQ(dataSet.events[0], "rows:0:plain rows");
        }
    }
}

TEST_F(ClientSocketTest, LargeMessagesGoOutIn4096BytePiecesWithProgress) {
    std::string received;
    LoopbackPeer peer([&](LoopbackConnection& c) {
        ExpectServerInfoRequest(c, serverTransforms);
        auto body = ReadFrameBody(c, kPeerWaitMs);
        if (body) received = *body;
        c.HoldOpen(300);
    });
    Connect(peer);
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    socket.ProgressBar = true;
    // Each call passes the expected total and the byte count of one piece.
    socket.OnReadProgress = [&](TRdaClientSocket*, std::int64_t expected, std::int64_t count) {
        progress.emplace_back(expected, count);
    };
    TRdaStringLine message;
    message.SetToken(15);
    message.AddInteger(1);
    message.AddText(std::string(10000, 'x'));
    socket.SendMessage(message, false);
    ASSERT_TRUE(PumpUntil([&] { return !received.empty(); }));
    // The 4 bytes are not part of the body the peer receives, as the size check below shows; with
    // a 10000-byte text the total is 10055, sent as at least 4096, 4096 and 1863 bytes.
    const std::int64_t total = 4 + 50 + 1 + 10000;
    ASSERT_GE(progress.size(), 4u);
    // The first report carries the total with zero bytes and the last resets both to zero; the
    // reports between add up to the total.
    EXPECT_EQ(progress.front(), std::make_pair(total, std::int64_t{0}));
    EXPECT_EQ(progress.back(), std::make_pair(std::int64_t{0}, std::int64_t{0}));
    std::int64_t sent = 0;
    for (std::size_t i = 1; i + 1 < progress.size(); ++i) {
        EXPECT_EQ(progress[i].first, total);
        EXPECT_LE(progress[i].second, 4096);
        sent += progress[i].second;
    }
    EXPECT_EQ(sent, total);
    EXPECT_EQ(received.size(), static_cast<std::size_t>(total - 4));
}

TEST_F(ClientSocketTest, KeepAliveStopsWithTheConnection) {
    LoopbackPeer peer([&](LoopbackConnection& c) { ExpectServerInfoRequest(c, serverTransforms); });
    Connect(peer);
    // The ping interval reads back as set while connected, and drops to 0 once the server's close
    // ends the connection.
    socket.SetKeepAlivePing(5);
    EXPECT_EQ(socket.KeepAlivePing(), 5);
    ASSERT_TRUE(PumpUntil([&] { return !socket.Active(); }));
    EXPECT_EQ(socket.KeepAlivePing(), 0);
}

TEST_F(ClientSocketTest, UnknownCookieExceptionRaisesJoinedTextsAndKeepsCookie) {
    LoopbackPeer peer([&](LoopbackConnection& c) {
        ExpectServerInfoRequest(c, serverTransforms);
        TRdaParamList errors;
        errors.Add().AsString("Session expired");
        errors.Add().AsString("Log in again");
        // Token 64 with a list of error texts and the code -75016.
        TRdaStringLine line = Reply(64);
        line.AddText(errors.SaveToString(false));
        line.AddInteger(-75016);
        c.Send(ReplyFrame(std::move(line), serverTransforms));
        c.HoldOpen(500);
    });
    socket.SetCookieId(77);
    Connect(peer);
    ASSERT_TRUE(PumpUntil([&] { return !messages.Shown().empty(); }));
    // Each text is preceded by a carriage return, so the joined message begins with one.
    EXPECT_EQ(messages.Shown()[0].text, "\rSession expired\rLog in again");
    // The error leaves in place the cookie id that was set before the connect.
    EXPECT_EQ(socket.CookieId(), 77);
}

TEST_F(ClientSocketTest, AnchorRedirectMovesToTheServerAndFallsBackWhenItGoes) {
    // Builds an anchor redirect whose list holds a single host:port target.
    auto redirect = [&](const std::string& target) {
        TRdaParamList list;
        list.Add().AsString(target);
        TRdaStringLine line = Reply(rda::token::kAnchorRedirect);
        line.AddText(list.SaveToString(false));
        return ReplyFrame(std::move(line), serverTransforms);
    };
    std::atomic<bool> serverDone{false};
    LoopbackPeer server([&](LoopbackConnection& c) {
        ExpectServerInfoRequest(c, serverTransforms);
        // The server peer returns after the request, closing the connection so the client falls
        // back to the anchor.
        serverDone = true;  // then goes away
    });
    std::atomic<int> anchorInfoRequests{0};
    LoopbackPeer anchor(
        [&](LoopbackConnection& c) {
            auto info = ReadMessage(c, serverTransforms, kPeerWaitMs);
            // Only the server-information token is counted; a count of two proves the client came
            // back.
            if (info && info->Token() == rda::token::kServerInfo) ++anchorInfoRequests;
            if (anchorInfoRequests == 1) {
                // A port that is no number, or none that fits 16 bits, sends the client
                // nowhere: it stays.
                c.Send(redirect("127.0.0.1:nine"));
                c.Pause(100);
                c.Send(redirect("127.0.0.1:70000"));
                c.Pause(100);
                // Only this third redirect names a usable port, and it moves the client to the
                // server peer.
                c.Send(redirect("127.0.0.1:" + std::to_string(server.Port())));
            }
            c.HoldOpen(2000);
        },
        2);
    std::vector<std::string> statuses;
    socket.OnConnectStatusChange = [&](TRdaClientSocket*, const std::string& text) {
        statuses.push_back(text);
    };
    Connect(anchor);
    ASSERT_TRUE(PumpUntil([&] { return anchorInfoRequests.load() == 2; }, 5s));
    EXPECT_TRUE(serverDone.load());
    EXPECT_EQ(socket.Port(), anchor.Port()) << "back on the anchor";
    // The redirect's text names the address in force when it is shown: still the anchor's.
    const std::string from = "127.0.0.1:" + std::to_string(anchor.Port());
    // Connected to the anchor, moving, leaving the anchor, connected to the server, the server's
    // close, the anchor still known, then connected to the anchor again.
    EXPECT_EQ(statuses, (std::vector<std::string>{
                            "Connected to Server",
                            "Connecting from Anchor to Server " + from,
                            "Disconnected from Server",
                            "Connected to Server",
                            "Disconnected from Server",
                            "Disconnected, Anchor Available",
                            "Connected to Server",
                        }));
    // Neither the bad redirects nor the fallback show a message.
    EXPECT_TRUE(messages.Shown().empty());
}

// Opens as the query dataset does: a select, and when the socket is not Active once its wait
// has ended, it asks to be opened again after the next connect.
class ReopeningDataSet : public RecordingDataSet {
  public:
    ReopeningDataSet(TRdaClientSocket& socket, std::string sql)
        : RecordingDataSet(&socket), socket_(socket), sql_(std::move(sql)) {}
    // Appends each select's error text, so the reconnect test can count the selects sent: one by
    // the test and one from OpenAfterConnect.
    void Open() {
        std::string error;
        socket_.SendSelect(this, "", error, "", 0, -1, sql_);
        errors.push_back(error);
        if (!socket_.Active()) socket_.RegisterPendingOpen(this);
    }
    void OpenAfterConnect() override { Open(); }
    std::vector<std::string> errors;  // one per select sent

  private:
    TRdaClientSocket& socket_;
    std::string sql_;
};

// Token 18 while a query waits: the client closes its connection, connects to the same server
// again, and the query, whose reply the old connection can no longer bring, is sent again on
// the new one. A disconnect the client makes for this is no error, with or without an
// OnDisconnect handler.
TEST_F(ClientSocketTest, ReconnectToTheSameServerSendsTheWaitingQueryAgainOnTheNewConnection) {
    // Runs with and without OnDisconnect; in both cases the client's own disconnect shows no
    // message.
    for (bool disconnectHandler : {true, false}) {
        SCOPED_TRACE(disconnectHandler ? "OnDisconnect assigned" : "no OnDisconnect");
        messages.ClearShown();
        std::atomic<int> connections{0};
        std::atomic<bool> firstClosedByClient{false};
        std::atomic<bool> secondDone{false};
        LoopbackPeer peer(
            [&](LoopbackConnection& c) {
                if (++connections == 1) {
                    ExpectServerInfoRequest(c, serverTransforms);
                    auto select = ReadMessage(c, serverTransforms, kPeerWaitMs);
                    ASSERT_TRUE(select.has_value());
                    EXPECT_EQ(select->Token(), 3);
                    // Token 18, sent while the select waits, makes the client reconnect to the
                    // same server.
                    c.Send(ReplyFrame(Reply(rda::token::kReconnectSame), serverTransforms));
                    // Nothing more from this end: the client is the one that closes.
                    const auto start = std::chrono::steady_clock::now();
                    // HoldOpen ends early when the client closes; returning more than 500 ms
                    // before the bound counts as a close by the client.
                    c.HoldOpen(kPeerWaitMs);
                    firstClosedByClient = std::chrono::steady_clock::now() - start <
                                          std::chrono::milliseconds(kPeerWaitMs - 500);
                    return;
                }
                // The connect sequence opens the waiting dataset before it asks for the
                // server's information.
                auto select = ReadMessage(c, serverTransforms, kPeerWaitMs);
                ASSERT_TRUE(select.has_value());
                EXPECT_EQ(select->Token(), 3);
                const int id = select->ObjectId();
                EXPECT_EQ(select->ReadText(), "select 1\r\n");
                c.Send(TextFrame(serverTransforms, 1, id, "ID,3,0") +
                       RowsFrame(serverTransforms, id, 0, "again"));
                ExpectServerInfoRequest(c, serverTransforms);
                secondDone = true;
                c.HoldOpen(2000);
            },
            2);
        TRdaClientSocket s;
        s.SetEncryption(etRdaEncrypt);
        if (disconnectHandler) s.OnDisconnect = [](TRdaCustomClientSocket*) {};
        std::vector<std::string> statuses;
        s.OnConnectStatusChange = [&](TRdaClientSocket*, const std::string& text) {
            statuses.push_back(text);
        };
        s.SetPort(peer.Port());
        s.ConnectAndWait();
        ASSERT_TRUE(s.Active());
        ReopeningDataSet dataSet(s, "select 1\r\n");
        // Open returns after the reconnect has closed the first connection, and because the socket
        // is not Active then, the dataset registers itself to be opened again.
        dataSet.Open();
        // The wait on the old connection ended without a reply and without an error.
        EXPECT_EQ(dataSet.errors, (std::vector<std::string>{""}));
        EXPECT_TRUE(dataSet.events.empty());
        // Waits until the second connection is done and the resent query's definitions and rows
        // have arrived.
        ASSERT_TRUE(PumpUntil([&] { return secondDone.load() && dataSet.events.size() == 2; }, 5s))
            << "connections accepted: " << peer.Accepted();
        EXPECT_EQ(dataSet.events, (std::vector<std::string>{"defs:ID,3,0", "rows:0:again"}));
        // Two selects were sent, one per connection, and neither reported an error.
        EXPECT_EQ(dataSet.errors, (std::vector<std::string>{"", ""}));
        EXPECT_EQ(peer.Accepted(), 2);
        EXPECT_TRUE(firstClosedByClient.load());
        EXPECT_TRUE(s.Active());
        EXPECT_EQ(s.Port(), peer.Port());
        // The route keeps the same address and port as before the reconnect.
        EXPECT_EQ(s.RouteServerAddress(), "127.0.0.1");
        EXPECT_EQ(s.RouteServerPort(), peer.Port());
        EXPECT_EQ(s.WaitDepth(), 0);
        // The second connection reports Connected twice.
        EXPECT_EQ(statuses, (std::vector<std::string>{
                                "Connected to Server",
                                "Disconnected from Server",
                                "Connected to Server",
                                "Connected to Server",
                            }));
        // Lets any posted message show before checking that none was.
        platform::ProcessMessages();
        EXPECT_TRUE(messages.Shown().empty());
    }
}

TEST_F(ClientSocketTest, FileSegmentsStayInsideTheCurrentFolder) {
    // One folder per process id, so separate runs do not share it.
    auto folder =
        std::filesystem::temp_directory_path() / ("csiu_segments_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    auto previous = std::filesystem::current_path();
    // Segments are written relative to the current folder, so the test moves into a folder of its
    // own.
    std::filesystem::current_path(folder);
    auto segment = [&](const std::string& name, const std::string& data, bool finished) {
        TRdaParamList list;
        list.SetParamValue("LocalFileName", Variant(std::string(name)));
        list.SetParamValue("Data", Variant(std::string(data)));
        // Each segment names the file and gives a piece of its data, the full size of 6 bytes, and
        // whether it is the last piece.
        list.SetParamValue("FileSize", Variant(std::int32_t(6)));
        list.SetParamValue("Finished", Variant(finished));
        // Token 28 with the code -75008, the list and a trailing 0.
        TRdaStringLine line = Reply(28);
        line.AddInteger(-75008);
        line.AddText(list.SaveToString(false));
        line.AddInteger(0);
        return ReplyFrame(std::move(line), serverTransforms);
    };
    LoopbackPeer peer([&](LoopbackConnection& c) {
        ExpectServerInfoRequest(c, serverTransforms);
        // Two pieces of one file in order, then a name that climbs out of the folder.
        c.Send(segment("sub/update.bin", "abc", false) + segment("sub/update.bin", "def", true) +
               segment("../escape.bin", "x", true));
        c.HoldOpen(500);
    });
    Connect(peer);
    ASSERT_TRUE(PumpUntil([&] { return !messages.Shown().empty(); }));
    std::ifstream in(folder / "sub/update.bin", std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "abcdef");
    // Nothing is written one level up, and the refusal message names the unsafe path.
    EXPECT_FALSE(std::filesystem::exists(folder.parent_path() / "escape.bin"));
    EXPECT_NE(messages.Shown()[0].text.find("unsafe name: ../escape.bin"), std::string::npos);
    // Restores the working folder before the temporary one is removed.
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
}

}  // namespace
