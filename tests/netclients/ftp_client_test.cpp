// The FTP client against a scripted peer: the exchange of a download byte for byte, and every
// fault the peer can make, with the outcome the installer needs (a clear error, the old file
// untouched, no temporary file left, the control connection closed).
#include "netclients/ftp_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "netclients/net_exceptions.h"
#include "platform/replacing_file.h"
#include "support/download_folder.h"
#include "support/ftp_peer.h"

namespace {

using testsupport::DownloadFolder;
using testsupport::FtpPeer;
using testsupport::FtpPeerScript;
using testsupport::PatternBytes;
using Clock = std::chrono::steady_clock;

constexpr char kRemote[] = "/VynNetModules/v6251/Tolm.exe";
constexpr int kBlock = 32768;

class FtpClientTest : public ::testing::Test {
  protected:
    // A client set up as the installer sets it up, pointed at the peer.
    void Point(TNetFTP& ftp, const FtpPeer& peer) {
        ftp.SetHost("127.0.0.1");
        ftp.SetPort(peer.Port());
        ftp.SetPassive(true);
        ftp.SetUsername("anonymous");
        ftp.SetPassword("caller@remote");
        ftp.OnStatus = [this](TNetTCPConnection*, TNetStatus, const std::string& text) {
            statuses_.push_back(text);
        };
        ftp.OnWork = [this](TNetTCPConnection*, TWorkMode mode, std::int64_t position) {
            if (mode == wmRead) positions_.push_back(position);
        };
    }

    // The installer's download: connect, size, retrieve into Tolm.exe, quit.
    std::int64_t Download(TNetFTP& ftp) {
        ftp.OpenConnection();
        const std::int64_t size = ftp.QuerySize(kRemote);
        if (size > 0) ftp.Retrieve(kRemote, folder_.Path("Tolm.exe"), true, false);
        ftp.SendQuit();
        return size;
    }

    // Runs a retrieval that must fail with E; checks that the old module is untouched, nothing
    // else is left in the folder and the control connection is closed. Returns the message.
    template <typename E>
    std::string ExpectFailedRetrieve(TNetFTP& ftp) {
        folder_.Write("Tolm.exe", "old module");
        std::string message;
        try {
            ftp.OpenConnection();
            ftp.QuerySize(kRemote);
            ftp.Retrieve(kRemote, folder_.Path("Tolm.exe"), true, false);
            ADD_FAILURE() << "the retrieval succeeded";
        } catch (const E& e) {
            message = e.what();
        }
        EXPECT_EQ(folder_.Read("Tolm.exe"), "old module");
        EXPECT_EQ(folder_.Names(), std::vector<std::string>{"Tolm.exe"});
        EXPECT_FALSE(ftp.Connected());
        return message;
    }

    DownloadFolder folder_;
    std::vector<std::string> statuses_;
    std::vector<std::int64_t> positions_;
};

TEST_F(FtpClientTest, InstallerDownloadExchangeAndWorkEventsPerFullBlock) {
    struct Case {
        std::size_t size;
        std::vector<std::int64_t> positions;
    };
    // The short last block raises no event; a file of whole blocks ends on its last event.
    const std::vector<Case> cases = {
        {2 * kBlock + 100, {kBlock, 2 * kBlock}},
        {2 * kBlock, {kBlock, 2 * kBlock}},
        {100, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        FtpPeerScript script;
        script.data = PatternBytes(c.size);
        FtpPeer peer(script);
        TNetFTP ftp;
        Point(ftp, peer);
        statuses_.clear();
        positions_.clear();

        EXPECT_EQ(Download(ftp), static_cast<std::int64_t>(c.size));
        EXPECT_EQ(folder_.Read("Tolm.exe"), script.data);
        EXPECT_EQ(positions_, c.positions);
        EXPECT_EQ(folder_.Names(), std::vector<std::string>{"Tolm.exe"});
        EXPECT_FALSE(ftp.Connected());
        EXPECT_EQ(ftp.Greeting().code, 220);
        EXPECT_EQ(ftp.SystemDesc(), "UNIX Type: L8");
        const std::vector<std::string> wire = {"USER anonymous",
                                               "PASS caller@remote",
                                               "TYPE I",
                                               "SYST",
                                               "SIZE " + std::string(kRemote),
                                               "PASV",
                                               "RETR " + std::string(kRemote),
                                               "QUIT"};
        for (int i = 0; i < 50 && peer.Commands().size() < wire.size(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));  // QUIT is not awaited
        }
        EXPECT_EQ(peer.Commands(), wire);
        for (const char* text :
             {"Connection established", "Starting FTP transfer", "Transfer complete"}) {
            EXPECT_NE(std::find(statuses_.begin(), statuses_.end(), text), statuses_.end()) << text;
        }
    }
}

TEST_F(FtpClientTest, RepliesTheServerMayGive) {
    struct Case {
        const char* name;
        std::function<void(FtpPeerScript&)> script;
        std::function<void(const TNetFTP&, const FtpPeer&)> check;
    };
    const std::vector<Case> cases = {
        {"230 at USER: no PASS",
         [](FtpPeerScript& s) { s.replies["USER"] = "230 Anonymous access granted.\r\n"; },
         [](const TNetFTP& ftp, const FtpPeer& peer) {
             EXPECT_EQ(ftp.LoginMsg().code, 230);
             for (const std::string& c : peer.Commands()) EXPECT_NE(c.rfind("PASS", 0), 0u);
         }},
        {"multi-line greeting and SYST",
         [](FtpPeerScript& s) {
             s.greeting = "220-Welcome\r\n220-to the test\r\n220 peer.\r\n";
             s.replies["SYST"] = "215-UNIX emulated\r\n Type: L8\r\n215 end\r\n";
         },
         [](const TNetFTP& ftp, const FtpPeer&) {
             EXPECT_EQ(ftp.Greeting().text,
                       (std::vector<std::string>{"Welcome", "to the test", "peer."}));
             EXPECT_EQ(ftp.SystemDesc(), "UNIX emulated");
         }},
        {"SYST refused with 500",
         [](FtpPeerScript& s) { s.replies["SYST"] = "500 Unknown command.\r\n"; },
         [](const TNetFTP& ftp, const FtpPeer&) { EXPECT_EQ(ftp.SystemDesc(), "Unknown"); }},
        {"PASV without parentheses",
         [](FtpPeerScript& s) { s.replies["PASV"] = "227 Entering Passive Mode @ADDRESS@\r\n"; },
         [](const TNetFTP&, const FtpPeer& peer) { EXPECT_EQ(peer.DataConnections(), 1); }},
        {"PASV with parentheses and a dot",
         [](FtpPeerScript& s) { s.replies["PASV"] = "227 Entering Passive Mode (@ADDRESS@).\r\n"; },
         [](const TNetFTP&, const FtpPeer& peer) { EXPECT_EQ(peer.DataConnections(), 1); }},
        {"SIZE smaller than the data: the data is the file",
         [](FtpPeerScript& s) { s.replies["SIZE"] = "213 100\r\n"; },
         [](const TNetFTP&, const FtpPeer&) {}},
        {"250 as the transfer reply", [](FtpPeerScript& s) { s.transferReply = "250 Done.\r\n"; },
         [](const TNetFTP&, const FtpPeer&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FtpPeerScript script;
        script.data = PatternBytes(kBlock + 10);
        c.script(script);
        FtpPeer peer(script);
        TNetFTP ftp;
        Point(ftp, peer);
        ftp.OpenConnection();
        EXPECT_GT(ftp.QuerySize(kRemote), 0);
        ftp.Retrieve(kRemote, folder_.Path("Tolm.exe"), true, false);
        EXPECT_EQ(folder_.Read("Tolm.exe"), script.data);
        c.check(ftp, peer);
        ftp.SendQuit();
    }
}

TEST_F(FtpClientTest, QuerySizeAnswersMinusOneForARefusedOrUnreadableSize) {
    const std::vector<std::pair<std::string, std::int64_t>> cases = {
        {"550 Could not get file size.\r\n", -1}, {"213 4096\r\n", 4096},
        {"213 2147483648\r\n", 2147483648LL},  // 2 GiB comes back whole, not as -1
        {"213 5368709120\r\n", 5368709120LL},     {"213 many\r\n", -1},
        {"213-Size follows\r\n213 4096\r\n", -1}, {"502 SIZE not implemented.\r\n", -1},
    };
    for (const auto& [reply, size] : cases) {
        SCOPED_TRACE(reply);
        FtpPeerScript script;
        script.replies["SIZE"] = reply;
        FtpPeer peer(script);
        TNetFTP ftp;
        Point(ftp, peer);
        ftp.OpenConnection();
        EXPECT_EQ(ftp.QuerySize(kRemote), size);
        EXPECT_TRUE(ftp.Connected());
        ftp.SendQuit();
    }
}

TEST_F(FtpClientTest, PassiveAddressOfAnotherHostIsNotFollowed) {
    FtpPeerScript script;
    script.data = PatternBytes(1000);
    script.announcedHost = "127.0.0.3";
    FtpPeer peer(script);
    TNetFTP ftp;
    Point(ftp, peer);
    Download(ftp);
    EXPECT_EQ(folder_.Read("Tolm.exe"), script.data);
    EXPECT_EQ(peer.DataConnections(), 1);
    EXPECT_EQ(peer.ConnectionsToAnnouncedHost(), 0);
    EXPECT_NE(std::find(statuses_.begin(), statuses_.end(),
                        "Passive mode address 127.0.0.3 ignored; the data connection goes to "
                        "127.0.0.1."),
              statuses_.end());
}

TEST_F(FtpClientTest, FailedTransfersAreErrorsAndLeaveTheOldFile) {
    struct Case {
        const char* name;
        std::function<void(FtpPeerScript&)> script;
        std::string message;
        int replyCode;  // for ENetProtocolReplyError; 0: ENetFTPIncompleteTransfer
    };
    const std::vector<Case> cases = {
        {"426 mid-transfer",
         [](FtpPeerScript& s) {
             s.dataSent = 40000;
             s.transferReply = "426 Connection closed; transfer aborted.\r\n226 Closing.\r\n";
         },
         "Connection closed; transfer aborted.", 426},
        {"450 after the data",
         [](FtpPeerScript& s) { s.transferReply = "450 File unavailable.\r\n226 Closing.\r\n"; },
         "File unavailable.", 450},
        {"early close of the data connection, then 226",
         [](FtpPeerScript& s) { s.dataSent = 1000; },
         "Transfer incomplete: 1000 of 70000 bytes of /VynNetModules/v6251/Tolm.exe arrived.", 0},
        {"SIZE larger than the data", [](FtpPeerScript& s) { s.replies["SIZE"] = "213 80000\r\n"; },
         "Transfer incomplete: 70000 of 80000 bytes of /VynNetModules/v6251/Tolm.exe arrived.", 0},
        {"RETR refused", [](FtpPeerScript& s) { s.replies["RETR"] = "550 No such file.\r\n"; },
         "No such file.", 550},
        {"PASV refused", [](FtpPeerScript& s) { s.replies["PASV"] = "502 No PASV here.\r\n"; },
         "No PASV here.", 502},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FtpPeerScript script;
        script.data = PatternBytes(70000);
        c.script(script);
        FtpPeer peer(script);
        TNetFTP ftp;
        Point(ftp, peer);
        statuses_.clear();
        if (c.replyCode != 0) {
            folder_.Write("Tolm.exe", "old module");
            try {
                ftp.OpenConnection();
                ftp.QuerySize(kRemote);
                ftp.Retrieve(kRemote, folder_.Path("Tolm.exe"), true, false);
                ADD_FAILURE() << "the retrieval succeeded";
            } catch (const ENetProtocolReplyError& e) {
                EXPECT_EQ(e.ReplyCode(), c.replyCode);
                EXPECT_EQ(e.Message(), c.message);
            }
            EXPECT_EQ(folder_.Read("Tolm.exe"), "old module");
            EXPECT_EQ(folder_.Names(), std::vector<std::string>{"Tolm.exe"});
            EXPECT_FALSE(ftp.Connected());
        } else {
            EXPECT_EQ(ExpectFailedRetrieve<ENetFTPIncompleteTransfer>(ftp), c.message);
        }
        EXPECT_NE(std::find(statuses_.begin(), statuses_.end(), "Transfer aborted"),
                  statuses_.end());
    }
}

TEST_F(FtpClientTest, StallsEndWithReadTimeoutAndALaterAttemptConnects) {
    struct Case {
        const char* name;
        std::function<void(FtpPeerScript&)> script;
    };
    const std::vector<Case> cases = {
        {"stall on the data connection",
         [](FtpPeerScript& s) {
             s.dataSent = 40000;
             s.stallData = true;
         }},
        {"stall at RETR", [](FtpPeerScript& s) { s.stallAt = "RETR"; }},
        {"stall at PASV", [](FtpPeerScript& s) { s.stallAt = "PASV"; }},
        {"no transfer reply", [](FtpPeerScript& s) { s.transferReply.clear(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FtpPeerScript script;
        script.data = PatternBytes(70000);
        c.script(script);
        FtpPeer peer(script, 2);
        TNetFTP ftp;
        Point(ftp, peer);
        ftp.SetReadTimeout(300);
        const auto start = Clock::now();
        EXPECT_EQ(ExpectFailedRetrieve<ENetReadTimeout>(ftp), "Read Timeout");
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
        // The failed attempt closed its connection: the next one is not "Already connected.".
        ftp.OpenConnection();
        EXPECT_TRUE(ftp.Connected());
        ftp.SendQuit();
    }
}

TEST_F(FtpClientTest, ControlConnectionFaults) {
    struct Case {
        const char* name;
        std::function<void(FtpPeerScript&)> script;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"close at RETR", [](FtpPeerScript& s) { s.closeAt = "RETR"; },
         "Connection Closed Gracefully."},
        {"close at PASV", [](FtpPeerScript& s) { s.closeAt = "PASV"; },
         "Connection Closed Gracefully."},
        {"passive reply without a usable address",
         [](FtpPeerScript& s) { s.replies["PASV"] = "227 Entering Passive Mode (1,2,3)\r\n"; },
         "The server's passive mode reply names no usable data address: Entering Passive Mode "
         "(1,2,3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FtpPeerScript script;
        script.data = PatternBytes(1000);
        c.script(script);
        FtpPeer peer(script);
        TNetFTP ftp;
        Point(ftp, peer);
        EXPECT_EQ(ExpectFailedRetrieve<ENetException>(ftp), c.message);
    }
}

TEST_F(FtpClientTest, OpenConnectionFailuresDisconnect) {
    struct Case {
        const char* name;
        std::function<void(FtpPeerScript&)> script;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"greeting other than 220",
         [](FtpPeerScript& s) { s.greeting = "421 Too many users.\r\n"; }, "Too many users."},
        {"TYPE refused", [](FtpPeerScript& s) { s.replies["TYPE"] = "504 Not this type.\r\n"; },
         "Not this type."},
        {"login refused", [](FtpPeerScript& s) { s.replies["PASS"] = "530 Login incorrect.\r\n"; },
         "Login incorrect."},
        {"close at USER", [](FtpPeerScript& s) { s.closeAt = "USER"; },
         "Connection Closed Gracefully."},
        {"over-long reply line",
         [](FtpPeerScript& s) { s.replies["SYST"] = "215 " + std::string(20000, 'x') + "\r\n"; },
         "Max line length exceeded."},
        {"reply that never ends",
         [](FtpPeerScript& s) {
             s.greeting = "220-Welcome\r\n";
             for (int i = 0; i < 1100; ++i) s.greeting += "220-more\r\n";
         },
         "The server's reply is too long."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FtpPeer peer([&] {
            FtpPeerScript script;
            c.script(script);
            return script;
        }());
        TNetFTP ftp;
        Point(ftp, peer);
        try {
            ftp.OpenConnection();
            ADD_FAILURE() << "connected";
        } catch (const ENetException& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        EXPECT_FALSE(ftp.Connected());
    }
}

TEST_F(FtpClientTest, StallOfTheControlConnectionDuringSizeQuery) {
    FtpPeerScript script;
    script.stallAt = "SIZE";
    FtpPeer peer(script);
    TNetFTP ftp;
    Point(ftp, peer);
    ftp.SetReadTimeout(300);
    ftp.OpenConnection();
    EXPECT_THROW(ftp.QuerySize(kRemote), ENetReadTimeout);
    EXPECT_FALSE(ftp.Connected());
}

TEST_F(FtpClientTest, OverLongLineIsSplitWithMaSplit) {
    FtpPeerScript script;
    script.replies["SIZE"] = "213 " + std::string(20000, '9') + "\r\n";
    FtpPeer peer(script);
    TNetFTP ftp;
    Point(ftp, peer);
    ftp.SetMaxLineAction(maSplit);
    ftp.OpenConnection();
    // The first 16384 characters are the reply; as a size they are no number.
    EXPECT_EQ(ftp.QuerySize(kRemote), -1);
    EXPECT_EQ(ftp.LastCmdResult().text.front().size(), 16384u - 4u);
}

TEST_F(FtpClientTest, LocalFileErrorsComeBeforeAnyCommand) {
    FtpPeerScript script;
    script.data = PatternBytes(1000);
    FtpPeer peer(script);
    TNetFTP ftp;
    Point(ftp, peer);
    ftp.OpenConnection();
    ASSERT_EQ(ftp.QuerySize(kRemote), 1000);
    const std::size_t sent = peer.Commands().size();

    // A target that cannot be replaced: here a folder in its place.
    std::filesystem::create_directory(folder_.Path("Tolm.exe"));
    EXPECT_THROW(ftp.Retrieve(kRemote, folder_.Path("Tolm.exe"), true, false),
                 platform::EFCreateError);
    EXPECT_EQ(peer.Commands().size(), sent) << "no PASV or RETR after the local file failed";
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{"Tolm.exe"});
    // The exchange is still in step, so the connection stays up for QUIT.
    EXPECT_TRUE(ftp.Connected());
}

TEST_F(FtpClientTest, ExistingFileWithoutOverwriteIsRefused) {
    FtpPeerScript script;
    script.data = PatternBytes(1000);
    FtpPeer peer(script);
    TNetFTP ftp;
    Point(ftp, peer);
    folder_.Write("Tolm.exe", "old module");
    ftp.OpenConnection();
    try {
        ftp.Retrieve(kRemote, folder_.Path("Tolm.exe"));
        ADD_FAILURE() << "overwritten";
    } catch (const ENetFTPFileAlreadyExists& e) {
        EXPECT_EQ(e.Message(), "Destination file already exists.");
    }
    EXPECT_EQ(folder_.Read("Tolm.exe"), "old module");
    // A new file needs no permission to overwrite.
    FtpPeer second(script);
    TNetFTP fresh;
    Point(fresh, second);
    fresh.OpenConnection();
    fresh.Retrieve(kRemote, folder_.Path("New.exe"));
    EXPECT_EQ(folder_.Read("New.exe"), script.data);
}

TEST_F(FtpClientTest, ResumeAppendsFromTheLocalLength) {
    FtpPeerScript script;
    script.data = PatternBytes(50000);
    FtpPeer peer(script);
    TNetFTP ftp;
    Point(ftp, peer);
    folder_.Write("Tolm.exe", script.data.substr(0, 12345));
    ftp.OpenConnection();
    EXPECT_EQ(ftp.QuerySize(kRemote), 50000);
    ftp.Retrieve(kRemote, folder_.Path("Tolm.exe"), false, true);
    EXPECT_EQ(folder_.Read("Tolm.exe"), script.data);
    const std::vector<std::string> commands = peer.Commands();
    const std::vector<std::string> tail(commands.end() - 5, commands.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"REST 1", "REST 0", "PASV", "REST 12345",
                                              "RETR " + std::string(kRemote)}));
}

TEST_F(FtpClientTest, SendQuitOnAServerThatHasGoneDoesNotRaise) {
    FtpPeerScript script;
    script.closeAt = "SIZE";
    FtpPeer peer(script);
    TNetFTP ftp;
    Point(ftp, peer);
    ftp.OpenConnection();
    EXPECT_THROW(ftp.QuerySize(kRemote), ENetConnClosedGracefully);
    EXPECT_NO_THROW(ftp.SendQuit());
    EXPECT_FALSE(ftp.Connected());
}

TEST_F(FtpClientTest, SecondOpenIsRefusedAndKeepsTheConnection) {
    FtpPeerScript script;
    FtpPeer peer(script);
    TNetFTP ftp;
    Point(ftp, peer);
    ftp.OpenConnection();
    try {
        ftp.OpenConnection();
        ADD_FAILURE() << "opened twice";
    } catch (const ENetAlreadyConnected& e) {
        EXPECT_EQ(e.Message(), "Already connected.");
    }
    EXPECT_TRUE(ftp.Connected());
    EXPECT_EQ(ftp.QuerySize(kRemote), 0);
    ftp.SendQuit();
}

TEST_F(FtpClientTest, ActiveModeIsRefusedPlainly) {
    FtpPeerScript script;
    FtpPeer peer(script);
    TNetFTP ftp;
    Point(ftp, peer);
    ftp.SetPassive(false);
    ftp.OpenConnection();
    EXPECT_THROW(ftp.Retrieve(kRemote, folder_.Path("Tolm.exe"), true), ENetException);
    EXPECT_TRUE(folder_.Names().empty());
}

}  // namespace
