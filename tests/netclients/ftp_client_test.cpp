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

#include "netclients/download_limits.h"
#include "netclients/net_exceptions.h"
#include "platform/replacing_file.h"
#include "support/download_folder.h"
#include "support/ftp_peer.h"
#include "support/loopback_peer.h"

namespace {

using testsupport::DownloadFolder;
using testsupport::FtpPeer;
using testsupport::FtpPeerScript;
using testsupport::PatternBytes;
using Clock = std::chrono::steady_clock;

// Every case downloads this path, and the error messages checked below name it.
constexpr char kRemote[] = "/VynNetModules/v6251/Tolm.exe";
// Work events come at each full block of this size, so the expected positions are multiples of it.
constexpr int kBlock = 32768;
constexpr std::int64_t kMiB = 1024 * 1024;
// A server that can name the file's version, so a broken transfer's bytes are kept.
constexpr char kVersion[] = "213 20260101120000\r\n";

// Elapsed wall time in seconds, as a double for the timing bounds and printouts.
double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The files a broken transfer keeps beside the target (its bytes and what it knew).
int KeptFiles(const std::vector<std::string>& names) {
    // Counts names containing ".partial", the files a broken transfer keeps beside the target.
    return static_cast<int>(std::count_if(names.begin(), names.end(), [](const std::string& n) {
        return n.find(".partial") != std::string::npos;
    }));
}

// The command lines of the control connection that began with the n-th USER (0-based).
std::vector<std::string> CommandsOfConnection(const std::vector<std::string>& all, int n) {
    std::vector<std::string> out;
    // Starting at -1 means nothing before the first USER is collected. For n = 1 the result runs
    // from the second USER to the end of the list, which includes that connection's QUIT.
    int seen = -1;
    for (const std::string& line : all) {
        if (line.rfind("USER ", 0) == 0) ++seen;
        if (seen == n) out.push_back(line);
    }
    return out;
}

class FtpClientTest : public ::testing::Test {
  protected:
    // A client set up as the installer sets it up, pointed at the peer.
    void Point(TNetFTP& ftp, const FtpPeer& peer) {
        ftp.SetHost("127.0.0.1");
        ftp.SetPort(peer.Port());
        ftp.SetPassive(true);
        ftp.SetUsername("anonymous");
        ftp.SetPassword("caller@remote");
        // Every status text is kept. Of the work events, only read positions are kept, so the
        // lists compare directly with block multiples.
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
        // A refused or unreadable size (-1) or a size of 0 skips RETR, but QUIT is still sent.
        if (size > 0) ftp.Retrieve(kRemote, folder_.Path("Tolm.exe"), true, false);
        ftp.SendQuit();
        return size;
    }

    // Runs a retrieval that must fail with E; checks that the old module is untouched, nothing
    // else is left in the folder and the control connection is closed. Returns the message.
    template <typename E>
    std::string ExpectFailedRetrieve(TNetFTP& ftp) {
        // The old module is written first, so the checks after the failure can show that it
        // survived.
        folder_.Write("Tolm.exe", "old module");
        std::string message;
        try {
            ftp.OpenConnection();
            ftp.QuerySize(kRemote);
            ftp.Retrieve(kRemote, folder_.Path("Tolm.exe"), true, false);
            // Reached only if Retrieve returned normally. An exception of a type other than E
            // escapes and fails the test.
            ADD_FAILURE() << "the retrieval succeeded";
        } catch (const E& e) {
            message = e.what();
        }
        EXPECT_EQ(folder_.Read("Tolm.exe"), "old module");
        // The folder holds only the target: no temporary or kept partial file is left.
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
        const std::vector<std::string> wire = {
            "USER anonymous", "PASS caller@remote",           "TYPE I",
            "SYST",           "SIZE " + std::string(kRemote), "MDTM " + std::string(kRemote),
            "PASV",           "RETR " + std::string(kRemote), "QUIT"};
        // Polls for up to 50 × 10 ms = 500 ms, because QUIT may not have reached the peer yet.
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
             // Continuation lines lose their "220-" prefixes in the greeting text, and SystemDesc
             // is taken from the first line of the multi-line SYST reply.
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
        // A refused or unreadable size is not a fault of the connection, so the client stays
        // connected.
        EXPECT_TRUE(ftp.Connected());
        ftp.SendQuit();
    }
}

TEST_F(FtpClientTest, PassiveAddressOfAnotherHostIsNotFollowed) {
    FtpPeerScript script;
    script.data = PatternBytes(1000);
    // The passive reply names another host. The client keeps the control connection's host, and
    // the status text reports this.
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
        // The case's reply code picks the branch below.
        int replyCode;  // for ENetProtocolReplyError; 0: ENetFTPIncompleteTransfer
    };
    const std::vector<Case> cases = {
        {"426 mid-transfer",
         [](FtpPeerScript& s) {
             // Only 40000 of the 70000 bytes are sent before 426; the following 226 must not turn
             // the failure into success.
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
        // Reply errors are caught as ENetProtocolReplyError to check the code; the incomplete
        // cases go through ExpectFailedRetrieve.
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
        // Each failure, whatever its kind, raises the "Transfer aborted" status.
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
        // With a 300 ms read timeout, each stall must fail in well under 3 s.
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
             // A greeting of 1101 continuation lines that never reaches its final line must be
             // stopped by a limit on the whole reply.
             for (int i = 0; i < 1100; ++i) s.greeting += "220-more\r\n";
         },
         "The server's reply is too long."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The script is built by a lambda that is called at once, so each case's changes go into a
        // fresh script.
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
    // Even a refused size leaves the connection up, but a stall ends in a read timeout that also
    // disconnects.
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
    // With maSplit an over-long line is cut rather than raised.
    ftp.SetMaxLineAction(maSplit);
    ftp.OpenConnection();
    // The first 16384 characters are the reply; as a size they are no number.
    EXPECT_EQ(ftp.QuerySize(kRemote), -1);
    // The line is cut at 16384 characters; the 4 characters of "213 " are the code and its blank,
    // which leaves 16380 of text.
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
    // The local file is set up before PASV, so its failure costs no command.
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
        // The default arguments do not allow overwriting, so an existing target is refused and
        // kept.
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
    // 12345 bytes of the right content stand locally, and Retrieve is told to resume from them.
    folder_.Write("Tolm.exe", script.data.substr(0, 12345));
    ftp.OpenConnection();
    EXPECT_EQ(ftp.QuerySize(kRemote), 50000);
    ftp.Retrieve(kRemote, folder_.Path("Tolm.exe"), false, true);
    EXPECT_EQ(folder_.Read("Tolm.exe"), script.data);
    const std::vector<std::string> commands = peer.Commands();
    // The last five commands, since this test sends no QUIT. REST 1 and REST 0 come before PASV,
    // and REST with the local length comes just before RETR.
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
    // The server closed at SIZE, so QUIT meets a gone connection and must not raise.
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
    // The script sets no data, and the same connection still answers SIZE, here with 0.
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
    // Active mode is refused before any file is made, so the folder stays empty.
    EXPECT_THROW(ftp.Retrieve(kRemote, folder_.Path("Tolm.exe"), true), ENetException);
    EXPECT_TRUE(folder_.Names().empty());
}

// A server that sends more than it announced (or, without an announcement, more than a module
// may have) is stopped at the bound: not one byte past it is written or counted, the client
// reads at most one receive past it, and the old module stays.
TEST_F(FtpClientTest, MoreThanAnnouncedFailsAtOnce) {
    struct Case {
        const char* name;
        std::string sizeReply;
        std::int64_t dataBytes;
        bool version;        // the server names the version: broken bytes would be kept
        std::int64_t bound;  // the announced size or the cap
        std::string message;
    };
    const std::vector<Case> cases = {
        {"SIZE 1 MiB, 51 MiB sent", "213 1048576\r\n", 51 * kMiB, false, kMiB,
         netclients::MoreThanAnnouncedText(kMiB)},
        {"SIZE 1 MiB, 51 MiB sent, version named", "213 1048576\r\n", 51 * kMiB, true, kMiB,
         netclients::MoreThanAnnouncedText(kMiB)},
        {"SIZE 100, a block and 10 bytes sent", "213 100\r\n", kBlock + 10, true, 100,
         netclients::MoreThanAnnouncedText(100)},
        {"no SIZE, 51 MiB sent, 1 MiB allowed", "550 No size here.\r\n", 51 * kMiB, true, kMiB,
         netclients::MoreThanAllowedText(kMiB)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FtpPeerScript script;
        script.data = PatternBytes(static_cast<std::size_t>(c.dataBytes));
        script.replies["SIZE"] = c.sizeReply;
        if (c.version) script.replies["MDTM"] = kVersion;
        FtpPeer peer(script);
        TNetFTP ftp;
        Point(ftp, peer);
        netclients::DownloadLimits limits;
        limits.maxUnannouncedBytes = kMiB;
        ftp.SetLimits(limits);
        // Everything the data connection read: the counted blocks and what was still waiting.
        std::int64_t readBytes = -1;
        // Read position plus bytes still waiting in the input buffer is everything the data socket
        // took in. The checks below require it to be at least the bound and at most one block past
        // it.
        ftp.OnWorkEnd = [&](TNetTCPConnection* data, TWorkMode mode) {
            if (mode == wmRead) {
                readBytes =
                    data->WorkPosition(wmRead) + static_cast<std::int64_t>(data->InputBufferSize());
            }
        };
        positions_.clear();
        const auto start = Clock::now();
        const std::string message = ExpectFailedRetrieve<ENetTransferLimit>(ftp);
        const double seconds = SecondsSince(start);
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_NE(message.find(kRemote), std::string::npos) << message;
        EXPECT_LT(seconds, 3.0);
        EXPECT_GE(readBytes, c.bound);
        EXPECT_LE(readBytes, c.bound + kBlock);
        // No progress event may report a position past the bound.
        for (std::int64_t p : positions_) EXPECT_LE(p, c.bound);
        ASSERT_TRUE(peer.WaitForDataTransfers(1, 5000));
        ASSERT_EQ(peer.DataBytesSent().size(), 1u);
        // The peer's count includes what the two sockets' buffers took, a few MiB on loopback.
        if (c.dataBytes > 32 * kMiB) {
            EXPECT_LT(peer.DataBytesSent()[0], c.dataBytes) << "the client took it all";
        }
        std::printf("  [%s] failed after %.3f s; the client read %lld bytes, the peer sent %lld\n",
                    c.name, seconds, static_cast<long long>(readBytes),
                    static_cast<long long>(peer.DataBytesSent()[0]));
    }
}

// Once the announced bytes are in, the client closes the data connection itself: a server
// that leaves it open costs nothing, whether the size ends on a block or inside one.
TEST_F(FtpClientTest, StopsAtTheAnnouncedSizeWithoutWaitingForTheServersClose) {
    // Sizes of 98304 and 98381 bytes. The three events are the same for both, since the last 77
    // bytes raise none.
    for (std::size_t size : {std::size_t{3 * kBlock}, std::size_t{3 * kBlock + 77}}) {
        SCOPED_TRACE(size);
        FtpPeerScript script;
        script.data = PatternBytes(size);
        script.stallData = true;  // all the data, then the connection stays open
        FtpPeer peer(script);
        TNetFTP ftp;
        Point(ftp, peer);
        ftp.SetReadTimeout(5000);
        positions_.clear();
        const auto start = Clock::now();
        Download(ftp);
        const double seconds = SecondsSince(start);
        // The read timeout is 5 s, so finishing in under 1 s shows the client ended on the byte
        // count rather than on a close or a timeout.
        EXPECT_LT(seconds, 1.0) << "waited for the server's close";
        EXPECT_EQ(folder_.Read("Tolm.exe"), script.data);
        EXPECT_EQ(positions_, (std::vector<std::int64_t>{kBlock, 2 * kBlock, 3 * kBlock}));
        EXPECT_EQ(folder_.Names(), std::vector<std::string>{"Tolm.exe"});
        std::printf("  [%zu bytes, data left open] complete after %.3f s (ReadTimeout 5 s)\n", size,
                    seconds);
    }
}

TEST_F(FtpClientTest, StalledDataConnectionEndsWithinTheReadTimeout) {
    FtpPeerScript script;
    script.data = PatternBytes(70000);
    // 40000 of 70000 bytes arrive, then the connection stays silent until the 1.5 s read timeout,
    // so the failure must land between 1.4 and 2.5 s.
    script.dataSent = 40000;
    script.stallData = true;
    FtpPeer peer(script);
    TNetFTP ftp;
    Point(ftp, peer);
    ftp.SetReadTimeout(1500);
    const auto start = Clock::now();
    EXPECT_EQ(ExpectFailedRetrieve<ENetReadTimeout>(ftp), "Read Timeout");
    const double seconds = SecondsSince(start);
    EXPECT_GE(seconds, 1.4);
    EXPECT_LT(seconds, 2.5);
    std::printf("  stalled data connection, ReadTimeout 1.5 s: failed after %.3f s\n", seconds);
}

// A trickle that never lets the read time out still ends: the speed floor (2 KiB/s) is held
// over every ReadTimeout window. A transfer above the floor is not disturbed.
TEST_F(FtpClientTest, TrickleBelowTheSpeedFloorFailsWithinTwoWindows) {
    struct Case {
        std::int64_t bytesPerSecond;
        std::size_t size;
        int readTimeoutMs;
        bool tooSlow;
    };
    const std::vector<Case> cases = {
        {1024, 64 * 1024, 2000, true},
        {8192, 12 * 1024, 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytesPerSecond);
        FtpPeerScript script;
        script.data = PatternBytes(c.size);
        script.trickleBytesPerSecond = c.bytesPerSecond;
        FtpPeer peer(script);
        TNetFTP ftp;
        Point(ftp, peer);
        ftp.SetReadTimeout(c.readTimeoutMs);
        const auto start = Clock::now();
        if (c.tooSlow) {
            const std::string message = ExpectFailedRetrieve<ENetTransferLimit>(ftp);
            const double seconds = SecondsSince(start);
            EXPECT_EQ(message.rfind(
                          "The transfer of " + std::string(kRemote) + " from 127.0.0.1 moved ", 0),
                      0u)
                << message;
            EXPECT_NE(message.find("less than the floor of 2048 bytes per second"),
                      std::string::npos)
                << message;
            EXPECT_GE(seconds, c.readTimeoutMs / 1000.0);
            EXPECT_LT(seconds, 2 * c.readTimeoutMs / 1000.0 + 0.5);
            std::printf("  %lld B/s trickle, ReadTimeout %d ms: failed after %.3f s\n",
                        static_cast<long long>(c.bytesPerSecond), c.readTimeoutMs, seconds);
        } else {
            Download(ftp);
            EXPECT_EQ(folder_.Read("Tolm.exe"), script.data);
            std::printf("  %lld B/s, ReadTimeout %d ms: complete after %.3f s\n",
                        static_cast<long long>(c.bytesPerSecond), c.readTimeoutMs,
                        SecondsSince(start));
        }
    }
}

TEST_F(FtpClientTest, DataPortWhereNothingListensFailsAtOnce) {
    testsupport::LoopbackClosedPort closed;
    FtpPeerScript script;
    script.data = PatternBytes(1000);
    // The passive reply points at a closed port, so the data connect is refused well within 1 s
    // and the peer sees no data connection.
    script.announcedPort = closed.Port();
    FtpPeer peer(script);
    TNetFTP ftp;
    Point(ftp, peer);
    ftp.SetReadTimeout(5000);
    const auto start = Clock::now();
    ExpectFailedRetrieve<ENetConnectException>(ftp);
    EXPECT_LT(SecondsSince(start), 1.0);
    EXPECT_EQ(peer.DataConnections(), 0);
}

// A data port that never answers the connect: bounded by ConnectTimeout when the caller set
// one, else by ReadTimeout.
TEST_F(FtpClientTest, DataConnectThatIsNeverAnsweredIsBounded) {
    testsupport::LoopbackBlackhole silent;
    // Some kernels answer every loopback connect, and this test then has nothing to measure.
    if (!silent.Silent()) GTEST_SKIP() << "this kernel answers every loopback connect";
    struct Case {
        int readTimeoutMs;
        int connectTimeoutMs;
        double expectedSeconds;
    };
    // With ConnectTimeout 0 the 1000 ms ReadTimeout bounds the connect; with 500 ms set, it wins
    // over the 10 s ReadTimeout.
    for (const Case& c : {Case{1000, 0, 1.0}, Case{10000, 500, 0.5}}) {
        SCOPED_TRACE(c.connectTimeoutMs);
        FtpPeerScript script;
        script.data = PatternBytes(1000);
        script.announcedPort = silent.Port();
        FtpPeer peer(script);
        TNetFTP ftp;
        Point(ftp, peer);
        ftp.SetReadTimeout(c.readTimeoutMs);
        ftp.SetConnectTimeout(c.connectTimeoutMs);
        const auto start = Clock::now();
        ExpectFailedRetrieve<ENetConnectTimeout>(ftp);
        const double seconds = SecondsSince(start);
        // Allows 10% early and up to one second late around the expected bound.
        EXPECT_GE(seconds, c.expectedSeconds * 0.9);
        EXPECT_LT(seconds, c.expectedSeconds + 1.0);
        std::printf(
            "  silent data port, ReadTimeout %d ms, ConnectTimeout %d ms: failed after "
            "%.3f s\n",
            c.readTimeoutMs, c.connectTimeoutMs, seconds);
    }
}

// The control connection's connect is bounded by the ConnectTimeout the caller sets.
TEST_F(FtpClientTest, ControlConnectThatIsNeverAnsweredEndsAtTheConnectTimeout) {
    testsupport::LoopbackBlackhole silent;
    if (!silent.Silent()) GTEST_SKIP() << "this kernel answers every loopback connect";
    TNetFTP ftp;
    ftp.SetHost("127.0.0.1");
    ftp.SetPort(silent.Port());
    // ConnectTimeout is 500 ms, so the failure must fall between 0.45 and 1.5 s.
    ftp.SetConnectTimeout(500);
    const auto start = Clock::now();
    EXPECT_THROW(ftp.OpenConnection(), ENetConnectTimeout);
    const double seconds = SecondsSince(start);
    EXPECT_GE(seconds, 0.45);
    EXPECT_LT(seconds, 1.5);
    EXPECT_FALSE(ftp.Connected());
}

// A transfer broken in any of the ways a network breaks keeps its bytes beside the target; the
// next download of the same file from the same server asks for the rest only (REST), and its
// progress counts the whole file from the bytes that were there.
TEST_F(FtpClientTest, BrokenTransferIsContinuedWhereItStopped) {
    // 327780 bytes: ten full blocks and a 100-byte tail.
    const std::size_t size = 10 * kBlock + 100;
    struct Case {
        const char* name;
        std::function<void(FtpPeerScript&)> fault;
        bool throwingHandler;
        std::int64_t kept;
    };
    const std::vector<Case> cases = {
        {"progress handler throws at half", [](FtpPeerScript&) {}, true, 5 * kBlock},
        {"data connection stalls",
         [](FtpPeerScript& s) {
             s.dataSent = 5 * kBlock + 123;
             s.stallData = true;
         },
         false, 5 * kBlock},
        {"data connection closes early", [](FtpPeerScript& s) { s.dataSent = 5 * kBlock + 123; },
         false, 5 * kBlock + 123},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FtpPeerScript clean;
        clean.data = PatternBytes(size);
        clean.replies["MDTM"] = kVersion;
        FtpPeerScript broken = clean;
        c.fault(broken);
        // The first connection meets the broken script and the second the clean one, which both
        // name the same version through MDTM.
        FtpPeer peer({broken, clean});
        folder_.Write("Tolm.exe", "old module");

        TNetFTP first;
        Point(first, peer);
        first.SetReadTimeout(500);
        if (c.throwingHandler) {
            // Throwing from the progress handler once 5 blocks are in acts as a cancel.
            first.OnWork = [](TNetTCPConnection*, TWorkMode, std::int64_t position) {
                if (position >= 5 * kBlock) throw std::runtime_error("cancelled");
            };
        }
        first.OpenConnection();
        ASSERT_EQ(first.QuerySize(kRemote), static_cast<std::int64_t>(size));
        EXPECT_ANY_THROW(first.Retrieve(kRemote, folder_.Path("Tolm.exe"), true, false));
        EXPECT_FALSE(first.Connected());
        EXPECT_EQ(folder_.Read("Tolm.exe"), "old module");
        // Two kept files: the bytes so far and the record of what is known of them.
        EXPECT_EQ(KeptFiles(folder_.Names()), 2) << "the bytes and what is known of them";

        TNetFTP second;
        Point(second, peer);
        positions_.clear();
        Download(second);
        EXPECT_EQ(folder_.Read("Tolm.exe"), clean.data);
        EXPECT_EQ(folder_.Names(), std::vector<std::string>{"Tolm.exe"});
        const std::string path = kRemote;
        const std::vector<std::string> wire = {"USER anonymous", "PASS caller@remote",
                                               "TYPE I",         "SYST",
                                               "SIZE " + path,   "MDTM " + path,
                                               "REST 1",         "REST 0",
                                               "PASV",           "REST " + std::to_string(c.kept),
                                               "RETR " + path,   "QUIT"};
        for (int i = 0; i < 50 && CommandsOfConnection(peer.Commands(), 1).size() < wire.size();
             ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));  // QUIT is not awaited
        }
        EXPECT_EQ(CommandsOfConnection(peer.Commands(), 1), wire);
        std::vector<std::int64_t> expected = {c.kept};
        // Traced for kept = 163840: 163840, then each block up to 327680; the 100-byte tail raises
        // no event.
        for (std::int64_t p = c.kept + kBlock; p <= static_cast<std::int64_t>(size); p += kBlock) {
            expected.push_back(p);
        }
        EXPECT_EQ(positions_, expected);
        ASSERT_TRUE(peer.WaitForDataTransfers(2, 5000));
        ASSERT_EQ(peer.DataBytesSent().size(), 2u);
        // The second transfer sends only the rest: 327780 minus kept bytes.
        EXPECT_EQ(peer.DataBytesSent()[1], static_cast<std::int64_t>(size) - c.kept);
    }
}

// Kept bytes of a file the server has changed since (another version, another size) are not
// continued: the next download starts over and brings the whole new file.
TEST_F(FtpClientTest, ChangedFileStartsOver) {
    struct Case {
        const char* name;
        std::function<void(FtpPeerScript&)> change;
    };
    const std::vector<Case> cases = {
        {"another MDTM", [](FtpPeerScript& s) { s.replies["MDTM"] = "213 20260202120000\r\n"; }},
        {"another SIZE", [](FtpPeerScript& s) { s.data += PatternBytes(kBlock + 5); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FtpPeerScript before;
        before.data = PatternBytes(10 * kBlock + 100);
        before.replies["MDTM"] = kVersion;
        FtpPeerScript after = before;
        c.change(after);
        FtpPeer peer({before, after});

        TNetFTP first;
        Point(first, peer);
        first.OnWork = [](TNetTCPConnection*, TWorkMode, std::int64_t position) {
            if (position >= 5 * kBlock) throw std::runtime_error("cancelled");
        };
        first.OpenConnection();
        first.QuerySize(kRemote);
        EXPECT_THROW(first.Retrieve(kRemote, folder_.Path("Tolm.exe"), true, false),
                     std::runtime_error);
        EXPECT_EQ(KeptFiles(folder_.Names()), 2);

        TNetFTP second;
        Point(second, peer);
        positions_.clear();
        Download(second);
        EXPECT_EQ(folder_.Read("Tolm.exe"), after.data);
        EXPECT_EQ(folder_.Names(), std::vector<std::string>{"Tolm.exe"});
        ASSERT_FALSE(positions_.empty());
        // The first event at one block, with no REST in the commands, shows the download started
        // from zero.
        EXPECT_EQ(positions_.front(), kBlock);
        for (const std::string& line : CommandsOfConnection(peer.Commands(), 1)) {
            EXPECT_NE(line.rfind("REST", 0), 0u) << line;
        }
        ASSERT_TRUE(peer.WaitForDataTransfers(2, 5000));
        ASSERT_EQ(peer.DataBytesSent().size(), 2u);
        // The whole new file was sent, not just what the kept bytes lacked.
        EXPECT_EQ(peer.DataBytesSent()[1], static_cast<std::int64_t>(after.data.size()));
    }
}

// Bytes that cannot be trusted or continued are not kept: a file the check refuses, and a
// broken transfer of a server that names no version.
TEST_F(FtpClientTest, UntrustedOrUnversionedBytesAreNotKept) {
    struct Case {
        const char* name;
        std::string mdtmReply;
        std::int64_t dataSent;
        bool refuse;
    };
    const std::vector<Case> cases = {
        {"check refuses the file", kVersion, -1, true},
        {"MDTM refused, transfer broken", "550 No time here.\r\n", 5 * kBlock, false},
        {"MDTM text that names no version, transfer broken",
         "213 " + std::string(100, '7') + "\r\n", 5 * kBlock, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FtpPeerScript script;
        script.data = PatternBytes(10 * kBlock);
        script.replies["MDTM"] = c.mdtmReply;
        script.dataSent = c.dataSent;
        FtpPeer peer(script);
        TNetFTP ftp;
        Point(ftp, peer);
        folder_.Write("Tolm.exe", "old module");
        ftp.OpenConnection();
        ftp.QuerySize(kRemote);
        bool checked = false;
        // The check receives a string and refuses by throwing; it runs only when the transfer
        // completes, which is why checked matches refuse.
        const auto check = [&](const std::string&) {
            checked = true;
            if (c.refuse) throw std::runtime_error("refused");
        };
        EXPECT_ANY_THROW(ftp.Retrieve(kRemote, folder_.Path("Tolm.exe"), true, false, check));
        EXPECT_EQ(checked, c.refuse);
        EXPECT_EQ(folder_.Read("Tolm.exe"), "old module");
        EXPECT_EQ(folder_.Names(), std::vector<std::string>{"Tolm.exe"});
    }
}

}  // namespace
