// The plain HTTP fetch against servers that abuse it (endless, trickling) and the continuation
// of a broken download, with scripted peers that serve one connection after the other.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "netclients/http_get_to_file.h"
#include "netclients/net_exceptions.h"
#include "support/download_folder.h"
#include "support/http_peer.h"
#include "support/loopback_peer.h"
#include "support/qt_app.h"

namespace {

using testsupport::DownloadFolder;
using testsupport::LoopbackConnection;
using testsupport::LoopbackPeer;
using Clock = std::chrono::steady_clock;

std::string Module(std::size_t n) {
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>('a' + (i * 7) % 26);
    return bytes;
}

class HttpDownloadLimitsTest : public ::testing::Test {
  protected:
    // Plays one answer per connection, in order, keeping each request's head.
    LoopbackPeer::Handler Answers(std::vector<std::function<void(LoopbackConnection&)>> answers) {
        return [this, answers](LoopbackConnection& c) {
            auto request = testsupport::ReadHttpRequest(c, 5000);
            if (!request) return;
            std::size_t index;
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(*request);
                index = requests_.size() - 1;
            }
            if (index < answers.size()) answers[index](c);
        };
    }
    testsupport::SeenHttpRequest RequestAt(std::size_t i) {
        std::lock_guard lock(mutex_);
        return i < requests_.size() ? requests_[i] : testsupport::SeenHttpRequest{};
    }

    std::int64_t Fetch(std::uint16_t port, HttpGetOptions options) {
        return HttpGetToFile(
            "127.0.0.1", "ACME-VynModules/WebTolm.exe", folder_.Path("WebTolm.exe"),
            [this](TNetTCPConnection*, std::int64_t length, std::int64_t received, bool&) {
                callbacks_.push_back({length, received});
                if (throwAtReceived_ > 0 && received >= throwAtReceived_) {
                    throw std::runtime_error("cut by the test");
                }
            },
            port, options);
    }

    struct Callback {
        std::int64_t length;
        std::int64_t received;
    };
    DownloadFolder folder_;
    std::vector<Callback> callbacks_;
    std::int64_t throwAtReceived_ = 0;
    std::mutex mutex_;
    std::vector<testsupport::SeenHttpRequest> requests_;
};

TEST_F(HttpDownloadLimitsTest, AnEndlessBodyStopsAtTheCapAndATrickleAtTheFloor) {
    struct Case {
        const char* name;
        std::string head;
        std::string piece;
        int pauseMs;
        std::string message;  // a part of it
        int withinMs;
    };
    const Case cases[] = {
        {"endless body without a length", "HTTP/1.1 200 OK\r\n\r\n", std::string(16384, 'x'), 0,
         "failed: the server sent more than the 1048576 bytes a module may have; nothing was "
         "saved.",
         3000},
        {"endless chunked body", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
         "4000\r\n" + std::string(16384, 'x') + "\r\n", 0,
         "failed: the server sent more than the 1048576 bytes a module may have", 3000},
        {"one KiB a second", "HTTP/1.1 200 OK\r\nContent-Length: 10000000\r\n\r\n",
         std::string(256, 'x'), 250, "less than the floor of 2048 bytes per second", 3500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        requests_.clear();
        folder_.Write("WebTolm.exe", "old module");
        LoopbackPeer peer(Answers({[&](LoopbackConnection& con) {
            if (!con.Send(c.head)) return;
            const auto until = Clock::now() + std::chrono::seconds(10);
            while (Clock::now() < until && con.Send(c.piece)) {
                if (c.pauseMs > 0 && !con.Pause(c.pauseMs)) return;
            }
        }}));
        HttpGetOptions options;
        options.readTimeoutMs = 1000;
        options.limits.maxUnannouncedBytes = 1 << 20;
        const auto start = Clock::now();
        try {
            Fetch(peer.Port(), options);
            ADD_FAILURE() << "saved";
        } catch (const ENetTransferLimit& e) {
            EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.Message();
        }
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(c.withinMs));
        EXPECT_EQ(folder_.Read("WebTolm.exe"), "old module");
        // Neither body names its version, so nothing is kept to continue.
        EXPECT_EQ(folder_.Names(), std::vector<std::string>{"WebTolm.exe"});
    }
}

// The answer a server that supports ranges gives: the whole file, or the part asked for.
std::string WholeAnswer(const std::string& module, const std::string& etag) {
    return "HTTP/1.1 200 OK\r\nETag: " + etag +
           "\r\nAccept-Ranges: bytes\r\nContent-Length: " + std::to_string(module.size()) +
           "\r\n\r\n" + module;
}

std::string PartAnswer(const std::string& module, std::size_t from, const std::string& etag) {
    return "HTTP/1.1 206 Partial Content\r\nETag: " + etag + "\r\nContent-Range: bytes " +
           std::to_string(from) + "-" + std::to_string(module.size() - 1) + "/" +
           std::to_string(module.size()) +
           "\r\nContent-Length: " + std::to_string(module.size() - from) + "\r\n\r\n" +
           module.substr(from);
}

TEST_F(HttpDownloadLimitsTest, ABrokenDownloadIsContinuedWhereItStopped) {
    const std::string module = Module(300000);
    folder_.Write("WebTolm.exe", "old module");
    LoopbackPeer peer(Answers({[&](LoopbackConnection& c) {
                                   // The first answer breaks off after 120000 body bytes.
                                   const std::string whole = WholeAnswer(module, "\"v1\"");
                                   c.Send(whole.substr(0, whole.size() - 180000));
                               },
                               [&](LoopbackConnection& c) {
                                   c.Send(PartAnswer(module, 120000, "\"v1\""));
                                   c.HoldOpen(3000);
                               }}),
                      2);
    HttpGetOptions options;
    options.readTimeoutMs = 2000;
    try {
        Fetch(peer.Port(), options);
        ADD_FAILURE() << "the first download cannot be complete";
    } catch (const EHttpIncompleteDownload& e) {
        EXPECT_NE(e.Message().find("the 120000 bytes that arrived are kept for the next attempt"),
                  std::string::npos)
            << e.Message();
    }
    EXPECT_EQ(folder_.Read("WebTolm.exe"), "old module");
    EXPECT_EQ(folder_.Names().size(), 3u) << "the module, the kept bytes and what they are";

    callbacks_.clear();
    Fetch(peer.Port(), options);
    EXPECT_EQ(RequestAt(1).Header("Range").value_or(""), "bytes=120000-");
    EXPECT_EQ(RequestAt(1).Header("If-Range").value_or(""), "\"v1\"");
    EXPECT_EQ(folder_.Read("WebTolm.exe"), module);
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{"WebTolm.exe"});
    // Progress counts the whole file, from what was already there.
    ASSERT_FALSE(callbacks_.empty());
    EXPECT_EQ(callbacks_.front().length, 300000);
    EXPECT_GT(callbacks_.front().received, 120000);
    EXPECT_GE(callbacks_.back().received, 300000);
}

TEST_F(HttpDownloadLimitsTest, AChangedOrRefusingServerMakesTheDownloadStartOver) {
    const std::string oldModule = Module(100000);
    std::string newModule = Module(100000);
    newModule[0] = 'Z';
    struct Case {
        const char* name;
        std::function<void(LoopbackConnection&)> second;
        std::function<void(LoopbackConnection&)> third;
        std::string saved;
        std::size_t requests;
    };
    const Case cases[] = {
        // If-Range did not match: the server sends the new file whole.
        {"changed file",
         [&](LoopbackConnection& c) {
             c.Send(WholeAnswer(newModule, "\"v2\""));
             c.HoldOpen(3000);
         },
         nullptr, newModule, 2},
        // The server no longer has that range: one plain request follows.
        {"range refused",
         [&](LoopbackConnection& c) {
             c.Send(
                 "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */5\r\n"
                 "Content-Length: 0\r\n\r\n");
             c.HoldOpen(3000);
         },
         [&](LoopbackConnection& c) {
             c.Send(WholeAnswer(newModule, "\"v2\""));
             c.HoldOpen(3000);
         },
         newModule, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        requests_.clear();
        folder_.Write("WebTolm.exe", "old module");
        LoopbackPeer peer(Answers({[&](LoopbackConnection& con) {
                                       const std::string whole = WholeAnswer(oldModule, "\"v1\"");
                                       con.Send(whole.substr(0, whole.size() - 50000));
                                   },
                                   c.second, c.third}),
                          3);
        HttpGetOptions options;
        options.readTimeoutMs = 2000;
        EXPECT_THROW(Fetch(peer.Port(), options), EHttpIncompleteDownload);
        Fetch(peer.Port(), options);
        EXPECT_EQ(RequestAt(1).Header("Range").value_or(""), "bytes=50000-");
        if (c.requests == 3) EXPECT_FALSE(RequestAt(2).Header("Range").has_value());
        EXPECT_EQ(peer.Accepted(), static_cast<int>(c.requests));
        EXPECT_EQ(folder_.Read("WebTolm.exe"), c.saved);
        EXPECT_EQ(folder_.Names(), std::vector<std::string>{"WebTolm.exe"});
    }
}

TEST_F(HttpDownloadLimitsTest, APartThatDoesNotFitIsRefusedAndForgotten) {
    const std::string module = Module(100000);
    folder_.Write("WebTolm.exe", "old module");
    LoopbackPeer peer(Answers({[&](LoopbackConnection& c) {
                                   const std::string whole = WholeAnswer(module, "\"v1\"");
                                   c.Send(whole.substr(0, whole.size() - 50000));
                               },
                               [&](LoopbackConnection& c) {
                                   // Another start than asked for.
                                   c.Send(PartAnswer(module, 10, "\"v1\""));
                                   c.HoldOpen(3000);
                               }}),
                      2);
    HttpGetOptions options;
    options.readTimeoutMs = 2000;
    EXPECT_THROW(Fetch(peer.Port(), options), EHttpIncompleteDownload);
    try {
        Fetch(peer.Port(), options);
        ADD_FAILURE() << "saved";
    } catch (const EHttpProtocolError& e) {
        EXPECT_NE(e.Message().find("with another part (Content-Range \"bytes 10-99999/100000\")"),
                  std::string::npos)
            << e.Message();
    }
    EXPECT_EQ(folder_.Read("WebTolm.exe"), "old module");
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{"WebTolm.exe"});
}

TEST_F(HttpDownloadLimitsTest, LeftoversThatCannotBeContinuedAreRemoved) {
    folder_.Write("WebTolm.exe", "old module");
    // A killed run's temporary file, and bytes kept from another server.
    folder_.Write(".WebTolm.exe.0123456789ab.part", "killed");
    folder_.Write(".WebTolm.exe.0123456789abcdef.partial", "elsewhere");
    folder_.Write(".WebTolm.exe.0123456789abcdef.partial-info",
                  "source http://127.0.0.1:1/x\nsize 10\nvalidator \"v\"\n");
    folder_.Write("unrelated.part", "kept");
    const std::string module = Module(5000);
    LoopbackPeer peer(Answers({[&](LoopbackConnection& c) {
        c.Send(WholeAnswer(module, "\"v1\""));
        c.HoldOpen(3000);
    }}));
    Fetch(peer.Port(), HttpGetOptions{});
    EXPECT_EQ(folder_.Read("WebTolm.exe"), module);
    EXPECT_EQ(folder_.Names(), (std::vector<std::string>{"WebTolm.exe", "unrelated.part"}));
}

}  // namespace
