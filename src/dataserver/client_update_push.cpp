/*
 * Loads the client update named on the command line once, at start, with its optional signature
 * and manifest, and checks their sizes and that the manifest matches the program's length and
 * SHA-256. At each accepted login, the client's reported application version is compared with the
 * push's version. When they differ, the begin and data messages and a log note are appended to the
 * login's result. ClientUpdateOptionsProblem reports option combinations that do not go together.
 */
#include "dataserver/client_update_push.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <variant>

#include "dataclient/protocol_codes.h"
#include "dataclient/signed_manifest.h"
#include "dataserver/request_handler.h"
#include "platform/exception.h"
#include "platform/option_parser.h"

namespace server {
namespace {

// An Ed25519 signature is exactly this long, and ReadSignature refuses any other length.
constexpr std::size_t kSignatureBytes = 64;
// Where csiu-sign puts a manifest's signature: beside it, under its name and this suffix.
constexpr char kSignatureSuffix[] = ".sig";

// Reads a file of at most limit bytes, naming it as what in the errors.
std::string ReadFile(const std::string& path, const char* what, std::int64_t limit) {
    const std::string name = std::string(what) + " " + path;
    std::error_code error;
    // A path that exists but is not a regular file, such as a directory, raises no error and is
    // reported as "not a file".
    if (!std::filesystem::is_regular_file(path, error)) {
        throw Exception("Cannot read the " + name + ": " +
                        (error ? error.message() : std::string("not a file")));
    }
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) throw Exception("Cannot read the " + name + ": " + error.message());
    // The size is checked before any byte is read. The message's tail depends on whether the limit
    // is kMaxClientUpdateBytes, so a signature file (read under that limit too) gets the same tail
    // as the update.
    if (size > static_cast<std::uintmax_t>(limit)) {
        throw Exception("The " + name + " is larger than " + std::to_string(limit) + " bytes" +
                        (limit == kMaxClientUpdateBytes ? ", more than one message can carry"
                                                        : ", more than such a file can be"));
    }
    std::ifstream in(path, std::ios::binary);
    // The buffer is sized from file_size, so a file that shrinks before the read sets failbit and
    // is refused instead of returning fewer bytes.
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(size))) {
        throw Exception("Cannot read the " + name + ": " + std::strerror(errno));
    }
    return bytes;
}

std::string ReadSignature(const std::string& path, const char* what) {
    // The signature is first read under the update's large limit and then held to exactly 64
    // bytes, so a 65-byte file is refused with its size named.
    std::string signature = ReadFile(path, what, kMaxClientUpdateBytes);
    if (signature.size() != kSignatureBytes) {
        throw Exception("The " + std::string(what) + " " + path + " has " +
                        std::to_string(signature.size()) + " bytes; an Ed25519 signature has 64");
    }
    return signature;
}

// The manifest must describe the update that is sent with it; one of another program would only
// be refused by every client with a key, so the server refuses to start with it instead.
void CheckManifestDescribes(const std::string& path, const std::string& text,
                            const std::string& program) {
    const installer::ManifestParse parsed = installer::ParseModuleManifest(text);
    if (const auto* fault = std::get_if<installer::ManifestFault>(&parsed)) {
        throw Exception("The client update manifest " + path +
                        " is not a manifest: " + fault->reason);
    }
    const installer::ModuleManifest& manifest = std::get<installer::ModuleManifest>(parsed);
    // Length is checked before hashing. For example, a manifest naming 1000 bytes for a 999-byte
    // update fails here without a digest being computed.
    if (manifest.length != static_cast<std::int64_t>(program.size())) {
        throw Exception("The client update manifest " + path + " says " +
                        std::to_string(manifest.length) + " bytes; the update has " +
                        std::to_string(program.size()));
    }
    const installer::Sha256Digest digest = installer::Sha256Of(program);
    if (manifest.sha256 != digest) {
        throw Exception("The client update manifest " + path + " says SHA-256 " +
                        installer::DigestText(manifest.sha256) + "; the update's is " +
                        installer::DigestText(digest));
    }
}

}  // namespace

void AddClientUpdateOptions(platform::OptionTable& table, ClientUpdateOptions& options) {
    namespace option = platform::option;
    // The row with empty names and HelpOnly adds only the heading to the help.
    table.Add({
        {"", "", option::HelpOnly{}, "Program updates:"},
        {"--client-update", "FILE", option::Into(options.file),
         "push FILE as the new program to every client that logs in with\n"
         "another application version than --client-update-version",
         "", "needs a file path"},
        {"--client-update-version", "V", option::Into(options.version),
         "\nthe version clients report once they run FILE", "", "needs a version text"},
        {"--client-update-signature", "SIGFILE", option::Into(options.signature_file),
         "\nsend this Ed25519 signature of FILE with it (64 bytes, as made by\n"
         "openssl pkeyutl -sign -rawin); clients with a key need it",
         "", "needs a file path"},
        {"--client-update-manifest", "MANIFEST", option::Into(options.manifest_file),
         "\nsend this signed manifest of FILE with it (its signature is\n"
         "MANIFEST.sig; csiu-sign sign --version N FILE writes both): clients\n"
         "with a key take only a version above the one they run",
         "", "needs a file path"},
    });
}

std::string ClientUpdateOptionsProblem(const ClientUpdateOptions& options) {
    // The version is required with an update, and each of the other three options makes sense only
    // with --client-update. Only the first problem found, in this order, is returned.
    if (options.Enabled() && options.version.empty()) {
        return "--client-update: needs --client-update-version, the version clients have once "
               "they run the update";
    }
    if (!options.Enabled() && !options.version.empty()) {
        return "--client-update-version: needs --client-update";
    }
    if (!options.Enabled() && !options.signature_file.empty()) {
        return "--client-update-signature: needs --client-update";
    }
    if (!options.Enabled() && !options.manifest_file.empty()) {
        return "--client-update-manifest: needs --client-update";
    }
    return {};
}

std::shared_ptr<const ClientUpdatePush> LoadClientUpdatePush(const ClientUpdateOptions& options) {
    auto push = std::make_shared<ClientUpdatePush>();
    push->version = options.version;
    push->program = ReadFile(options.file, "client update", kMaxClientUpdateBytes);
    // ReadFile accepts empty files, so an empty program is refused here.
    if (push->program.empty()) {
        throw Exception("The client update " + options.file + " is empty");
    }
    if (!options.signature_file.empty()) {
        push->signature = ReadSignature(options.signature_file, "client update signature");
    }
    // The manifest is checked against the program before its signature file is read, so a
    // mismatching manifest is reported even when MANIFEST.sig is missing.
    if (!options.manifest_file.empty()) {
        push->manifest = ReadFile(options.manifest_file, "client update manifest",
                                  static_cast<std::int64_t>(installer::kMaxManifestBytes));
        CheckManifestDescribes(options.manifest_file, *push->manifest, push->program);
        // The manifest's signature has no option of its own: its path is the manifest's with
        // ".sig" appended, for example update.man becomes update.man.sig.
        push->manifestSignature = ReadSignature(options.manifest_file + kSignatureSuffix,
                                                "client update manifest signature");
    }
    return push;
}

std::string LoginApplicationVersion(std::string_view versionField) {
    // find returns npos when there is no marker, and substr(0, npos) then keeps the whole field.
    return std::string(versionField.substr(0, versionField.find(rda::kParamListMarker)));
}

std::vector<TRdaStringLine> ClientUpdateReplies(const ClientUpdatePush& push,
                                                std::string_view versionField) {
    std::vector<TRdaStringLine> replies;
    // Versions are compared as exact text, so any other version, whether older or newer, gets the
    // push.
    if (LoginApplicationVersion(versionField) == push.version) return replies;
    TRdaStringLine begins;
    begins.SetToken(rda::token::kClientUpdateBegins);
    replies.push_back(std::move(begins));
    TRdaStringLine data;
    data.SetToken(rda::token::kClientUpdateData);
    data.AddStream(push.program);
    // With a manifest the signature field stays, empty when there is none, so that the manifest
    // is always the third field.
    if (push.signature || push.manifest) data.AddStream(push.signature.value_or(std::string()));
    // Field layouts: with a signature only, the data holds program and signature; with a manifest
    // but no signature, it holds program, an empty field, the manifest and the manifest's
    // signature.
    if (push.manifest) {
        data.AddStream(*push.manifest);
        data.AddStream(push.manifestSignature.value_or(std::string()));
    }
    replies.push_back(std::move(data));
    return replies;
}

void AppendClientUpdate(const ClientUpdatePush& push, std::string_view versionField,
                        HandlerResult& result) {
    std::vector<TRdaStringLine> replies = ClientUpdateReplies(push, versionField);
    // No replies means the client already reports push.version, so the result and its note stay
    // untouched.
    if (replies.empty()) return;
    for (TRdaStringLine& reply : replies) result.replies.emplace_back(std::move(reply));
    // For example: client update (5000 bytes, signed) pushed to a client of version "1.0".
    const std::string note =
        "client update (" + std::to_string(push.program.size()) + " bytes" +
        (push.signature ? ", signed" : "") + (push.manifest ? ", with its manifest" : "") +
        ") pushed to a client of version \"" + LoginApplicationVersion(versionField) + "\"";
    // The note is added after any note the login already carries, separated by "; ".
    result.note = result.note.empty() ? note : result.note + "; " + note;
}

}  // namespace server
