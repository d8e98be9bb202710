#pragma once
// Checking a downloaded module against the SHA-256 that the server publishes beside it, in the
// form `sha256sum` writes: one line per file, 64 hexadecimal digits, a blank, a blank or '*'
// (binary mode), the file name.
#include <nettle/sha2.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dataclient/signed_manifest.h"
#include "platform/exception.h"

// Sha256Digest and DigestText are the client layer's (dataclient/signed_manifest.h).
namespace installer {

// The checksum file cannot be used, or the module does not match it.
class EModuleChecksumError : public Exception {
  public:
    using Exception::Exception;
};

// The published checksums are kept to this size; a longer file is not a checksum file.
inline constexpr std::size_t kMaxChecksumFileBytes = 64 * 1024;

// The digest listed for fileName (compared by its last path part, exactly), or nothing when no
// line names it. Lines that are not checksum lines are skipped; a file without any is refused
// with EModuleChecksumError.
std::optional<Sha256Digest> FindSha256(std::string_view checksumText, std::string_view fileName);

// SHA-256 over bytes that arrive in pieces.
class Sha256 {
  public:
    Sha256();
    void Update(std::string_view bytes);
    Sha256Digest Final();

  private:
    sha256_ctx context_;
};

std::string ToHex(const Sha256Digest& digest);

// The digest of a file's bytes, read in blocks. Raises EModuleChecksumError when it cannot be
// read.
Sha256Digest Sha256OfFile(const std::string& path);

// Raises EModuleChecksumError naming the module and both digests when they differ.
void CheckModuleDigest(const std::string& moduleName, const Sha256Digest& expected,
                       const Sha256Digest& actual);

}  // namespace installer
