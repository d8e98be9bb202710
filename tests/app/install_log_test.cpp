#include "app/install_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QTemporaryDir>
#include <fstream>
#include <iterator>
#include <regex>

#include "support/file_bytes.h"

namespace {

using installer::InstallLog;

using testsupport::ReadAll;

TEST(InstallLogTest, EachRunAppendsStampedLinesToTheFileTheEnvironmentNames) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("support.log").toStdString();
    ::setenv(installer::kInstallLogVariable, path.c_str(), 1);
    EXPECT_EQ(InstallLog::DefaultPath(), path);
    {
        InstallLog log;
        log.Write("first run");
    }
    {
        InstallLog log;
        log.Write("error box: The Customer Service module has NOT been installed.\r\nPlease call");
        // Written through at once: a crash after this line still leaves it in the file.
        EXPECT_NE(ReadAll(path).find("Please call"), std::string::npos);
    }
    ::unsetenv(installer::kInstallLogVariable);
    EXPECT_EQ(InstallLog::DefaultPath(), "TolmInstall.log");

    const std::regex expected(
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} first run\n"
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} error box: The Customer Service module "
        "has NOT been installed\\. \\| Please call\n");
    EXPECT_TRUE(std::regex_match(ReadAll(path), expected)) << ReadAll(path);
}

TEST(InstallLogTest, LogThatCannotBeOpenedWritesNothingAndSaysWhy) {
    InstallLog log("/nonexistent-folder/TolmInstall.log");
    EXPECT_FALSE(log.IsOpen());
    EXPECT_EQ(log.Error(),
              "Cannot open the log /nonexistent-folder/TolmInstall.log: No such file or directory");
    log.Write("goes nowhere");
}

}  // namespace
