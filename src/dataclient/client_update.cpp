#include "dataclient/client_update.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <variant>

#include "dataclient/signed_manifest.h"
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

// The version of the manifest kept beside the running program; nothing when there is none. One
// that cannot be read refuses the update: a version that cannot be compared must not let an
// older program in.
std::optional<std::int64_t> RunningVersion(const std::string& programPath) {
    const std::string path = KeptManifestPath(programPath);
    if (!platform::FileExists(path)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::string text(installer::kMaxManifestBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    const installer::ManifestParse parsed =
        in.bad() ? installer::ManifestParse(installer::ManifestFault{"it cannot be read"})
                 : installer::ParseModuleManifest(text);
    if (const auto* fault = std::get_if<installer::ManifestFault>(&parsed)) {
        throw EClientUpdateRefused(std::string(kUpdateRefused) + "the running program's manifest " +
                                   path + " is not usable (" + fault->reason +
                                   "), so its version cannot be compared; remove it to take "
                                   "any signed version.");
    }
    return std::get<installer::ModuleManifest>(parsed).version;
}

// With a key: the manifest that vouches for the update's bytes and its version, as text to keep
// once the update is written. Without a key: nothing, and nothing is checked.
std::optional<std::string> CheckManifest(const ClientUpdate& update,
                                         const ClientUpdateSettings& settings,
                                         const std::string& programPath) {
    if (!settings.publicKey) return std::nullopt;
    if (!update.manifest || update.manifest->empty()) throw EClientUpdateRefused(kUpdateNoManifest);
    // The signature comes first: nothing of an unsigned text is believed, not even its faults.
    if (update.manifest->size() > installer::kMaxManifestBytes || !update.manifestSignature ||
        !VerifyEd25519(*settings.publicKey, *update.manifest, *update.manifestSignature)) {
        throw EClientUpdateRefused(kUpdateBadManifestSignature);
    }
    const installer::ManifestParse parsed = installer::ParseModuleManifest(*update.manifest);
    if (const auto* fault = std::get_if<installer::ManifestFault>(&parsed)) {
        throw EClientUpdateRefused(std::string(kUpdateRefused) +
                                   "its signed manifest cannot be read: " + fault->reason + ".");
    }
    const installer::ModuleManifest& manifest = std::get<installer::ModuleManifest>(parsed);
    if (manifest.length != static_cast<std::int64_t>(update.data.size()) ||
        manifest.sha256 != installer::Sha256Of(update.data)) {
        throw EClientUpdateRefused(kUpdateManifestOfOtherBytes);
    }
    if (settings.now >= manifest.expiresAt) {
        throw EClientUpdateRefused(std::string(kUpdateRefused) + "its manifest expired at " +
                                   installer::UtcTimeText(manifest.expiresAt) + ".");
    }
    // Equal is refused too: the same version again would only restart the program, and a
    // server that keeps offering it would do so at every login.
    const std::optional<std::int64_t> running = RunningVersion(programPath);
    if (running && manifest.version <= *running) {
        throw EClientUpdateRefused(
            std::string(kUpdateRefused) + "it brings version " + std::to_string(manifest.version) +
            ", which is not above the running program's version " + std::to_string(*running) + ".");
    }
    return *update.manifest;
}

}  // namespace

std::int64_t UtcSecondsNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string KeptManifestPath(const std::string& programPath) {
    return programPath + installer::kManifestSuffix;
}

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
        const std::optional<std::string> manifest =
            CheckManifest(update, settings, target.programPath);
        // The new program gets the running one's mode, so that it can be started the same way.
        const std::string newProgram = folder + "/" + kUpdateNewProgramName;
        WriteComplete(newProgram, update.data, ModeOf(target.programPath));
        try {
            WriteComplete(scriptPath,
                          RestartScriptText(DirectRestartLines(target, newProgram, scriptPath)));
            // Kept before the restart: from now on an older version is refused, even should the
            // restart never happen.
            if (manifest) WriteComplete(KeptManifestPath(target.programPath), *manifest);
        } catch (...) {
            ::unlink(scriptPath.c_str());
            ::unlink(newProgram.c_str());
            throw;
        }
        return prepared;
    }

    const std::string patcher = folder + "/" + kPatcherName;
    if (!platform::FileExists(patcher)) throw EClientUpdateRefused(kPatcherNotFound);
    CheckSignature(update, settings);
    // The manifest describes the bytes that came, here the patch, and the version they make.
    const std::optional<std::string> manifest = CheckManifest(update, settings, target.programPath);
    WriteComplete(settings.patchFile, update.data);
    std::vector<std::string> lines =
        PatchRestartLines(target, patcher, settings.patchFile, scriptPath);
    bool handled = false;
    if (onAutoClientUpgrade) onAutoClientUpgrade(lines, handled);
    WriteComplete(scriptPath, RestartScriptText(lines));
    if (manifest) {
        try {
            WriteComplete(KeptManifestPath(target.programPath), *manifest);
        } catch (...) {
            ::unlink(scriptPath.c_str());
            throw;
        }
    }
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
