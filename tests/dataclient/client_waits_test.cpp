// Every wait of the client socket ends when nothing moves for its silence bound, and only then:
// a silent server, a reply that stops halfway, a server that takes no more of a request, a
// connect nobody answers, a length that cannot be a frame, web replies without end. The peers
// are scripted on loopback and give up misbehaving after a few seconds, and a watchdog ends
// any wait still running after that, so a client without the bound fails here, never hangs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "dataclient/client_socket.h"
#include "dataclient/dataset_link.h"
#include "dataclient/http_reply_reader.h"
#include "platform/app_services.h"
#include "platform/timer.h"
#include "platform/user_messages.h"
#include "support/frame_peer.h"
#include "support/http_peer.h"
#include "support/pump_events.h"
#include "support/qt_app.h"
#include "support/recording_data_set.h"

using namespace testsupport;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kBoundMs = 300;
// Far above the bound, far below the time the peers misbehave for.
constexpr auto kWithin = 3s;
constexpr int kPeerGivesUpMs = 8000;
constexpr int kPeerWaitMs = 5000;
constexpr char kDll[] = "isapi/RdaHttp.dll";

std::string RowsFrame(TRdaTransforms& t, int objectId, const std::string& rows) {
    TRdaStringLine line;
    line.SetToken(5);
    line.SetObjectId(objectId);
    line.AddInteger(0);
    line.AddText(rows);
    line.AddInteger(0);
    return ReplyFrame(std::move(line), t);
}

// What a request ended with: the text it raised, or else the first error shown meanwhile (an
// error raised while a notification is handled is shown, as the installer relies on).
struct Ending {
    std::string text;
    bool raised = false;
    Clock::duration took{};
};

class ClientWaitsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        EnsureCoreApplication();
        socket.SetEncryption(etRdaEncrypt);
        socket.OnDisconnect = [](TRdaCustomClientSocket*) {};
        socket.SetSilenceTimeoutMs(kBoundMs);
        serverTransforms.SetEncryption(etRdaEncrypt);
        watchdog.SetInterval(kPeerGivesUpMs + 2000);
        watchdog.SetOnTimer([this] {
            watchdog.SetEnabled(false);
            socket.EndWait(true);
        });
    }

    void Connect(LoopbackPeer& peer) {
        socket.SetPort(peer.Port());
        socket.ConnectAndWait();
        ASSERT_TRUE(socket.Active());
    }

    Ending Select(TRdaClientSocket& s, const std::string& sql = "select 1") {
        Ending ending;
        const auto started = Clock::now();
        try {
            std::string error;
            s.SendSelect(&dataSet, "", error, "", 0, -1, sql);
        } catch (const std::exception& e) {
            ending.text = e.what();
            ending.raised = true;
        }
        ending.took = Clock::now() - started;
        platform::ProcessMessages();
        if (!ending.raised && !messages.Shown().empty()) ending.text = messages.Shown()[0].text;
        return ending;
    }

    // Processes events until done() or the bound passes.
    static bool PumpUntilTrue(const std::function<bool()>& done,
                              std::chrono::milliseconds bound = 5s) {
        return testsupport::PumpUntil(done, bound);
    }

    static std::string Where(std::uint16_t port) {
        return "127.0.0.1 on Port:" + std::to_string(port);
    }

    platform::ScriptedUserMessages messages;
    platform::ScopedUserMessages scoped{messages};
    RecordingDataSet dataSet;
    TRdaClientSocket socket;
    TRdaTransforms serverTransforms;
    platform::Timer watchdog;
};

// Reads the server-information request and the select; returns the select's object id.
int ReadSelect(LoopbackConnection& c, TRdaTransforms& t) {
    auto info = ReadMessage(c, t, kPeerWaitMs);
    auto select = ReadMessage(c, t, kPeerWaitMs);
    return info && select ? select->ObjectId() : -1;
}

TEST_F(ClientWaitsTest, AReplyWaitEndsWhenNothingMovesForTheBound) {
    struct Case {
        const char* name;
        // Bytes the server sends of its reply before it falls silent.
        std::function<std::string(TRdaTransforms&, int id)> sends;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"silent server", [](TRdaTransforms&, int) { return std::string(); },
         "No reply from the server at %s for 300 ms; the connection was closed."},
        {"half a frame",
         [](TRdaTransforms& t, int id) {
             const std::string frame = RowsFrame(t, id, "rows that never end");
             return frame.substr(0, frame.size() / 2);
         },
         "The reply from the server at %s stopped: nothing more arrived for 300 ms; the "
         "connection was closed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.ClearShown();
        dataSet.events.clear();
        std::atomic<bool> clientClosed{false};
        LoopbackPeer peer([&](LoopbackConnection& conn) {
            const int id = ReadSelect(conn, serverTransforms);
            conn.Send(c.sends(serverTransforms, id));
            const auto silentFrom = Clock::now();
            conn.HoldOpen(kPeerGivesUpMs);
            clientClosed = Clock::now() - silentFrom < kWithin;
        });
        Connect(peer);
        int ticks = 0;
        platform::Timer repaint;
        repaint.SetInterval(20);
        repaint.SetOnTimer([&] { ++ticks; });
        const Ending ending = Select(socket);
        repaint.SetEnabled(false);

        std::string expected = c.text;
        expected.replace(expected.find("%s"), 2, Where(peer.Port()));
        EXPECT_TRUE(ending.raised);
        EXPECT_EQ(ending.text, expected);
        EXPECT_GE(ending.took, std::chrono::milliseconds(kBoundMs));
        EXPECT_LT(ending.took, kWithin);
        EXPECT_GE(ticks, 5) << "the event loop turns while the reply is awaited";
        EXPECT_FALSE(socket.Active());
        EXPECT_FALSE(socket.Waiter().InProgress());
        EXPECT_EQ(socket.WaitDepth(), 0);
        EXPECT_TRUE(dataSet.events.empty());
        EXPECT_TRUE(PumpUntilTrue([&] { return clientClosed.load(); }));
    }
}

TEST_F(ClientWaitsTest, AReplyThatKeepsArrivingIsNeverCut) {
    // Twelve pieces 100 ms apart: four times the bound in all, never a third of it silent.
    LoopbackPeer peer([&](LoopbackConnection& c) {
        const int id = ReadSelect(c, serverTransforms);
        const std::string frame = RowsFrame(serverTransforms, id, std::string(1200, 'r'));
        const std::size_t piece = frame.size() / 12 + 1;
        for (std::size_t at = 0; at < frame.size(); at += piece) {
            if (at > 0 && !c.Pause(100)) return;
            c.Send(frame.substr(at, piece));
        }
        c.HoldOpen(2000);
    });
    Connect(peer);
    const Ending ending = Select(socket);
    EXPECT_EQ(ending.text, "");
    EXPECT_GE(ending.took, 1000ms);
    EXPECT_EQ(dataSet.events, (std::vector<std::string>{"rows:0:" + std::string(1200, 'r')}));
    EXPECT_TRUE(socket.Active());
}

TEST_F(ClientWaitsTest, AStreamWhoseLengthWasRefusedIsClosedNotReadFurther) {
    std::atomic<bool> clientClosed{false};
    LoopbackPeer peer([&](LoopbackConnection& c) {
        const int id = ReadSelect(c, serverTransforms);
        // One above the largest frame, then (in a later read) a frame that would be good.
        c.Send(std::string("\x01\x00\x40\x06", 4) + "xyz");
        if (!c.Pause(100)) return;
        c.Send(RowsFrame(serverTransforms, id, "read after the damage"));
        const auto from = Clock::now();
        c.HoldOpen(kPeerGivesUpMs);
        clientClosed = Clock::now() - from < kWithin;
    });
    Connect(peer);
    const Ending ending = Select(socket);
    EXPECT_EQ(ending.text, "Invalid block size (104857601)!");
    EXPECT_LT(ending.took, kWithin);
    EXPECT_TRUE(dataSet.events.empty()) << "nothing after the damaged length is read";
    EXPECT_FALSE(socket.Active());
    EXPECT_FALSE(socket.Waiter().InProgress());
    EXPECT_TRUE(PumpUntilTrue([&] { return clientClosed.load(); }));
}

TEST_F(ClientWaitsTest, ASendTheServerTakesNothingOfEndsAndTheLoopTurnsMeanwhile) {
    LoopbackPeer peer([&](LoopbackConnection& c) {
        if (!ReadMessage(c, serverTransforms, kPeerWaitMs)) return;
        // Reads nothing more for a while, then drains what came, so a client without the
        // bound gets through instead of hanging.
        if (!c.Pause(kPeerGivesUpMs)) return;
        c.HoldOpen(2000);
    });
    Connect(peer);
    int ticks = 0;
    platform::Timer repaint;
    repaint.SetInterval(20);
    repaint.SetOnTimer([&] { ++ticks; });
    // Far more than the socket buffers of a loopback connection hold.
    const std::string sql(32 << 20, 's');
    const Ending ending = Select(socket, sql);
    repaint.SetEnabled(false);

    const std::string prefix =
        "The server at " + Where(peer.Port()) + " took no more of the request for 300 ms (";
    EXPECT_TRUE(ending.raised);
    EXPECT_EQ(ending.text.rfind(prefix, 0), 0u) << ending.text;
    EXPECT_NE(ending.text.find(" bytes sent); the connection was closed."), std::string::npos)
        << ending.text;
    EXPECT_LT(ending.took, kWithin);
    EXPECT_GE(ticks, 5) << "the window keeps repainting while the send waits for room";
    EXPECT_FALSE(socket.Active());
}

TEST_F(ClientWaitsTest, AConnectNobodyAnswersEndsAsTimedOut) {
    LoopbackBlackhole silent;
    if (!silent.Silent()) GTEST_SKIP() << "this kernel answers connects to a full backlog";
    socket.SetPort(silent.Port());
    const auto started = Clock::now();
    socket.ConnectAndWait();
    const auto took = Clock::now() - started;
    EXPECT_GE(took, std::chrono::milliseconds(kBoundMs));
    EXPECT_LT(took, kWithin);
    EXPECT_FALSE(socket.Active());
    EXPECT_EQ(socket.LastSocketError(), 10060);
    ASSERT_EQ(messages.Shown().size(), 1u);
    EXPECT_EQ(messages.Shown()[0].text,
              "10060: Connection timed out.  The server did not answer the connection attempt. "
              "Verify that a server is available and that a firewall is not blocking your "
              "protocol and port at " +
                  Where(silent.Port()));
    EXPECT_EQ(socket.ConnectStatusText(), "Disconnected from Server");
}

// ---------------------------------------------------------------------------------------------
// The web-server route

class WebRouteWaitsTest : public ClientWaitsTest {
  protected:
    void Route(TRdaClientSocket& s, int webPort, bool httpStack, bool cookie = true) {
        s.AutoLoginDlg = ltNoChallenge;
        s.WebServer().RdaServerAddress = "127.0.0.1";
        s.WebServer().RdaServerPort = 9406;
        s.WebServer().WebServerAddress = "127.0.0.1";
        s.WebServer().WebServerPort = webPort;
        s.WebServer().RdaHttpDll = kDll;
        s.SetUserName("QORVA");
        s.SetPassword("GATEPASS");
        s.WebServer().SetAddCookie(cookie);
        s.WebServer().SetWinInet(httpStack);
        s.WebServer().SetUseWebServer(true);
    }
};

TEST_F(WebRouteWaitsTest, ASilentWebServerEndsTheExchangeOnEitherCarrier) {
    for (bool httpStack : {false, true}) {
        SCOPED_TRACE(httpStack ? "HTTP stack" : "own HTTP/1.0");
        messages.ClearShown();
        LoopbackPeer peer([&](LoopbackConnection& c) {
            if (ReadHttpRequest(c, kPeerWaitMs)) c.HoldOpen(kPeerGivesUpMs);
        });
        TRdaClientSocket s;
        s.SetEncryption(etRdaEncrypt);
        s.OnDisconnect = [](TRdaCustomClientSocket*) {};
        // The HTTP stack counts silence in whole seconds.
        const int bound = httpStack ? 1000 : kBoundMs;
        s.SetSilenceTimeoutMs(bound);
        Route(s, peer.Port(), httpStack);
        const Ending ending = Select(s);
        EXPECT_TRUE(ending.raised);
        if (httpStack) {
            EXPECT_EQ(ending.text.rfind("The request to the web server 127.0.0.1:" +
                                            std::to_string(peer.Port()) + " timed out",
                                        0),
                      0u)
                << ending.text;
        } else {
            EXPECT_EQ(ending.text, "No reply from the web server at " + Where(peer.Port()) +
                                       " for 300 ms; the connection was closed.");
        }
        EXPECT_GE(ending.took, std::chrono::milliseconds(bound));
        EXPECT_LT(ending.took, std::chrono::milliseconds(bound) + kWithin);
        EXPECT_FALSE(s.Active());
        EXPECT_FALSE(s.Waiter().InProgress());
        EXPECT_EQ(s.OutQueueCount(), 0u);
    }
}

TEST_F(WebRouteWaitsTest, AReplyBodyHasTheCapOfAFrame) {
    const std::string cap = std::to_string(rda::HttpReplyReader::kMaxBody);
    ASSERT_EQ(cap, "104857604");
    struct Case {
        bool httpStack;
        bool announced;  // a Content-Length over the cap, else a body without end
        std::string text;
    };
    const std::vector<Case> cases = {
        {false, true,
         "The web server's reply announces 200000000 bytes, more than the " + cap +
             " bytes a reply may have"},
        {false, false, "The web server's reply runs past the " + cap + " bytes a reply may have"},
        {true, true,
         "The reply of the web server 127.0.0.1:%d announces more than the " + cap +
             " bytes a reply may have"},
        {true, false,
         "The reply of the web server 127.0.0.1:%d runs past the " + cap +
             " bytes a reply may have"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.httpStack ? "HTTP stack, " : "own HTTP/1.0, ") +
                     (c.announced ? "announced" : "endless"));
        messages.ClearShown();
        std::atomic<std::int64_t> sent{0};
        LoopbackPeer peer([&](LoopbackConnection& conn) {
            if (!ReadHttpRequest(conn, kPeerWaitMs)) return;
            std::string head = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n";
            if (c.announced) head += "Content-Length: 200000000\r\n";
            conn.Send(head + "\r\n");
            // Zero bytes are empty frames, which a frame reader would take for ever (they are
            // not dispatched without the cookie record, which an empty frame cannot hold).
            // Four times the cap at most, then the peer gives up.
            const std::string zeros(1 << 20, '\0');
            while (sent < 4 * 104857604LL && conn.Pause(0) && conn.Send(zeros))
                sent += static_cast<std::int64_t>(zeros.size());
        });
        TRdaClientSocket s;
        s.SetEncryption(etRdaEncrypt);
        s.OnDisconnect = [](TRdaCustomClientSocket*) {};
        Route(s, peer.Port(), c.httpStack, /*cookie=*/false);
        const Ending ending = Select(s);
        std::string expected = c.text;
        if (const auto at = expected.find("%d"); at != std::string::npos)
            expected.replace(at, 2, std::to_string(peer.Port()));
        EXPECT_EQ(ending.text, expected);
        EXPECT_LT(ending.took, 20s);
        EXPECT_LT(sent.load(), 2 * 104857604LL) << "the client stops reading at the cap";
        EXPECT_FALSE(s.Active());
        EXPECT_FALSE(s.Waiter().InProgress());
        EXPECT_TRUE(dataSet.events.empty());
    }
}

// ---------------------------------------------------------------------------------------------
// The reply reader's cap, as pure code

TEST(HttpReplyCap, BodiesUpToTheLimitAreTakenAndNoByteMore) {
    struct Case {
        std::string reply;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n0123456789", false},
        {"HTTP/1.0 200 OK\r\nContent-Length: 11\r\n\r\n", true},
        {"HTTP/1.0 200 OK\r\n\r\n0123456789", false},
        {"HTTP/1.0 200 OK\r\n\r\n0123456789X", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        rda::HttpReplyReader reader(10);
        bool refused = false;
        try {
            // One byte at a time: the cap holds however the bytes arrive.
            for (char b : c.reply) {
                reader.Feed(std::string_view(&b, 1));
                if (reader.UntilClose()) (void)reader.TakeBody();
            }
        } catch (const Exception&) {
            refused = true;
        }
        EXPECT_EQ(refused, c.refused);
        reader.Reset();
        EXPECT_THROW(reader.Feed("HTTP/1.0 200 OK\r\nContent-Length: 11\r\n\r\n"), Exception)
            << "the limit survives Reset";
    }
}

}  // namespace
