/*
 * Tells code where the running program is and what arguments it got, with two Linux file helpers
 * beside. A process-wide optional identity, guarded by one mutex, is set by ScopedProgramIdentity
 * and cleared by its destructor. ProgramFilePath and CommandLineArguments consult it before asking
 * the system. The path comes from /proc, then from Qt. The arguments come from Qt when an
 * application object exists, otherwise from /proc. RenameFile never replaces an existing target.
 */
#include "platform/process_env.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>

namespace platform {
namespace {

struct ProgramIdentity {
    std::string programFilePath;
    std::vector<std::string> arguments;
};

std::mutex g_identityMutex;
std::optional<ProgramIdentity> g_identity;

// Returns a copy taken under the lock, so the caller reads it without holding the mutex while a
// destructor may reset the original.
std::optional<ProgramIdentity> OverriddenIdentity() {
    std::lock_guard lock(g_identityMutex);
    return g_identity;
}

}  // namespace

ScopedProgramIdentity::ScopedProgramIdentity(std::string programFilePath,
                                             std::vector<std::string> arguments) {
    std::lock_guard lock(g_identityMutex);
    // A second live instance overwrites the first one's values.
    g_identity = ProgramIdentity{std::move(programFilePath), std::move(arguments)};
}

ScopedProgramIdentity::~ScopedProgramIdentity() {
    std::lock_guard lock(g_identityMutex);
    // From here on, both functions answer the process's own values again.
    g_identity.reset();
}

std::string ProgramFilePath() {
    if (auto identity = OverriddenIdentity()) return identity->programFilePath;
    std::error_code ec;
    // /proc/self/exe is a symlink to the executable; the error_code overload reports failure
    // instead of throwing.
    std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) return p.string();
    if (QCoreApplication::instance()) {
        // encodeName gives the file system's byte form, matching the byte-string paths used
        // elsewhere.
        return QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
    }
    // Empty when neither /proc nor Qt can answer.
    return {};
}

std::vector<std::string> CommandLineArguments() {
    if (auto identity = OverriddenIdentity()) return identity->arguments;
    std::vector<std::string> args;
    if (QCoreApplication::instance()) {
        for (const QString& a : QCoreApplication::arguments()) {
            args.push_back(a.toLocal8Bit().toStdString());
        }
        return args;
    }
    // Each argument ends with a NUL byte.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t pos = 0;
    // "a\0-v\0" gives "a" and "-v": the trailing NUL leaves pos at the size, which ends the loop.
    // "a\0\0b" gives "a", "" and "b", and a last argument without a NUL runs to the end.
    while (pos < all.size()) {
        size_t end = all.find('\0', pos);
        if (end == std::string::npos) end = all.size();
        args.push_back(all.substr(pos, end - pos));
        pos = end + 1;
    }
    return args;
}

std::string CurrentFolder() {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::current_path(ec);
    return ec ? std::string() : p.string();
}

bool FileExists(const std::string& path) {
    struct stat st {};
    // stat follows symlinks, so a link to a regular file counts, while a folder or a missing path
    // gives false.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool RenameFile(const std::string& from, const std::string& to) {
    // With RENAME_NOREPLACE the kernel itself fails with EEXIST on an existing target, in one
    // step.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    // EINVAL or ENOSYS means the flag or the call is unsupported; any other error, such as EEXIST
    // or ENOENT, is a real failure.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without the no-replace flag: a hard link fails on an existing target, which
    // gives the same guarantee; the old name then goes.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

}  // namespace platform
