#pragma once
// Installing a program update that the server pushed: the new program (or a patch for it) is
// written beside the running executable, a restart script is written next to it, and the script
// is started detached so that it can swap the files once the program has ended.
//
// With an update key the update must be signed, and must carry a manifest signed with the same
// key (signed_manifest.h) that describes its bytes, has not expired and names a version above
// the running program's. The running program's version is that of the manifest kept beside it
// (PROGRAM.manifest, written when an update is installed); a program never updated that way
// takes any signed version once. The manifest's file name is not compared: the program may be
// installed under any name.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dataclient/restart_script.h"
#include "dataclient/update_signature.h"
#include "platform/exception.h"

namespace rda {

// Names the update uses beside the executable.
inline constexpr char kUpdateNewProgramName[] = "TempFile.exe";
inline constexpr char kRestartScriptName[] = "ReStart.sh";
inline constexpr char kPatcherName[] = "patcher.exe";

inline constexpr char kNoUpdateReceived[] = "No Update received";
inline constexpr char kPatcherNotFound[] = "Patcher.exe not found";
inline constexpr char kUpdateNotSigned[] =
    "The program update was refused: it carries no signature, and this program only takes "
    "signed updates.";
inline constexpr char kUpdateBadSignature[] =
    "The program update was refused: its signature does not match the update's bytes.";
inline constexpr char kUpdateNoManifest[] =
    "The program update was refused: it carries no signed version, and this program only takes "
    "updates of a version above its own.";
inline constexpr char kUpdateBadManifestSignature[] =
    "The program update was refused: its manifest is not signed by the update key, or was changed "
    "after signing.";
inline constexpr char kUpdateManifestOfOtherBytes[] =
    "The program update was refused: its manifest describes other bytes (another program's "
    "manifest, or an update changed after signing).";
// The start of every refusal whose text names what was found (an unreadable or expired manifest,
// a version that is not above the running one).
inline constexpr char kUpdateRefused[] = "The program update was refused: ";

// An update that must not be installed (unsigned, wrongly signed, empty, no patch program).
// Nothing has been written when it is raised.
class EClientUpdateRefused : public Exception {
  public:
    using Exception::Exception;
};

struct ClientUpdate {
    // The new program, or the patch when a patch file is configured.
    std::string data;
    // The signature that came with it, if any.
    std::optional<std::string> signature;
    // The signed manifest that came with it and the manifest's signature, if any.
    std::optional<std::string> manifest{};
    std::optional<std::string> manifestSignature{};
};

// Seconds since the epoch, UTC, by the system clock.
std::int64_t UtcSecondsNow();

struct ClientUpdateSettings {
    // Empty: data is the new program. Otherwise data is a patch, saved under this name for the
    // patch program.
    std::string patchFile;
    // When set, only an update carrying a valid signature and a valid manifest of a higher
    // version under this key is installed.
    std::optional<Ed25519PublicKey> publicKey;
    // The time a manifest's expiry is compared with (seconds since the epoch, UTC).
    std::int64_t now = UtcSecondsNow();
};

// Where the verified manifest of the running program is kept: beside it, under its name and
// ".manifest".
std::string KeptManifestPath(const std::string& programPath);

// Called with the script's lines before they are written (the patch variant); setting handled
// keeps the script from being started, and the program keeps running.
using AutoClientUpgradeEvent = std::function<void(std::vector<std::string>& lines, bool& handled)>;

struct PreparedRestart {
    std::string scriptPath;
    // False when the upgrade event took the restart over.
    bool start = true;
};

// Checks the update and writes the new program (or patch), the restart script and, with a key,
// the update's manifest as the kept one. Raises EClientUpdateRefused before anything is written,
// or the file errors of platform/replacing_file.h; in every failing case the program and its
// folder are as they were.
PreparedRestart PrepareClientUpdate(const ClientUpdate& update,
                                    const ClientUpdateSettings& settings,
                                    const RestartTarget& target,
                                    const AutoClientUpgradeEvent& onAutoClientUpgrade = {});

// Saves the patch program the server sent as kPatcherName beside the running program, replacing an
// earlier one only once complete, with the running program's mode so that the restart script can
// start it. Raises the file errors of platform/replacing_file.h.
void SavePatchProgram(const std::string& bytes, const RestartTarget& target);

// Starts `/bin/sh scriptPath` in a session of its own, without waiting for it; its standard input
// is /dev/null, its output the program's. Raises Exception when it cannot be started.
void StartRestartScript(const std::string& scriptPath);

// The running program: its path, command line, working folder and process id.
RestartTarget CurrentRestartTarget();

}  // namespace rda
