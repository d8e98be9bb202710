#include "platform/replacing_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/file_bytes.h"
#include "support/running_program.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using platform::EFCreateError;
using platform::EFWriteError;
using platform::ReplacingFile;

using testsupport::ReadAll;
using testsupport::WriteAll;

class ReplacingFileTest : public ::testing::Test {
  protected:
    std::string Path(const std::string& name) const {
        return dir_.path().toStdString() + "/" + name;
    }
    // Names in the folder, so a test sees any temporary file left behind.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_.path().toStdString())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    QTemporaryDir dir_;
};

TEST_F(ReplacingFileTest, CommitReplacesTheTargetWithEveryByteWrittenInAnyPieceSize) {
    // Small pieces are gathered, a piece larger than the gathering block goes straight through;
    // both orders must leave the bytes in sequence.
    std::string big(600 * 1024, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
    const std::string target = Path("Tolm.exe");
    WriteAll(target, "old module");
    {
        ReplacingFile file(target);
        file.Write("head-");
        file.Write(big);
        file.Write(std::string_view("\0tail", 5));
        EXPECT_EQ(file.Size(), static_cast<std::int64_t>(5 + big.size() + 5));
        EXPECT_EQ(ReadAll(target), "old module");
        file.Commit();
    }
    EXPECT_EQ(ReadAll(target), "head-" + big + std::string("\0tail", 5));
    EXPECT_EQ(Names(), std::vector<std::string>{"Tolm.exe"});
}

TEST_F(ReplacingFileTest, ADownloadPastSeveralWritebackStepsKeepsEveryByte) {
    // 20 MiB in the pieces a download writes: the early writeback of finished stretches must
    // neither lose nor reorder anything, and the target stays old until Commit.
    std::string piece(32768, '\0');
    std::string expected;
    const std::string target = Path("Tolm.exe");
    WriteAll(target, "old module");
    {
        ReplacingFile file(target);
        for (int n = 0; n < 640; ++n) {
            for (std::size_t i = 0; i < piece.size(); ++i) {
                piece[i] = static_cast<char>(n * 31 + i * 7 + i / 253);
            }
            file.Write(piece);
            expected += piece;
        }
        EXPECT_EQ(ReadAll(target), "old module");
        file.Commit();
    }
    EXPECT_EQ(ReadAll(target), expected);
    EXPECT_EQ(Names(), std::vector<std::string>{"Tolm.exe"});
}

TEST_F(ReplacingFileTest, ReplacedFileKeepsTheOldModeAndANewFileGetsTheUsualOne) {
    const std::string old = Path("kept");
    WriteAll(old, "x");
    ASSERT_EQ(::chmod(old.c_str(), 0751), 0);
    {
        ReplacingFile file(old);
        file.Write("y");
        file.Commit();
    }
    struct stat st {};
    ASSERT_EQ(::stat(old.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0751u);

    const mode_t mask = ::umask(0);
    ::umask(mask);
    const std::string fresh = Path("fresh");
    {
        ReplacingFile file(fresh);
        file.Commit();
    }
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
    EXPECT_EQ(ReadAll(fresh), "");
}

TEST_F(ReplacingFileTest, WithoutCommitTheTargetStaysAsItWasAndNoTemporaryFileIsLeft) {
    const std::string existing = Path("existing");
    WriteAll(existing, "old bytes");
    {
        ReplacingFile file(existing);
        file.Write(std::string(400 * 1024, 'n'));
    }
    {
        ReplacingFile file(Path("absent"));
        file.Write("partial");
        file.Discard();
        EXPECT_THROW(file.Write("more"), EFWriteError);
        EXPECT_THROW(file.Commit(), EFWriteError);
    }
    EXPECT_EQ(ReadAll(existing), "old bytes");
    EXPECT_EQ(Names(), std::vector<std::string>{"existing"});
}

TEST_F(ReplacingFileTest, TargetThatCannotBeReplacedRaisesCreateErrorNamingIt) {
    fs::create_directory(Path("folder"));
    struct Case {
        std::string target;
        std::string reason;
    } cases[] = {
        {Path("folder"), "Is a directory"},
        {Path("missing/Tolm.exe"), "No such file or directory"},
    };
    for (const auto& c : cases) {
        try {
            ReplacingFile file(c.target);
            ADD_FAILURE() << c.target << " was accepted";
        } catch (const EFCreateError& e) {
            EXPECT_EQ(e.Message(), "Cannot create file \"" + c.target + "\". " + c.reason);
        }
    }
    EXPECT_EQ(Names(), std::vector<std::string>{"folder"});
}

TEST_F(ReplacingFileTest, RunningProgramIsInUseAndStaysUntouched) {
    // A program that is running cannot be opened for writing (even by root), which is how the
    // installer finds out that the module it would replace is in use.
    const std::string program = Path("Tolm.exe");
    testsupport::RunningProgram running(program);
    ASSERT_TRUE(running.Running());
    const std::string before = ReadAll(program);
    EXPECT_THROW(ReplacingFile file(program), EFCreateError);
    EXPECT_EQ(ReadAll(program), before);
    EXPECT_EQ(Names(), std::vector<std::string>{"Tolm.exe"});
}

TEST_F(ReplacingFileTest, WriteFailureRaisesWriteErrorAndLeavesTheOldFile) {
    const std::string target = Path("Tolm.exe");
    WriteAll(target, "old module");
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 100 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string message;
    try {
        ReplacingFile file(target);
        for (int i = 0; i < 8; ++i) file.Write(std::string(64 * 1024, 'z'));
        file.Commit();
    } catch (const EFWriteError& e) {
        message = e.Message();
    }
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(message, "Cannot write file \"" + target + "\". File too large");
    EXPECT_EQ(ReadAll(target), "old module");
    EXPECT_EQ(Names(), std::vector<std::string>{"Tolm.exe"});
}

}  // namespace
