/*
 * Keeps the bytes of an interrupted download beside its target, with a small info file naming the
 * source, the full size and a validator, so a later run can continue them. The constructor builds
 * both paths from the target's name and a hash of the source, sweeps away stale leftovers, and
 * keeps the earlier bytes only when the info file parses and matches. Otherwise it removes
 * everything. Callers then call Record before writing, and Remove or Finished when the attempt
 * ends.
 */
#include "netclients/partial_download.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/path_parts.h"

namespace netclients {
namespace {

// FNV-1a: a short stable name for a source. The info file holds the source itself, so a
// collision only costs a restart.
std::string KeyOf(std::string_view source) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (unsigned char c : source) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    // Sixteen hex digits plus the terminating NUL; the zero padding makes every key exactly
    // sixteen digits long.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Only lowercase digits count, matching what KeyOf prints with %016llx.
bool IsHexRun(std::string_view text, std::size_t length) {
    if (text.size() != length) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

std::optional<std::string> ReadSmallFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // One byte more than ParsePartialInfo allows, so a file that is too big arrives at that length
    // and is rejected there, not cut to a prefix that could look valid.
    std::string text(kMaxPartialInfoBytes + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        // End of file and a read error both stop; what arrived so far is returned, and
        // ParsePartialInfo rejects a text that ends mid-line.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    text.resize(got);
    return text;
}

// Written whole under a temporary name and renamed, so a killed run never leaves half an info
// file that a later run would trust.
bool WriteSmallFile(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    // close is checked too, since a failed close can mean the data never reached the file; the
    // rename runs only after both succeed.
    const bool ok = done == text.size() && ::close(fd) == 0;
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::string FormatPartialInfo(const PartialInfo& info) {
    return "source " + info.source + "\nsize " + std::to_string(info.total) + "\nvalidator " +
           info.validator + "\n";
}

std::optional<PartialInfo> ParsePartialInfo(std::string_view text) {
    if (text.size() > kMaxPartialInfoBytes) return std::nullopt;
    PartialInfo info;
    bool haveSource = false, haveSize = false, haveValidator = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // Every line, the last one included, must end in a line break.
        if (end == std::string_view::npos) return std::nullopt;  // cut short
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        // Split at the first blank only, so a value may itself hold spaces.
        const std::size_t blank = line.find(' ');
        if (blank == std::string_view::npos) return std::nullopt;
        const std::string_view key = line.substr(0, blank);
        const std::string_view value = line.substr(blank + 1);
        // A key seen twice, or any unknown key, makes the whole text invalid.
        if (key == "source" && !haveSource) {
            info.source = value;
            haveSource = true;
        } else if (key == "size" && !haveSize) {
            // 18 digits stay below 2^63.
            if (value.empty() || value.size() > 18) return std::nullopt;
            std::int64_t n = 0;
            for (char c : value) {
                if (c < '0' || c > '9') return std::nullopt;
                n = n * 10 + (c - '0');
            }
            info.total = n;
            haveSize = true;
        } else if (key == "validator" && !haveValidator) {
            info.validator = value;
            haveValidator = true;
        } else {
            return std::nullopt;
        }
    }
    if (!haveSource || !haveSize || !haveValidator) return std::nullopt;
    return info;
}

PartialDownload::PartialDownload(std::string target, std::string source)
    : target_(std::move(target)) {
    const std::string folder = platform::FolderOf(target_);
    const std::string name = platform::NameOf(target_);
    const std::string key = KeyOf(source);
    // For target "dir/mod.bin" the bytes go to "dir/.mod.bin.KEY.partial" and the info to
    // "dir/.mod.bin.KEY.partial-info".
    const std::string stem = "." + name + "." + key;
    path_ = folder + "/" + stem + ".partial";
    infoPath_ = path_ + "-info";

    // Everything else this target's downloads may have left: other sources' partial files and
    // the temporary files of killed runs (".NAME.<12 hex digits>.part").
    const std::string prefix = "." + name + ".";
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view file = entry->d_name;
            if (file.substr(0, prefix.size()) != prefix) continue;
            const std::string_view rest = file.substr(prefix.size());
            // The first dot-delimited piece must be a 16-digit key different from this source's,
            // so this source's own files survive the sweep.
            const bool otherPartial =
                (EndsWith(rest, ".partial") || EndsWith(rest, ".partial-info") ||
                 EndsWith(rest, ".partial-info.new")) &&
                IsHexRun(rest.substr(0, rest.find('.')), 16) && rest.substr(0, 16) != key;
            // A name ending in ".partial" does not end in ".part", so this test catches only the
            // twelve-digit temporaries.
            const bool killedTemporary =
                EndsWith(rest, ".part") && IsHexRun(rest.substr(0, rest.size() - 5), 12);
            if (otherPartial || killedTemporary)
                ::unlink((folder + "/" + std::string(file)).c_str());
        }
        ::closedir(dir);
    }

    const std::optional<std::string> text = ReadSmallFile(infoPath_);
    const std::optional<PartialInfo> info = text ? ParsePartialInfo(*text) : std::nullopt;
    struct stat st {};
    const bool haveBytes = ::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    // Continued only from a non-empty regular file strictly shorter than the recorded total: a
    // file already at full size, or an info whose total is still -1, starts over.
    if (info && info->source == source && !info->validator.empty() && haveBytes && st.st_size > 0 &&
        st.st_size < info->total) {
        info_ = *info;
        bytes_ = st.st_size;
        return;
    }
    // Nothing that can be continued: whatever is there goes.
    Remove();
    // The source is kept so that Record can write it into a fresh info file.
    info_.source = std::move(source);
}

// Total and validator are stored in memory even when the info file cannot be written, so Total and
// Validator report them either way.
void PartialDownload::Record(std::int64_t total, const std::string& validator) {
    info_.total = total;
    info_.validator = validator;
    // A line break would make a different info file of it.
    if (validator.empty() || validator.find('\n') != std::string::npos ||
        info_.source.find('\n') != std::string::npos ||
        !WriteSmallFile(infoPath_, FormatPartialInfo(info_))) {
        // Without its info the bytes could never be continued; the download itself goes on.
        ::unlink(infoPath_.c_str());
    }
}

// Also removes the ".new" temporary left by a write killed before its rename; bytes_ is reset so
// Bytes reports nothing to continue.
void PartialDownload::Remove() {
    ::unlink(path_.c_str());
    ::unlink(infoPath_.c_str());
    ::unlink((infoPath_ + ".new").c_str());
    bytes_ = 0;
}

// Leaves the bytes file at path_ alone; only the info file and the resume offset are cleared.
void PartialDownload::Finished() {
    ::unlink(infoPath_.c_str());
    bytes_ = 0;
}

}  // namespace netclients
