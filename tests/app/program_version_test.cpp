// Every program answers --version with its name and the product's one version, the one the
// build takes from the project, and starts nothing else (no window, no server, no network).
#include "platform/program_version.h"

#include <gtest/gtest.h>

#include <QProcessEnvironment>
#include <filesystem>
#include <regex>
#include <string>

#include "support/cli_run.h"

namespace {

std::string ProgramPath(const char* name) {
    auto self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path() / "src" / name).string();
}

TEST(ProgramVersion, EveryProgramAnswersWithTheProductVersion) {
    EXPECT_TRUE(std::regex_match(platform::kProductVersion, std::regex(R"(\d+\.\d+\.\d+)")))
        << platform::kProductVersion;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The window's program must answer before it needs a display.
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("QT_QPA_PLATFORM");
    for (const char* program :
         {"TolmInstall", "csiu-cli", "csiu-sign", "rda-server", "rda-gateway"}) {
        SCOPED_TRACE(program);
        const testsupport::CliRun run =
            testsupport::RunProgram(ProgramPath(program), {"--version"}, environment, {}, 20000);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, std::string(program) + " " + platform::kProductVersion + "\n");
        EXPECT_EQ(run.err, "");
    }
}

}  // namespace
