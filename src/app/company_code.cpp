/*
 * Finds the installer's company code from the first command-line argument, falling back to the
 * program's own file name.
 */
#include "app/company_code.h"

#include <filesystem>

#include "app/company_code_text.h"
#include "platform/process_env.h"

namespace installer {

bool HasFirstArgument() {
    return platform::CommandLineArguments().size() > 1;
}

std::string GetCompanyCode(const std::string& programName) {
    const std::vector<std::string> arguments = platform::CommandLineArguments();
    if (arguments.size() > 1) {
        // An argument that normalises to empty, such as "tcp" or ".ini", falls through to the file
        // name.
        std::string code = CompanyCodeFromArgument(arguments[1]);
        if (!code.empty()) return code;
    }
    const std::string fileName =
        std::filesystem::path(platform::ProgramFilePath()).filename().string();
    return CompanyCodeFromProgramFile(fileName, programName);
}

}  // namespace installer
