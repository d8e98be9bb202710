// The FTP client against a real vsftpd started by the test on a free loopback port, serving a
// temporary folder: the normal paths of the installer's download, and a broken download
// continued where it stopped.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "netclients/ftp_client.h"
#include "netclients/net_exceptions.h"
#include "platform/replacing_file.h"
#include "support/download_folder.h"
#include "support/ftp_peer.h"
#include "support/real_servers.h"
#include "support/running_program.h"

extern char** environ;

namespace {

using testsupport::DownloadFolder;
using testsupport::PatternBytes;
using testsupport::VsftpdServer;

constexpr char kRemote[] = "/VynNetModules/v6251/Tolm.exe";
constexpr int kBlock = 32768;
constexpr std::int64_t kMiB = 1024 * 1024;

class VsftpdTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = new VsftpdServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void Point(TNetFTP& ftp) {
        ftp.SetHost("127.0.0.1");
        ftp.SetPort(server_->Port());
        ftp.SetPassive(true);
        ftp.SetUsername("anonymous");
        ftp.SetPassword("caller@remote");
        ftp.OnWork = [this](TNetTCPConnection*, TWorkMode, std::int64_t position) {
            positions_.push_back(position);
        };
    }

    static VsftpdServer* server_;
    DownloadFolder folder_;
    std::vector<std::int64_t> positions_;
};

VsftpdServer* VsftpdTest::server_ = nullptr;

TEST_F(VsftpdTest, DownloadsWithWorkEventsPerFullBlock) {
    struct Case {
        std::size_t size;
        std::vector<std::int64_t> positions;
    };
    const std::vector<Case> cases = {
        {2 * kBlock + 100, {kBlock, 2 * kBlock}},
        {2 * kBlock, {kBlock, 2 * kBlock}},
        {3 * kBlock + 1, {kBlock, 2 * kBlock, 3 * kBlock}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string data = PatternBytes(c.size);
        server_->Folder().AddFile(std::string(kRemote).substr(1), data);
        folder_.Write("Tolm.exe", "old module");
        positions_.clear();
        TNetFTP ftp;
        Point(ftp);
        ftp.OpenConnection();
        EXPECT_EQ(ftp.LoginMsg().code, 230);
        ASSERT_EQ(ftp.QuerySize(kRemote), static_cast<std::int64_t>(c.size));
        ftp.Retrieve(kRemote, folder_.Path("Tolm.exe"), true, false);
        ftp.SendQuit();
        EXPECT_EQ(folder_.Read("Tolm.exe"), data);
        EXPECT_EQ(positions_, c.positions);
        EXPECT_EQ(folder_.Names(), std::vector<std::string>{"Tolm.exe"});
    }
}

TEST_F(VsftpdTest, SizeOfAMissingFileIsMinusOneAndItsRetrievalFails) {
    TNetFTP ftp;
    Point(ftp);
    ftp.OpenConnection();
    EXPECT_EQ(ftp.QuerySize("/VynNetModules/v9999/Tolm.exe"), -1);
    EXPECT_TRUE(ftp.Connected());
    folder_.Write("Tolm.exe", "old module");
    try {
        ftp.Retrieve("/VynNetModules/v9999/Tolm.exe", folder_.Path("Tolm.exe"), true, false);
        ADD_FAILURE() << "retrieved a missing file";
    } catch (const ENetProtocolReplyError& e) {
        EXPECT_EQ(e.ReplyCode(), 550);
    }
    EXPECT_FALSE(ftp.Connected());
    EXPECT_EQ(folder_.Read("Tolm.exe"), "old module");
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{"Tolm.exe"});
}

TEST_F(VsftpdTest, SizesOfTwoGibibytesAndMoreAreReadWhole) {
    // Sparse files: the server reports their size without anyone writing gigabytes.
    for (std::int64_t size : {std::int64_t{2147483648LL}, std::int64_t{5368709120LL}}) {
        const std::string relative = "big/" + std::to_string(size) + ".bin";
        const std::string path = server_->Folder().AddFile(relative, "");
        std::filesystem::resize_file(path, static_cast<std::uintmax_t>(size));
        TNetFTP ftp;
        Point(ftp);
        ftp.OpenConnection();
        EXPECT_EQ(ftp.QuerySize("/" + relative), size);
        ftp.SendQuit();
    }
}

TEST_F(VsftpdTest, RunningModuleIsInUseBeforeAnyTransfer) {
    const std::string data = PatternBytes(5000);
    server_->Folder().AddFile(std::string(kRemote).substr(1), data);
    // A program that is running cannot be replaced: the installer's "in use" case.
    const std::string program = folder_.Path("Tolm.exe");
    testsupport::RunningProgram running(program);
    ASSERT_TRUE(running.Running());
    const std::string before = folder_.Read("Tolm.exe");
    TNetFTP ftp;
    Point(ftp);
    ftp.OpenConnection();
    ASSERT_EQ(ftp.QuerySize(kRemote), 5000);
    EXPECT_THROW(ftp.Retrieve(kRemote, program, true, false), platform::EFCreateError);
    ftp.SendQuit();
    EXPECT_EQ(folder_.Read("Tolm.exe"), before);
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{"Tolm.exe"});
}

// A 64 MiB download cut off at about half (the progress handler throws, as a window closed
// mid-download would) is continued by the next download: the server sends only the rest, as
// its own transfer log says, the progress starts where the first attempt stopped, and the file
// is exact.
TEST_F(VsftpdTest, BrokenDownloadIsContinuedWhereItStopped) {
    const std::int64_t size = 64 * kMiB;
    const std::string data = PatternBytes(static_cast<std::size_t>(size));
    server_->Folder().AddFile(std::string(kRemote).substr(1), data);
    folder_.Write("Tolm.exe", "old module");
    const std::size_t logged = server_->Transfers().size();

    TNetFTP first;
    Point(first);
    std::int64_t cutAt = -1;
    first.OnWork = [&](TNetTCPConnection*, TWorkMode, std::int64_t position) {
        if (position >= size / 2) {
            cutAt = position;
            throw std::runtime_error("cut off");
        }
    };
    first.OpenConnection();
    ASSERT_EQ(first.QuerySize(kRemote), size);
    EXPECT_THROW(first.Retrieve(kRemote, folder_.Path("Tolm.exe"), true, false),
                 std::runtime_error);
    ASSERT_GT(cutAt, 0);
    EXPECT_EQ(folder_.Read("Tolm.exe"), "old module");

    TNetFTP second;
    Point(second);
    positions_.clear();
    const auto start = std::chrono::steady_clock::now();
    second.OpenConnection();
    ASSERT_EQ(second.QuerySize(kRemote), size);
    second.Retrieve(kRemote, folder_.Path("Tolm.exe"), true, false);
    second.SendQuit();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Compared whole, without printing 64 MiB when they differ.
    const std::string got = folder_.Read("Tolm.exe");
    EXPECT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data) << "the continued file differs from the server's";
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{"Tolm.exe"});
    ASSERT_FALSE(positions_.empty());
    EXPECT_EQ(positions_.front(), cutAt);
    EXPECT_EQ(positions_.back(), size);

    const auto transfers = server_->WaitForTransfers(logged + 2, 5000);
    ASSERT_EQ(transfers.size(), logged + 2);
    EXPECT_EQ(transfers[logged].path, kRemote);
    EXPECT_FALSE(transfers[logged].complete);
    EXPECT_GE(transfers[logged].bytes, cutAt);
    EXPECT_EQ(transfers[logged + 1].path, kRemote);
    EXPECT_TRUE(transfers[logged + 1].complete);
    EXPECT_EQ(transfers[logged + 1].bytes, size - cutAt);
    std::printf(
        "  cut at %lld bytes (the server had sent %lld); the continued download took "
        "%.3f s and the server sent %lld bytes\n",
        static_cast<long long>(cutAt), static_cast<long long>(transfers[logged].bytes), seconds,
        static_cast<long long>(transfers[logged + 1].bytes));
}

}  // namespace
