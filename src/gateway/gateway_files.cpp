/*
 * Maps a request path onto a regular file below the served folder and opens it for reading.
 * GatewayRelativePath turns the path into a relative name without empty, "." or ".." segments.
 * OpenGatewayFile resolves both the folder and folder/name with realpath, accepts the result only
 * when it lies strictly below the folder, then opens and stats it. GatewayFile owns the resulting
 * descriptor and reads from it by offset.
 */
#include "gateway/gateway_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace server {

namespace {

// realpath() as a string; empty when the path does not resolve.
std::string RealPath(const std::string& path) {
    // With a null buffer realpath allocates the result, which is why it is freed below once
    // copied.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return {};
    std::string out(resolved);
    std::free(resolved);
    return out;
}

}  // namespace

std::optional<std::string> GatewayRelativePath(std::string_view requestPath) {
    std::string relative;
    std::string segment;
    // Returns false only for a "." or ".." segment; an empty segment, from a leading, trailing or
    // doubled separator, is dropped, so "a\\b//c" becomes "a/b/c".
    auto endSegment = [&]() {
        if (segment.empty()) return true;
        if (segment == "." || segment == "..") return false;
        if (!relative.empty()) relative += '/';
        relative += segment;
        segment.clear();
        return true;
    };
    for (char c : requestPath) {
        if (c == '\0') return std::nullopt;
        if (c == '/' || c == '\\') {
            if (!endSegment()) return std::nullopt;
        } else {
            segment += c;
        }
    }
    // Flushes the last segment; a path made only of separators, such as "/", leaves relative empty
    // and is refused.
    if (!endSegment() || relative.empty()) return std::nullopt;
    return relative;
}

GatewayFile::~GatewayFile() {
    ::close(fd_);
}

long GatewayFile::ReadAt(std::int64_t offset, char* buffer, std::size_t length) const {
    for (;;) {
        const ssize_t got = ::pread(fd_, buffer, length, static_cast<off_t>(offset));
        // A read interrupted by a signal is retried; any other failure returns -1 to the caller.
        if (got < 0 && errno == EINTR) continue;
        return static_cast<long>(got);
    }
}

std::unique_ptr<GatewayFile> OpenGatewayFile(const std::string& folder,
                                             std::string_view requestPath) {
    const std::optional<std::string> relative = GatewayRelativePath(requestPath);
    if (!relative) return nullptr;
    const std::string root = RealPath(folder);
    if (root.empty()) return nullptr;
    const std::string real = RealPath(root + "/" + *relative);
    // Refuses an unresolved name (empty real), the folder itself, and a sibling sharing the
    // prefix: with root "/srv/f", "/srv/f2/x" fails because real[6] is '2', not '/'. With root "/"
    // every longer path passes.
    if (real.size() <= root.size() + 1 || real.compare(0, root.size(), root) != 0 ||
        (root != "/" && real[root.size()] != '/')) {
        return nullptr;
    }
    // The resolved path has no links left; O_NOFOLLOW refuses one swapped in meanwhile.
    const int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st {};
    // Directories, devices and FIFOs are refused, and the descriptor is closed here since no
    // GatewayFile takes it over.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    // Unsigned, so that a wild time stamp wraps (a different tag all the same) instead of
    // overflowing.
    const auto modifiedNs =
        static_cast<std::int64_t>(static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000u +
                                  static_cast<std::uint64_t>(st.st_mtim.tv_nsec));
    // Size and time are taken from the open descriptor, so they describe the very file that will
    // be read.
    return std::make_unique<GatewayFile>(fd, static_cast<std::int64_t>(st.st_size), modifiedNs);
}

}  // namespace server
