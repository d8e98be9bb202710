#include "dataclient/client_update.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/path_parts.h"
#include "platform/process_env.h"
#include "platform/replacing_file.h"

extern char** environ;

namespace rda {
namespace {

void WriteComplete(const std::string& path, const std::string& bytes,
                   std::optional<unsigned> mode = std::nullopt) {
    platform::ReplacingFile file(path);
    if (mode) file.SetMode(*mode);
    file.Write(bytes);
    file.Commit();
}

std::optional<unsigned> ModeOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return st.st_mode & 07777;
}

void CheckSignature(const ClientUpdate& update, const ClientUpdateSettings& settings) {
    if (!settings.publicKey) return;
    if (!update.signature || update.signature->empty()) {
        throw EClientUpdateRefused(kUpdateNotSigned);
    }
    if (!VerifyEd25519(*settings.publicKey, update.data, *update.signature)) {
        throw EClientUpdateRefused(kUpdateBadSignature);
    }
}

}  // namespace

PreparedRestart PrepareClientUpdate(const ClientUpdate& update,
                                    const ClientUpdateSettings& settings,
                                    const RestartTarget& target,
                                    const AutoClientUpgradeEvent& onAutoClientUpgrade) {
    // An empty update would restart the program for nothing; it is refused on both paths.
    if (update.data.empty()) throw EClientUpdateRefused(kNoUpdateReceived);
    const std::string folder = platform::FolderOf(target.programPath);
    const std::string scriptPath = folder + "/" + kRestartScriptName;
    PreparedRestart prepared{scriptPath, true};

    if (settings.patchFile.empty()) {
        CheckSignature(update, settings);
        // The new program gets the running one's mode, so that it can be started the same way.
        const std::string newProgram = folder + "/" + kUpdateNewProgramName;
        WriteComplete(newProgram, update.data, ModeOf(target.programPath));
        try {
            WriteComplete(scriptPath,
                          RestartScriptText(DirectRestartLines(target, newProgram, scriptPath)));
        } catch (...) {
            ::unlink(newProgram.c_str());
            throw;
        }
        return prepared;
    }

    const std::string patcher = folder + "/" + kPatcherName;
    if (!platform::FileExists(patcher)) throw EClientUpdateRefused(kPatcherNotFound);
    CheckSignature(update, settings);
    WriteComplete(settings.patchFile, update.data);
    std::vector<std::string> lines =
        PatchRestartLines(target, patcher, settings.patchFile, scriptPath);
    bool handled = false;
    if (onAutoClientUpgrade) onAutoClientUpgrade(lines, handled);
    WriteComplete(scriptPath, RestartScriptText(lines));
    prepared.start = !handled;
    return prepared;
}

void SavePatchProgram(const std::string& bytes, const RestartTarget& target) {
    WriteComplete(platform::FolderOf(target.programPath) + "/" + kPatcherName, bytes,
                  ModeOf(target.programPath));
}

void StartRestartScript(const std::string& scriptPath) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // A session of its own: the script outlives the program and is not stopped with its
    // terminal's process group.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    std::string shell = "/bin/sh";
    std::string script = scriptPath;
    char* argv[] = {shell.data(), script.data(), nullptr};
    pid_t pid = 0;
    const int error = posix_spawn(&pid, shell.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        throw Exception("Cannot start the restart script \"" + scriptPath + "\". " +
                        std::strerror(error));
    }
}

RestartTarget CurrentRestartTarget() {
    RestartTarget target;
    target.programPath = platform::ProgramFilePath();
    target.arguments = platform::CommandLineArguments();
    target.workingFolder = platform::CurrentFolder();
    target.processId = static_cast<long>(::getpid());
    return target;
}

}  // namespace rda
