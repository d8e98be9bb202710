/*
 * Finds the SHA-256 digest that a sha256sum-style text lists for a file, and hashes a file's bytes
 * to compare with it. FindSha256 walks the text line by line through ParseLine and matches names
 * by their last path part only. Sha256 wraps a nettle context, used in the order constructor, any
 * number of Update calls, then Final. Sha256OfFile drives it over a file in blocks, and
 * CheckModuleDigest raises EModuleChecksumError when the two digests differ.
 */
#include "app/module_checksum.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/ascii.h"

namespace installer {
namespace {

// Both separators count, so "mods/a.exe" and "mods\a.exe" both give "a.exe"; a path ending in a
// separator gives an empty part.
std::string_view LastPathPart(std::string_view path) {
    const auto cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// One line: digest, then " " and " " or "*", then the name. nullopt for anything else.
std::optional<std::pair<Sha256Digest, std::string_view>> ParseLine(std::string_view line) {
    // Lines of a CRLF file keep their '\r' after the split on '\n'; dropping it keeps it out of
    // the name.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // At least 67 characters: 64 digits, the blank, the mode character; a line of exactly 67 names
    // an empty file.
    if (line.size() < 64 + 3 || line[64] != ' ' || (line[65] != ' ' && line[65] != '*')) {
        return std::nullopt;
    }
    Sha256Digest digest{};
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const int high = platform::HexDigit(line[2 * i]);
        const int low = platform::HexDigit(line[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // Two digits per byte, high first: "a3" gives 10 * 16 + 3 = 163.
        digest[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return std::make_pair(digest, line.substr(66));
}

}  // namespace

std::optional<Sha256Digest> FindSha256(std::string_view checksumText, std::string_view fileName) {
    bool anyLine = false;
    while (!checksumText.empty()) {
        const auto end = checksumText.find('\n');
        const std::string_view line = checksumText.substr(0, end);
        // On a last line without '\n', end is npos and the whole rest is consumed, which ends the
        // loop.
        checksumText.remove_prefix(end == std::string_view::npos ? checksumText.size() : end + 1);
        const auto entry = ParseLine(line);
        if (!entry) continue;
        // Any parsable line counts, matching or not, so empty text or text with no parsable line
        // throws instead of returning nullopt.
        anyLine = true;
        // The first matching line wins; later lines naming the same file are not read.
        if (LastPathPart(entry->second) == LastPathPart(fileName)) return entry->first;
    }
    if (!anyLine) {
        throw EModuleChecksumError("The checksum published for " + std::string(fileName) +
                                   " is not in the form sha256sum writes.");
    }
    return std::nullopt;
}

Sha256::Sha256() {
    sha256_init(&context_);
}

void Sha256::Update(std::string_view bytes) {
    sha256_update(&context_, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
}

Sha256Digest Sha256::Final() {
    Sha256Digest digest{};
    sha256_digest(&context_, digest.size(), digest.data());
    return digest;
}

std::string ToHex(const Sha256Digest& digest) {
    return DigestText(digest);
}

Sha256Digest Sha256OfFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw EModuleChecksumError("Cannot read " + path + " to check it: " + std::strerror(errno));
    }
    Sha256 hash;
    std::vector<char> block(256 * 1024);
    for (;;) {
        const ssize_t n = ::read(fd, block.data(), block.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            // errno is saved before close, which may overwrite it, so the message names the read's
            // own error.
            const int error = errno;
            ::close(fd);
            throw EModuleChecksumError("Cannot read " + path +
                                       " to check it: " + std::strerror(error));
        }
        hash.Update(std::string_view(block.data(), static_cast<std::size_t>(n)));
    }
    ::close(fd);
    return hash.Final();
}

void CheckModuleDigest(const std::string& moduleName, const Sha256Digest& expected,
                       const Sha256Digest& actual) {
    if (expected == actual) return;
    throw EModuleChecksumError("The downloaded " + moduleName +
                               " does not match the SHA-256 checksum the server publishes for "
                               "it (expected " +
                               ToHex(expected) + ", received " + ToHex(actual) +
                               "). The old module was kept.");
}

}  // namespace installer
