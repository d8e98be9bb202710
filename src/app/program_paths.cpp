#include "app/program_paths.h"

#include <filesystem>

#include "platform/process_env.h"

namespace installer {

std::string ProgramFolder() {
    return std::filesystem::path(platform::ProgramFilePath()).parent_path().string();
}

std::string FileBesideProgram(const std::string& name) {
    return (std::filesystem::path(ProgramFolder()) / name).string();
}

std::string ProgramIniFile() {
    return std::filesystem::path(platform::ProgramFilePath()).replace_extension(".ini").string();
}

}  // namespace installer
