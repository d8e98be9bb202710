#pragma once
// A signed manifest: what a publisher says a file is (its name, length and SHA-256), which version
// it is, when that was said and until when it holds. It describes the modules the installer
// fetches and the program updates the data server pushes. The publisher signs the manifest's exact
// bytes (csiu-sign); the installer and the client socket read it with this parser, which does no
// I/O. The text is one canonical form and nothing else, so that one manifest has one spelling and
// the signed bytes are exactly what the receiver acts on:
//
//   csiu-module-manifest 1
//   file: Tolm.exe
//   length: 98304
//   sha256: <64 lowercase hexadecimal digits>
//   version: 7
//   signed: 2025-03-01T12:00:00Z
//   expires: 2026-03-01T12:00:00Z
//
// Each line ends with a single LF; the keys come in this order, each once; numbers are decimal
// without sign or leading zeros; times are UTC to the second.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace installer {

using Sha256Digest = std::array<std::uint8_t, 32>;

inline constexpr char kManifestSuffix[] = ".manifest";
inline constexpr char kManifestHeader[] = "csiu-module-manifest 1";
// The bytes come from the network before anything vouches for them; a manifest of the form above
// is well under 400 bytes, so this leaves room for long file names and nothing else.
inline constexpr std::size_t kMaxManifestBytes = 4096;
// A file name is one path part of this many bytes at most.
inline constexpr std::size_t kMaxManifestFileName = 255;
// Numbers have at most this many digits, which keeps them inside an int64 without overflow
// checks in the arithmetic that follows.
inline constexpr std::size_t kMaxManifestDigits = 18;

struct ModuleManifest {
    std::string file;
    std::int64_t length = 0;
    Sha256Digest sha256{};
    std::int64_t version = 0;
    // Seconds since 1970-01-01T00:00:00Z.
    std::int64_t signedAt = 0;
    std::int64_t expiresAt = 0;

    bool operator==(const ModuleManifest&) const = default;
};

// Why a text is not a manifest, naming the line or the key.
struct ManifestFault {
    std::string reason;
};

using ManifestParse = std::variant<ModuleManifest, ManifestFault>;

// The manifest the text holds, or why it holds none. Refuses a text longer than
// kMaxManifestBytes, any byte that is not printable ASCII or LF, a missing header, unknown,
// repeated, missing or misplaced keys, numbers that are not canonical, a file name that is not
// one plain path part, an impossible date and an expiry that is not after the signing time.
ManifestParse ParseModuleManifest(std::string_view text);

// The canonical text of a manifest; ParseModuleManifest gives the same manifest back for any
// manifest it accepted.
std::string WriteModuleManifest(const ModuleManifest& manifest);

// "YYYY-MM-DDTHH:MM:SSZ" for seconds since the epoch (years 1970 to 9999), and back; the reader
// gives false for any other text or an impossible date.
std::string UtcTimeText(std::int64_t seconds);
bool ParseUtcTime(std::string_view text, std::int64_t& seconds);

// A file name the manifest may carry: 1 to kMaxManifestFileName bytes of letters, digits, '.',
// '_', '-' and '+', not starting with '.'; so never a path, and never a name a shell or a
// folder listing would show differently.
bool IsManifestFileName(std::string_view name);

// The SHA-256 of bytes held in memory, and a digest as the manifest writes it (64 lowercase
// hexadecimal digits).
Sha256Digest Sha256Of(std::string_view bytes);
std::string DigestText(const Sha256Digest& digest);

}  // namespace installer
