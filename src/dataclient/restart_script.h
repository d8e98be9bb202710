#pragma once
// The shell script that finishes a program update after the program has ended: it keeps the old
// program as N.OLD, puts the new one in its place, starts the program again with the arguments
// it was started with, and deletes itself. Pure text; writing and starting it is
// client_update.h's business.
#include <string>
#include <string_view>
#include <vector>

namespace rda {

// The running program as the script needs to know it.
struct RestartTarget {
    // Absolute path of the running executable.
    std::string programPath;
    // The command line it was started with; [0] as it was invoked.
    std::vector<std::string> arguments;
    // The folder it was started in; the new program starts there too.
    std::string workingFolder;
    // The running program, which the script waits for before it swaps the files.
    long processId = 0;
};

// How long the script waits for the old program to end before it gives up and leaves
// everything as it was: kWaitSteps steps of 0.1 s.
inline constexpr int kRestartWaitSteps = 600;

// The text as one sh word: single quotes, with every single quote written as '\''.
std::string ShellQuote(std::string_view text);

// The program's command line for sh: the program by its absolute path, then arguments [1..].
std::string RestartCommand(const RestartTarget& target);

// Lines of the script that replaces the program with newProgram (a complete file beside it).
std::vector<std::string> DirectRestartLines(const RestartTarget& target,
                                            const std::string& newProgram,
                                            const std::string& scriptPath);

// Lines of the script that lets the patch program apply patchFile to the program.
std::vector<std::string> PatchRestartLines(const RestartTarget& target, const std::string& patcher,
                                           const std::string& patchFile,
                                           const std::string& scriptPath);

// The script file's text: an sh line, then the lines joined by LF (the last one without).
std::string RestartScriptText(const std::vector<std::string>& lines);

}  // namespace rda
