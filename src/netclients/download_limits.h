#pragma once
// The bounds every module download holds, whatever the server says: never more bytes than the
// server announced (FTP SIZE, HTTP Content-Length) or, without an announcement, than a module
// may have; never slower than the speed floor over a silence window; never more than the
// target folder has room for.
#include <cstdint>
#include <string>

#include "platform/low_speed_guard.h"

namespace netclients {

// A module is a few MiB; a server that sends a GiB without saying so is not sending a module.
inline constexpr std::int64_t kDefaultMaxModuleBytes = std::int64_t{1} << 30;

struct DownloadLimits {
    // The most a download whose size was not announced may bring.
    std::int64_t maxUnannouncedBytes = kDefaultMaxModuleBytes;
    // Bytes per second averaged over each read-timeout window; 0 turns the floor off.
    std::int64_t floorBytesPerSecond = platform::kLowSpeedFloorBytesPerSecond;
    // A broken transfer keeps its bytes for the next attempt to continue (when the server can
    // name the file's version and serve a part of it).
    bool resume = true;
};

// "the server sent more than the N bytes it announced"
std::string MoreThanAnnouncedText(std::int64_t announced);
// "the server sent more than the N bytes a module may have"
std::string MoreThanAllowedText(std::int64_t allowed);

// Raises ENetTransferLimit when the folder of target has fewer than bytesNeeded bytes free for
// this process, naming both figures. A folder whose free space cannot be read is not refused
// here: writing it will say what is wrong.
void CheckRoomFor(const std::string& target, std::int64_t bytesNeeded);

}  // namespace netclients
