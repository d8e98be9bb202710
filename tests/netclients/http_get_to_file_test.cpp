// The plain HTTP fetch against scripted peers (every fault) and a real nginx (the normal path,
// and a broken download continued). Each failure leaves the old file as it was and, unless the
// download can be continued, no temporary file behind.
#include "netclients/http_get_to_file.h"

#include <gtest/gtest.h>

#include <QMetaObject>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "netclients/net_exceptions.h"
#include "support/download_folder.h"
#include "support/ftp_peer.h"
#include "support/http_peer.h"
#include "support/loopback_peer.h"
#include "support/qt_app.h"
#include "support/real_servers.h"

namespace {

using testsupport::DownloadFolder;
using testsupport::LoopbackClosedPort;
using testsupport::LoopbackConnection;
using testsupport::LoopbackPeer;
using testsupport::PatternBytes;
using Clock = std::chrono::steady_clock;

// One progress report as recorded by the tests: the content length the callback was given and the
// running byte count. The count includes the response head, which is why the 5-byte body below
// reports 43 received.
struct Callback {
    std::int64_t contentLength;
    std::int64_t received;
};

// Each test gets a fresh download folder and an empty report list. The callback built in Fetch
// records every report and can cancel on a chosen one.
class HttpGetToFileTest : public ::testing::Test {
  protected:
    // A peer that reads the request, keeps it, and plays the handler.
    LoopbackPeer::Handler Serving(std::function<void(LoopbackConnection&)> reply) {
        // The handler runs on the peer's thread, so the request head is stored under mutex_ and
        // read back through Request(). If no complete request arrives within 5000 ms, the reply is
        // never sent and the client sees a silent peer.
        return [this, reply](LoopbackConnection& c) {
            auto request = testsupport::ReadHttpRequest(c, 5000);
            if (!request) return;
            {
                std::lock_guard lock(mutex_);
                request_ = request->head;
            }
            reply(c);
        };
    }
    // Returns a copy taken under the lock, so the test thread never reads request_ while the
    // peer's thread writes it. It is empty until a request has been read.
    std::string Request() {
        std::lock_guard lock(mutex_);
        return request_;
    }

    // Every download goes to WebTolm.exe in the test folder, and the result is HttpGetToFile's
    // byte count. The read timeout can be shortened so that the stall cases fail quickly.
    std::int64_t Fetch(std::uint16_t port, const std::string& path = "Extranet\\WebTolm.exe",
                       int readTimeoutMs = kHttpGetReadTimeoutMs) {
        return HttpGetToFile(
            "127.0.0.1", path, folder_.Path("WebTolm.exe"),
            [this](TNetTCPConnection* sender, std::int64_t length, std::int64_t received,
                   bool& cancel) {
                // Every report must name the connection that made it.
                EXPECT_NE(sender, nullptr);
                callbacks_.push_back({length, received});
                // The size is checked after the push, so cancelAt_ = 1 cancels on the first report
                // and 2 on the second.
                if (cancelAt_ > 0 && static_cast<int>(callbacks_.size()) == cancelAt_) {
                    cancel = true;
                }
            },
            port, readTimeoutMs);
    }

    DownloadFolder folder_;
    std::vector<Callback> callbacks_;
    // 0 never cancels.
    int cancelAt_ = 0;
    std::mutex mutex_;
    std::string request_;
};

// Checks the request text twice, once from the text builder and once as it arrives on the wire.
// The path goes after "/" exactly as given, backslashes included.
TEST_F(HttpGetToFileTest, RequestTextByteForByte) {
    EXPECT_EQ(HttpGetRequestText("web.example.com", "Extranet\\WebTolm.exe"),
              "GET /Extranet\\WebTolm.exe HTTP/1.1\r\nHost: web.example.com\r\n\r\n");
    const std::string body = "hello";
    LoopbackPeer peer(Serving([&](LoopbackConnection& c) {
        c.Send(testsupport::HttpReply(200, "OK", body));
        c.HoldOpen(3000);
    }));
    // A null callback is allowed: the download still runs and saves without any progress reports.
    HttpGetToFile("localhost", "ACME-VynModules/WebTolm.exe", folder_.Path("WebTolm.exe"), nullptr,
                  peer.Port());
    // The Host line names the host the caller gave, without the port.
    EXPECT_EQ(Request(), "GET /ACME-VynModules/WebTolm.exe HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_EQ(folder_.Read("WebTolm.exe"), body);
}

// 43 is 38 bytes of head plus 5 of body. The returned count covers both, while the reported
// content length covers only the body.
TEST_F(HttpGetToFileTest, FortyThreeByteAnswerOnAConnectionKeptOpen) {
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
    ASSERT_EQ(answer.size(), 43u);
    LoopbackPeer peer(Serving([&](LoopbackConnection& c) {
        c.Send(answer);
        c.HoldOpen(10000);  // the server keeps the connection open
    }));
    const auto start = Clock::now();
    EXPECT_EQ(Fetch(peer.Port()), 43);
    // Reading stops at the announced length: no wait for the server to close.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
    // One read brings the whole answer, hence exactly one report, already at the full 43.
    ASSERT_EQ(callbacks_.size(), 1u);
    EXPECT_EQ(callbacks_[0].contentLength, 5);
    EXPECT_EQ(callbacks_[0].received, 43);
    EXPECT_EQ(folder_.Read("WebTolm.exe"), "hello");
    EXPECT_EQ(Request(), "GET /Extranet\\WebTolm.exe HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

// Each case sends its parts 50 ms apart so the client sees them in separate reads. closeAfter says
// whether the peer closes after the last part or holds the connection open.
TEST_F(HttpGetToFileTest, AnswersThatAreSaved) {
    struct Case {
        const char* name;
        std::vector<std::string> parts;  // sent with a pause between them
        bool closeAfter;
        std::string saved;
        std::int64_t contentLength;  // in the last callback
    };
    // The chunked case must skip the chunk extension ";ext=1" and end at the zero-size chunk. The
    // interim case must pass over the 100 answer and save only the 200 body. A content length of 0
    // in the last report marks answers that announce no length.
    const std::vector<Case> cases = {
        {"two spaces before the length",
         {"HTTP/1.1 200 OK\r\nContent-Length:  5\r\n\r\nhello"},
         false,
         "hello",
         5},
        {"no space before the length",
         {"HTTP/1.1 200 OK\r\nContent-Length:5\r\n\r\nhello"},
         false,
         "hello",
         5},
        {"lower-case header",
         {"HTTP/1.1 200 OK\r\ncontent-length: 5\r\n\r\nhello"},
         false,
         "hello",
         5},
        {"head and body in pieces",
         {"HTTP/1.1 200 OK\r\nConte", "nt-Length: 11\r\n", "\r\nhello", " world"},
         false,
         "hello world",
         11},
        {"chunked body",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel",
          "lo\r\n6;ext=1\r\n world\r\n", "0\r\n\r\n"},
         false,
         "hello world",
         0},
        {"no length: the close ends the body",
         {"HTTP/1.1 200 OK\r\nServer: old\r\n\r\nhello", " world"},
         true,
         "hello world",
         0},
        {"interim answer first",
         {"HTTP/1.1 100 Continue\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"},
         false,
         "ok",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from an old file, so a successful save is seen to replace it.
        folder_.Write("WebTolm.exe", "old module");
        callbacks_.clear();
        LoopbackPeer peer(Serving([&](LoopbackConnection& con) {
            for (std::size_t i = 0; i < c.parts.size(); ++i) {
                // A false Pause or Send means the client has gone, so the handler stops sending.
                if (i > 0 && !con.Pause(50)) return;
                if (!con.Send(c.parts[i])) return;
            }
            if (!c.closeAfter) con.HoldOpen(3000);
        }));
        // total is every byte the peer sent. The returned count includes head bytes but can never
        // be more than this.
        std::int64_t total = 0;
        for (const std::string& p : c.parts) total += static_cast<std::int64_t>(p.size());
        const std::int64_t result = Fetch(peer.Port());
        EXPECT_EQ(folder_.Read("WebTolm.exe"), c.saved);
        // Only the saved file remains: no temporary file is left behind after success.
        EXPECT_EQ(folder_.Names(), std::vector<std::string>{"WebTolm.exe"});
        ASSERT_FALSE(callbacks_.empty());
        EXPECT_EQ(callbacks_.back().contentLength, c.contentLength);
        EXPECT_EQ(callbacks_.back().received, result);
        EXPECT_LE(result, total);
        // Reports arrive with strictly growing counts, never one repeated.
        for (std::size_t i = 1; i < callbacks_.size(); ++i) {
            EXPECT_GT(callbacks_[i].received, callbacks_[i - 1].received);
        }
    }
}

// Some cases fail on what the peer sends or on its close. Others fail only on the 300 ms read
// timeout given to Fetch. Either way the old file must stay and no other file may appear.
TEST_F(HttpGetToFileTest, AnswersThatFailAndSaveNothing) {
    struct Case {
        const char* name;
        std::vector<std::string> parts;
        bool closeAfter;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"404 with a body",
         {"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot here!"},
         false,
         "The web server 127.0.0.1 answered \"404 Not Found\" to GET /Extranet\\WebTolm.exe; "
         "nothing was saved."},
        {"500 without reason",
         {"HTTP/1.1 500\r\n\r\n"},
         true,
         "The web server 127.0.0.1 answered \"500\" to GET /Extranet\\WebTolm.exe; nothing was "
         "saved."},
        {"short body",
         {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello"},
         true,
         "The download of /Extranet\\WebTolm.exe from 127.0.0.1 is incomplete: the server closed "
         "the connection after 5 of 10 bytes; nothing was saved."},
        {"stall in the body",
         {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello"},
         false,
         "The download of /Extranet\\WebTolm.exe from 127.0.0.1 is incomplete: the server sent "
         "nothing for 300 ms after 5 of 10 bytes; nothing was saved."},
        {"stall without a length",
         {"HTTP/1.1 200 OK\r\n\r\nhello"},
         false,
         "The download of /Extranet\\WebTolm.exe from 127.0.0.1 is incomplete: the server sent "
         "nothing for 300 ms after 5 bytes; nothing was saved."},
        {"chunked body cut short",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n"},
         true,
         "The download of /Extranet\\WebTolm.exe from 127.0.0.1 is incomplete: the server closed "
         "the connection after 5 bytes; nothing was saved."},
        {"no blank line after the head",
         {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n"},
         true,
         "The web server 127.0.0.1 closed the connection within its answer's header; nothing was "
         "saved."},
        {"stall before any answer",
         {},
         false,
         "The web server 127.0.0.1 sent nothing for 300 ms without an answer; nothing was "
         "saved."},
        {"close without an answer",
         {},
         true,
         "The web server 127.0.0.1 closed the connection without an answer; nothing was saved."},
        {"empty body",
         {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"},
         false,
         "The download of /Extranet\\WebTolm.exe from 127.0.0.1 brought an empty file; nothing "
         "was saved."},
        {"not HTTP",
         {"SSH-2.0-OpenSSH_9.2\r\n\r\n"},
         true,
         "The web server's answer is not a usable HTTP response: the status line is "
         "\"SSH-2.0-OpenSSH_9.2\""},
        {"more than the announced length",
         {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA"},
         false,
         "The download of /Extranet\\WebTolm.exe from 127.0.0.1 failed: the server sent more "
         "than the 5 bytes it announced; nothing was saved."},
        {"a length no folder has room for",
         {"HTTP/1.1 200 OK\r\nContent-Length: 999999999999999999\r\n\r\nhello"},
         false,
         ""},
        {"broken chunk",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"},
         true,
         "The web server's chunked answer is broken: a chunk size line reads \"zz\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder_.Write("WebTolm.exe", "old module");
        // Unlike the saved cases, all parts go out at once, without pauses.
        LoopbackPeer peer(Serving([&](LoopbackConnection& con) {
            for (const std::string& part : c.parts) {
                if (!con.Send(part)) return;
            }
            if (!c.closeAfter) con.HoldOpen(3000);
        }));
        const auto start = Clock::now();
        try {
            // The 300 ms here is the figure the stall messages name.
            Fetch(peer.Port(), "Extranet\\WebTolm.exe", 300);
            ADD_FAILURE() << "saved";
        } catch (const ENetException& e) {
            // An empty message marks the case whose text depends on the machine's free space.
            if (c.message.empty()) {
                // The free space differs from machine to machine; the text names the need.
                EXPECT_NE(e.Message().find("needs 999999999999999999 bytes, but the folder"),
                          std::string::npos)
                    << e.Message();
            } else {
                EXPECT_EQ(e.Message(), c.message);
            }
        }
        // Peers hold the connection for 3000 ms, so staying under 2000 ms shows that each failure
        // ends the fetch on its own or at the 300 ms timeout.
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2000));
        EXPECT_EQ(folder_.Read("WebTolm.exe"), "old module");
        EXPECT_EQ(folder_.Names(), std::vector<std::string>{"WebTolm.exe"});
    }
}

TEST_F(HttpGetToFileTest, StatusErrorCarriesTheStatus) {
    // The peer sends the 404 and returns at once, without holding the connection open.
    LoopbackPeer peer(Serving([](LoopbackConnection& c) {
        c.Send(testsupport::HttpReply(404, "Not Found", "not here"));
    }));
    try {
        Fetch(peer.Port());
        ADD_FAILURE() << "saved";
    } catch (const EHttpStatusError& e) {
        EXPECT_EQ(e.Status(), 404);
    }
    // The folder started empty here, so nothing at all may be created.
    EXPECT_TRUE(folder_.Names().empty()) << "not even a temporary file for an error status";
}

// Cancelling on the first report ends the download: it returns 0, makes no further report and
// leaves the old file untouched.
TEST_F(HttpGetToFileTest, CancelOnTheFirstCallbackSavesNothing) {
    folder_.Write("WebTolm.exe", "old module");
    LoopbackPeer peer(Serving([](LoopbackConnection& c) {
        c.Send(testsupport::HttpReply(200, "OK", "new module"));
        c.HoldOpen(3000);
    }));
    cancelAt_ = 1;
    EXPECT_EQ(Fetch(peer.Port()), 0);
    EXPECT_EQ(callbacks_.size(), 1u);
    EXPECT_EQ(folder_.Read("WebTolm.exe"), "old module");
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{"WebTolm.exe"});
}

// 300000 body bytes go out in 1000-byte pieces 1 ms apart, giving many separate reads. Each report
// may add at most kHttpGetReadSize bytes, and every report carries the body size as its content
// length, head excluded.
TEST_F(HttpGetToFileTest, OneCallbackPerReadWithGrowingReceived) {
    const std::string body = PatternBytes(300000);
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    LoopbackPeer peer(Serving([&](LoopbackConnection& c) {
        c.Send(head);
        for (std::size_t at = 0; at < body.size(); at += 1000) {
            if (!c.Pause(1) || !c.Send(body.substr(at, 1000))) return;
        }
        c.HoldOpen(3000);
    }));
    const std::int64_t total = static_cast<std::int64_t>(head.size() + body.size());
    EXPECT_EQ(Fetch(peer.Port()), total);
    EXPECT_EQ(folder_.Read("WebTolm.exe"), body);
    // More than 10 reports show that they come once per read and not once per download.
    ASSERT_GT(callbacks_.size(), 10u);
    for (std::size_t i = 1; i < callbacks_.size(); ++i) {
        EXPECT_GT(callbacks_[i].received, callbacks_[i - 1].received);
        EXPECT_LE(callbacks_[i].received - callbacks_[i - 1].received,
                  static_cast<std::int64_t>(kHttpGetReadSize));
        EXPECT_EQ(callbacks_[i].contentLength, static_cast<std::int64_t>(body.size()));
    }
    // The last report equals the returned total: head plus body.
    EXPECT_EQ(callbacks_.back().received, total);
}

// A queued call is posted before the download starts. The first report sees it not yet run, and
// the second, after the peer's 100 ms pause, sees it run. So pending events are handled between
// reads, but not before the first.
TEST_F(HttpGetToFileTest, WindowMessagesAreProcessedBetweenReads) {
    testsupport::EnsureCoreApplication();
    LoopbackPeer peer(Serving([](LoopbackConnection& c) {
        c.Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello");
        if (c.Pause(100)) c.Send("world");
        c.HoldOpen(3000);
    }));
    bool ran = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&ran] { ran = true; }, Qt::QueuedConnection);
    std::vector<bool> seen;
    HttpGetToFile(
        "127.0.0.1", "x", folder_.Path("WebTolm.exe"),
        [&](TNetTCPConnection*, std::int64_t, std::int64_t, bool&) { seen.push_back(ran); },
        peer.Port());
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
    EXPECT_EQ(folder_.Read("WebTolm.exe"), "helloworld");
}

// A closed port makes the connect fail with EHttpSocketError, carrying the socket code and naming
// the call. No file is created.
TEST_F(HttpGetToFileTest, ConnectionErrorsNameTheCall) {
    LoopbackClosedPort closed;
    try {
        Fetch(closed.Port());
        ADD_FAILURE() << "connected";
    } catch (const EHttpSocketError& e) {
        EXPECT_EQ(e.Code(), 10061);
        EXPECT_EQ(e.Message(),
                  "Windows socket error: Connection refused (10061), on API 'connect'");
    }
    EXPECT_TRUE(folder_.Names().empty());
}

// One real web server is shared by every test of the suite. It is created once before the first
// test and deleted after the last.
class HttpGetFromNginxTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = new testsupport::NginxServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    static testsupport::NginxServer* server_;
    DownloadFolder folder_;
};

testsupport::NginxServer* HttpGetFromNginxTest::server_ = nullptr;

// A body of 2 * 65536 + 100 bytes needs several reads. The server keeps the connection open, so
// only the announced length can end the fetch in time.
TEST_F(HttpGetFromNginxTest, DownloadsTheModuleWithoutWaitingForTheClose) {
    const std::string body = PatternBytes(2 * 65536 + 100);
    server_->Folder().AddFile("ACME-VynModules/WebTolm.exe", body);
    folder_.Write("WebTolm.exe", "old module");
    std::vector<Callback> callbacks;
    const auto start = Clock::now();
    const std::int64_t received = HttpGetToFile(
        "127.0.0.1", "ACME-VynModules/WebTolm.exe", folder_.Path("WebTolm.exe"),
        [&](TNetTCPConnection*, std::int64_t length, std::int64_t got, bool&) {
            callbacks.push_back({length, got});
        },
        server_->Port());
    // nginx keeps the connection open; the fetch ends at the announced length.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2000));
    EXPECT_EQ(folder_.Read("WebTolm.exe"), body);
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{"WebTolm.exe"});
    ASSERT_FALSE(callbacks.empty());
    EXPECT_EQ(callbacks.back().contentLength, static_cast<std::int64_t>(body.size()));
    EXPECT_EQ(callbacks.back().received, received);
    // The returned count includes the head, so it exceeds the body size.
    EXPECT_GT(received, static_cast<std::int64_t>(body.size()));  // the head counts too
}

// A path the server does not have gives EHttpStatusError with 404, and the existing file stays as
// it was.
TEST_F(HttpGetFromNginxTest, MissingModuleIs404AndLeavesTheOldFile) {
    folder_.Write("WebTolm.exe", "old module");
    try {
        HttpGetToFile("127.0.0.1", "NOBODY-VynModules/WebTolm.exe", folder_.Path("WebTolm.exe"),
                      nullptr, server_->Port());
        ADD_FAILURE() << "saved";
    } catch (const EHttpStatusError& e) {
        EXPECT_EQ(e.Status(), 404);
    }
    EXPECT_EQ(folder_.Read("WebTolm.exe"), "old module");
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{"WebTolm.exe"});
}

}  // namespace

namespace {

// A 64 MiB file is broken off from inside the callback once half has arrived. The same call is
// then repeated with the same options and must continue from the kept bytes. The server's own
// request log shows that the second request asked for, and got, only the rest.
TEST_F(HttpGetFromNginxTest, ABrokenDownloadIsContinuedWithOnlyTheRestSent) {
    const std::size_t size = 64u << 20;
    const std::string body = PatternBytes(size);
    server_->Folder().AddFile("ACME-VynModules/Big.exe", body);
    const std::size_t before = server_->Requests().size();
    // A type of the test's own, so catching it cannot swallow a download error.
    struct Cut {};
    HttpGetOptions options;
    try {
        HttpGetToFile(
            "127.0.0.1", "ACME-VynModules/Big.exe", folder_.Path("Big.exe"),
            [&](TNetTCPConnection*, std::int64_t, std::int64_t got, bool&) {
                if (got >= static_cast<std::int64_t>(size / 2)) throw Cut{};
            },
            server_->Port(), options);
        ADD_FAILURE() << "not cut";
    } catch (const Cut&) {
    }
    // After the break, two files remain in the folder instead of one.
    EXPECT_EQ(folder_.Names().size(), 2u) << "the kept bytes and what they are";

    std::vector<Callback> callbacks;
    HttpGetToFile(
        "127.0.0.1", "ACME-VynModules/Big.exe", folder_.Path("Big.exe"),
        [&](TNetTCPConnection*, std::int64_t length, std::int64_t got, bool&) {
            callbacks.push_back({length, got});
        },
        server_->Port(), options);
    // EXPECT_TRUE on == avoids gtest printing both 64 MiB strings when they differ.
    EXPECT_TRUE(folder_.Read("Big.exe") == body) << "the continued file differs";
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{"Big.exe"});
    ASSERT_FALSE(callbacks.empty());
    // The first report of the continued download already gives the full file size, not just the
    // remaining part.
    EXPECT_EQ(callbacks.front().contentLength, static_cast<std::int64_t>(size));

    // nginx's own count: the second request sent only the rest, from where the first broke off.
    const auto requests = server_->WaitForRequests(before + 2, 5000);
    ASSERT_EQ(requests.size(), before + 2);
    // The two requests made by this test follow those logged before it.
    const auto& first = requests[before];
    const auto& second = requests[before + 1];
    EXPECT_EQ(first.status, 200);
    EXPECT_GE(first.bodyBytesSent, static_cast<std::int64_t>(size / 2));
    EXPECT_EQ(second.status, 206);
    ASSERT_EQ(second.range.rfind("bytes=", 0), 0u) << second.range;
    // The range reads "bytes=N-". stoll parses N after the six characters of "bytes=" and stops at
    // the "-".
    const std::int64_t from = std::stoll(second.range.substr(6));
    EXPECT_GE(from, static_cast<std::int64_t>(size / 2));
    // The second answer carried exactly the bytes from N to the end, and the assertion below keeps
    // that at half the file or less.
    EXPECT_EQ(second.bodyBytesSent, static_cast<std::int64_t>(size) - from);
    EXPECT_LT(second.bodyBytesSent, static_cast<std::int64_t>(size / 2) + 1);
}

}  // namespace
