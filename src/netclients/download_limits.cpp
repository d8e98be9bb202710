/*
 * Error texts for a download that outgrows a limit, and a free-space check made before writing
 * one. CheckRoomFor compares the bytes needed with the space free to unprivileged users in the
 * target's folder, and throws ENetTransferLimit when they do not fit.
 */
#include "netclients/download_limits.h"

#include <sys/statvfs.h>

#include "netclients/net_exceptions.h"
#include "platform/path_parts.h"

namespace netclients {

std::string MoreThanAnnouncedText(std::int64_t announced) {
    return "the server sent more than the " + std::to_string(announced) + " bytes it announced";
}

std::string MoreThanAllowedText(std::int64_t allowed) {
    return "the server sent more than the " + std::to_string(allowed) + " bytes a module may have";
}

void CheckRoomFor(const std::string& target, std::int64_t bytesNeeded) {
    const std::string folder = platform::FolderOf(target);
    struct statvfs fs {};
    // A need of zero or less, or a failed statvfs, skips the check, and the download goes on
    // unchecked.
    if (bytesNeeded <= 0 || ::statvfs(folder.c_str(), &fs) != 0) return;
    // f_bavail counts blocks of f_frsize bytes; the product is taken in unsigned long long.
    const unsigned long long free =
        static_cast<unsigned long long>(fs.f_bavail) * static_cast<unsigned long long>(fs.f_frsize);
    if (static_cast<unsigned long long>(bytesNeeded) > free) {
        throw ENetTransferLimit("The download of " + target + " needs " +
                                std::to_string(bytesNeeded) + " bytes, but the folder " + folder +
                                " has only " + std::to_string(free) + " bytes free.");
    }
}

}  // namespace netclients
