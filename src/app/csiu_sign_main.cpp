// csiu-sign: the publisher's tool for signed modules. It makes an Ed25519 key pair, writes a
// module's manifest and the manifest's signature beside the module, and checks the three
// against each other as the installer will (module_publisher.h).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/module_checksum.h"
#include "app/module_publisher.h"
#include "app/module_signing.h"
#include "dataclient/signed_manifest.h"
#include "platform/option_parser.h"
#include "platform/program_version.h"
#include "platform/replacing_file.h"

namespace {

using platform::OptionRow;
namespace option = platform::option;
namespace fs = std::filesystem;

// A key file is a few hundred bytes; anything much larger is not one.
constexpr std::size_t kMaxKeyFileBytes = 64 * 1024;
constexpr std::int64_t kDefaultExpiryDays = 365;
// A hundred years: a manifest that never expires would defeat the freeze check.
constexpr long long kMaxExpiryDays = 36500;
constexpr long long kMaxVersion = 999999999999999999;  // kMaxManifestDigits digits
// For example, the default 365 days adds 31,536,000 seconds to signedAt.
constexpr std::int64_t kSecondsPerDay = 86400;

constexpr char kUsage[] =
    "Usage: csiu-sign keygen PRIVATE PUBLIC\n"
    "       csiu-sign sign --key PRIVATE --version N [--expires-days D] MODULE\n"
    "       csiu-sign verify --key PUBLIC MODULE\n"
    "\n"
    "keygen writes a new Ed25519 key pair as PEM files: PRIVATE (PKCS#8 \"PRIVATE KEY\", mode\n"
    "0600) and PUBLIC (\"PUBLIC KEY\"), as openssl writes them. Neither file may exist yet.\n"
    "\n"
    "sign writes MODULE.manifest (the module's file name, length, SHA-256, version N, the\n"
    "signing time and the expiry, D days later, 365 unless given) and MODULE.manifest.sig (the\n"
    "64-byte Ed25519 signature of the manifest's bytes, as `openssl pkeyutl -sign -rawin`\n"
    "writes it) beside MODULE. Publish both beside the module; installers with the PUBLIC key\n"
    "pinned (CSIU_MODULE_KEY) install it only when every check passes, and never a version\n"
    "lower than the one they have.\n"
    "\n"
    "verify checks MODULE.manifest, MODULE.manifest.sig and MODULE against each other and the\n"
    "PUBLIC key as the installer does.\n"
    "\n"
    "Exit code: 0 done (verify: all agree), 1 failed (with the reason), 2 bad usage.\n";

// An empty problem means a help request, so the text goes to stdout with exit 0. Any problem goes
// to stderr with exit 2.
int Usage(const std::string& problem) {
    if (!problem.empty()) std::fprintf(stderr, "csiu-sign: %s\n\n", problem.c_str());
    std::fputs(kUsage, problem.empty() ? stdout : stderr);
    return problem.empty() ? 0 : 2;
}

// Exit 1 is the code for a failed command, as the usage text says.
int Failed(const std::string& why) {
    std::fprintf(stderr, "csiu-sign: %s\n", why.c_str());
    return 1;
}

// The exit code when the command line ends the program (help or bad usage), else -1.
int UsageOf(const platform::OptionParser::Outcome& outcome) {
    using Kind = platform::OptionParser::Outcome::Kind;
    // kDone returns -1, so the caller goes on to its own checks.
    switch (outcome.kind) {
        case Kind::kHelp:
            return Usage({});
        case Kind::kUnknown:
            return Usage("unknown option: " + outcome.argument);
        case Kind::kMissingValue:
            return Usage("missing value for " + outcome.argument);
        case Kind::kBadValue:
            return Usage("bad value for " + outcome.argument + ": " + outcome.reason);
        case Kind::kDone:
            break;
    }
    return -1;
}

// At most cap + 1 bytes of the file; false when it cannot be read.
bool ReadCapped(const std::string& path, std::size_t cap, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // The buffer holds one byte more than the cap, so an oversize file shows as a size above cap.
    // With cap 65536 and a 70000-byte file, 65537 bytes are kept.
    bytes.assign(cap + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A short read sets eof and fail, which is expected; only bad() means the read itself broke.
    if (in.bad()) return false;
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return true;
}

std::string ReadKeyFile(const std::string& path) {
    std::string text;
    if (!ReadCapped(path, kMaxKeyFileBytes, text)) {
        throw installer::EModuleSigningError("The key file " + path + " cannot be read.");
    }
    // The size only exceeds the cap when ReadCapped filled its extra byte.
    if (text.size() > kMaxKeyFileBytes) {
        throw installer::EModuleSigningError("The file " + path + " is too large to be a key.");
    }
    return text;
}

void WriteReplacing(const std::string& path, const std::string& bytes) {
    platform::ReplacingFile file(path);
    file.Write(bytes);
    file.Commit();
}

// The private key goes straight to a new file that only its owner can read: a temporary file
// would hold it under the default mode for a moment, and O_EXCL refuses an existing key.
void WritePrivateKey(const std::string& path, const std::string& pem) {
    // O_EXCL makes the open fail when the file already exists. Mode 0600 applies from creation,
    // and the umask can only remove bits from it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw installer::EModuleSigningError("Cannot create " + path + ": " + std::strerror(errno));
    }
    // A single write call; a short write counts as failure.
    const bool written = ::write(fd, pem.data(), pem.size()) == static_cast<ssize_t>(pem.size());
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    // The half-written key is removed, so a retry is not refused by O_EXCL.
    if (!written || !synced) {
        ::unlink(path.c_str());
        throw installer::EModuleSigningError("Cannot write " + path + ".");
    }
}

int Keygen(const std::vector<std::string>& args) {
    std::vector<std::string> paths;
    platform::OptionTable table;
    table.Add(OptionRow{"--help", "", option::HelpOnly{}});
    // Returning false refuses a third plain argument.
    table.Plain([&paths](const std::string& argument) {
        if (paths.size() == 2) return false;
        paths.push_back(argument);
        return true;
    });
    if (int exit = UsageOf(table.Parse(args)); exit >= 0) return exit;
    if (paths.size() != 2) return Usage("keygen needs PRIVATE and PUBLIC");
    for (const std::string& path : paths) {
        std::error_code error;
        // Both paths are checked before anything is written, so an existing public file also stops
        // the private key from being created. The error_code overload reports trouble as false
        // rather than throwing.
        if (fs::exists(path, error)) return Failed(path + " exists; a key is never overwritten.");
    }
    const installer::Ed25519Seed seed = installer::RandomSeed();
    WritePrivateKey(paths[0], installer::PrivateKeyPem(seed));
    try {
        // If the public key cannot be written, the private key is removed, so no unpaired key is
        // left behind.
        WriteReplacing(paths[1], installer::PublicKeyPem(installer::PublicKeyOf(seed)));
    } catch (...) {
        ::unlink(paths[0].c_str());
        throw;
    }
    std::printf("wrote %s (private, mode 0600) and %s (public)\n", paths[0].c_str(),
                paths[1].c_str());
    return 0;
}

int Sign(const std::vector<std::string>& args) {
    std::string keyPath;
    std::string module;
    // -1 marks "not given", because 0 is a valid version.
    long long version = -1;
    long long days = kDefaultExpiryDays;
    platform::OptionTable table("{name} needs {needs}");
    table.Add({
        OptionRow{"--key", "PRIVATE", option::Into(keyPath), "", "a file name"},
        OptionRow{"--version", "N", option::Whole(0, kMaxVersion, version), "",
                  "a whole number from 0 to " + std::to_string(kMaxVersion)},
        OptionRow{"--expires-days", "D", option::Whole(1, kMaxExpiryDays, days), "",
                  "a whole number of days from 1 to " + std::to_string(kMaxExpiryDays)},
    });
    table.Plain([&module](const std::string& argument) {
        if (!module.empty()) return false;
        module = argument;
        return true;
    });
    if (int exit = UsageOf(table.Parse(args)); exit >= 0) return exit;
    if (keyPath.empty()) return Usage("sign needs --key PRIVATE");
    if (version < 0) return Usage("sign needs --version N");
    if (module.empty()) return Usage("sign needs MODULE");
    // Only the file name goes in the manifest, not the directory it was signed from.
    const std::string name = fs::path(module).filename().string();
    if (!installer::IsManifestFileName(name)) {
        return Failed("The module's file name " + name +
                      " cannot go in a manifest: letters, digits, '.', '_', '-' and '+' only, "
                      "not starting with '.'.");
    }
    // The key is parsed before the module is touched, so a bad key fails without reading the
    // module.
    const installer::Ed25519Seed seed = installer::ParseEd25519PrivateKey(ReadKeyFile(keyPath));
    std::error_code error;
    const auto length = fs::file_size(module, error);
    if (error) return Failed("The module " + module + " cannot be read: " + error.message());
    if (length == 0) return Failed("The module " + module + " is empty.");
    installer::ModuleManifest manifest;
    manifest.file = name;
    manifest.length = static_cast<std::int64_t>(length);
    manifest.sha256 = installer::Sha256OfFile(module);
    manifest.version = version;
    manifest.signedAt = installer::UtcNow();
    // Expiry counts from the same UtcNow value stored as signedAt.
    manifest.expiresAt = manifest.signedAt + days * kSecondsPerDay;
    const std::string text = installer::WriteModuleManifest(manifest);
    const std::string manifestPath = module + installer::kManifestSuffix;
    // The manifest is written before the signature, and the signature covers exactly these bytes
    // of text.
    WriteReplacing(manifestPath, text);
    WriteReplacing(manifestPath + installer::kSignatureSuffix, installer::SignEd25519(seed, text));
    std::printf("signed %s: version %lld, %lld bytes, expires %s\n", name.c_str(), version,
                static_cast<long long>(manifest.length),
                installer::UtcTimeText(manifest.expiresAt).c_str());
    return 0;
}

int Verify(const std::vector<std::string>& args) {
    std::string keyPath;
    std::string module;
    platform::OptionTable table("{name} needs {needs}");
    table.Add(OptionRow{"--key", "PUBLIC", option::Into(keyPath), "", "a file name"});
    table.Plain([&module](const std::string& argument) {
        if (!module.empty()) return false;
        module = argument;
        return true;
    });
    if (int exit = UsageOf(table.Parse(args)); exit >= 0) return exit;
    if (keyPath.empty()) return Usage("verify needs --key PUBLIC");
    if (module.empty()) return Usage("verify needs MODULE");
    rda::Ed25519PublicKey key;
    try {
        key = rda::ParseEd25519PublicKey(ReadKeyFile(keyPath));
    } catch (const rda::EUpdateKeyError&) {
        return Failed("The file " + keyPath + " holds no Ed25519 public key.");
    }
    const std::string name = fs::path(module).filename().string();
    const std::string manifestPath = module + installer::kManifestSuffix;
    std::string text, signature;
    if (!ReadCapped(manifestPath, installer::kMaxManifestBytes, text)) {
        return Failed("The manifest " + manifestPath + " cannot be read.");
    }
    if (!ReadCapped(manifestPath + installer::kSignatureSuffix, installer::kMaxSignatureBytes,
                    signature)) {
        return Failed("The signature " + manifestPath + installer::kSignatureSuffix +
                      " cannot be read.");
    }
    // The existence check gives a clear message before the manifest and signature are verified
    // against the current time.
    if (!fs::exists(module)) return Failed("The module " + module + " cannot be read.");
    const installer::ModuleManifest manifest =
        installer::VerifyPublishedManifest(key, text, signature, name, installer::UtcNow());
    // The check returned for the manifest is run on the module file itself. Any exception from
    // this step or the one above ends in main with exit 1.
    installer::ManifestCheck(manifest)(module);
    std::printf("%s: manifest, signature and module agree (version %lld, expires %s)\n",
                module.c_str(), static_cast<long long>(manifest.version),
                installer::UtcTimeText(manifest.expiresAt).c_str());
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    // A version request is answered before any command parsing.
    if (platform::AnswerVersionRequest(argc, argv, "csiu-sign")) return 0;
    if (argc < 2) return Usage("no command given");
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    try {
        if (command == "--help" || command == "-h" || command == "help") return Usage({});
        if (command == "keygen") return Keygen(args);
        if (command == "sign") return Sign(args);
        if (command == "verify") return Verify(args);
    } catch (const std::exception& e) {
        return Failed(e.what());
    }
    return Usage("unknown command: " + command);
}
