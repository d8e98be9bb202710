#include "dataclient/restart_script.h"

namespace rda {

std::string ShellQuote(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}

std::string RestartCommand(const RestartTarget& target) {
    std::string command = ShellQuote(target.programPath);
    for (std::size_t i = 1; i < target.arguments.size(); ++i) {
        command += ' ';
        command += ShellQuote(target.arguments[i]);
    }
    return command;
}

namespace {

// Starting the program again: from its own working folder, so that relative arguments mean what
// they meant, and in the background, so that the script can delete itself and end.
std::string StartLine(const RestartTarget& target) {
    return "cd " + ShellQuote(target.workingFolder) + " && " + RestartCommand(target) + " &";
}

// The script's first lines: it goes on once the old program has ended, so that two never run at
// once. One that does not end in time keeps running as it is; the script then removes what it
// would have used and itself.
std::vector<std::string> WaitLines(const RestartTarget& target, const std::string& leftovers) {
    return {
        "i=0",
        "while kill -0 " + std::to_string(target.processId) + " 2>/dev/null; do",
        "  i=$((i+1))",
        "  if [ $i -gt " + std::to_string(kRestartWaitSteps) + " ]; then rm -f " + leftovers +
            "; exit 1; fi",
        "  sleep 0.1",
        "done",
    };
}

}  // namespace

std::vector<std::string> DirectRestartLines(const RestartTarget& target,
                                            const std::string& newProgram,
                                            const std::string& scriptPath) {
    const std::string program = ShellQuote(target.programPath);
    const std::string old = ShellQuote(target.programPath + ".OLD");
    const std::string script = ShellQuote(scriptPath);
    std::vector<std::string> lines = WaitLines(target, ShellQuote(newProgram) + " " + script);
    lines.insert(lines.end(),
                 {
                     "rm -f " + old,
                     // Whatever fails, a program stays in place: the old one goes back when the new
                     // one cannot take its name, and the program is started again either way.
                     "if mv -f " + program + " " + old + "; then",
                     "  mv -f " + ShellQuote(newProgram) + " " + program + " || mv -f " + old +
                         " " + program,
                     "fi",
                     StartLine(target),
                     "rm -f " + script,
                 });
    return lines;
}

std::vector<std::string> PatchRestartLines(const RestartTarget& target, const std::string& patcher,
                                           const std::string& patchFile,
                                           const std::string& scriptPath) {
    const std::string script = ShellQuote(scriptPath);
    std::vector<std::string> lines = WaitLines(target, script);
    lines.insert(
        lines.end(),
        {
            // The patch program's options are glued to their values: -p<patch> -f<program>.
            ShellQuote(patcher) + " " + ShellQuote("-p" + patchFile) + " " +
                ShellQuote("-f" + target.programPath),
            StartLine(target),
            "rm -f " + script,
        });
    return lines;
}

std::string RestartScriptText(const std::vector<std::string>& lines) {
    std::string text = "#!/bin/sh\n";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    return text;
}

}  // namespace rda
