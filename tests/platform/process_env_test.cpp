#include "platform/process_env.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/file_bytes.h"

namespace {

using testsupport::ReadAll;

TEST(ProcessEnv, ProgramPathArgumentsAndFolder) {
    const std::string program = platform::ProgramFilePath();
    EXPECT_TRUE(std::filesystem::path(program).is_absolute());
    EXPECT_EQ(std::filesystem::path(program).filename(), "platform_process_env_test");
    auto args = platform::CommandLineArguments();
    ASSERT_FALSE(args.empty());
    EXPECT_EQ(std::filesystem::path(args[0]).filename(), "platform_process_env_test");
    EXPECT_EQ(platform::CurrentFolder(), std::filesystem::current_path().string());
}

TEST(ProcessEnv, AScopedProgramIdentityStandsInAndGoesAgain) {
    const std::string own = platform::ProgramFilePath();
    const auto ownArguments = platform::CommandLineArguments();
    {
        platform::ScopedProgramIdentity identity("/tmp/folder/TolmInstallACME",
                                                 {"/tmp/folder/TolmInstallACME", "acme.ini"});
        EXPECT_EQ(platform::ProgramFilePath(), "/tmp/folder/TolmInstallACME");
        EXPECT_EQ(platform::CommandLineArguments(),
                  (std::vector<std::string>{"/tmp/folder/TolmInstallACME", "acme.ini"}));
    }
    EXPECT_EQ(platform::ProgramFilePath(), own);
    EXPECT_EQ(platform::CommandLineArguments(), ownArguments);
}

TEST(ProcessEnv, FileExistsAndRenameNeverReplaces) {
    QTemporaryDir dir;
    const std::string a = dir.filePath("TolmInstall.ini").toStdString();
    const std::string b = dir.filePath("Tolm.ini").toStdString();
    EXPECT_FALSE(platform::FileExists(a));
    EXPECT_FALSE(platform::FileExists(dir.path().toStdString()));  // a folder is not a file
    std::ofstream(a) << "first";
    std::ofstream(b) << "second";
    EXPECT_TRUE(platform::FileExists(a));

    EXPECT_FALSE(platform::RenameFile(a, b));  // target exists: both stay as they were
    EXPECT_EQ(ReadAll(a), "first");
    EXPECT_EQ(ReadAll(b), "second");

    std::filesystem::remove(b);
    EXPECT_TRUE(platform::RenameFile(a, b));
    EXPECT_FALSE(platform::FileExists(a));
    EXPECT_EQ(ReadAll(b), "first");
    EXPECT_FALSE(platform::RenameFile(a, b));  // source gone
}

}  // namespace
