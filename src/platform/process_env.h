#pragma once
// The running process and its file system surroundings. Paths are byte strings as the file
// system holds them.
#include <string>
#include <vector>

namespace platform {

// The absolute path of the running executable.
std::string ProgramFilePath();

// The arguments the program was started with; [0] is the program as it was invoked. When a
// QCoreApplication exists, the options Qt consumed itself (-platform ...) are not included.
std::vector<std::string> CommandLineArguments();

// While it lives, ProgramFilePath and CommandLineArguments answer these values instead of the
// process's own: a test runs code that looks beside its program (INI files) as if the program
// were programFilePath in a folder of the test's, started with arguments ([0] included).
// One at a time; meant for the GUI thread of a test.
class ScopedProgramIdentity {
  public:
    ScopedProgramIdentity(std::string programFilePath, std::vector<std::string> arguments);
    ~ScopedProgramIdentity();
    ScopedProgramIdentity(const ScopedProgramIdentity&) = delete;
    ScopedProgramIdentity& operator=(const ScopedProgramIdentity&) = delete;
};

std::string CurrentFolder();

// True for an existing regular file (not for a folder).
bool FileExists(const std::string& path);

// Renames (moves) a file. Fails, returning false, when the target already exists, when the
// source is missing, or when the system refuses; an existing target is never replaced.
bool RenameFile(const std::string& from, const std::string& to);

}  // namespace platform
