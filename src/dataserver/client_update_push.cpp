#include "dataserver/client_update_push.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "dataclient/protocol_codes.h"
#include "dataserver/request_handler.h"
#include "platform/exception.h"
#include "platform/option_parser.h"

namespace server {
namespace {

constexpr std::size_t kSignatureBytes = 64;

std::string ReadFile(const std::string& path, const char* what) {
    const std::string name = std::string(what) + " " + path;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        throw Exception("Cannot read the " + name + ": " +
                        (error ? error.message() : std::string("not a file")));
    }
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) throw Exception("Cannot read the " + name + ": " + error.message());
    if (size > static_cast<std::uintmax_t>(kMaxClientUpdateBytes)) {
        throw Exception("The " + name + " is larger than " + std::to_string(kMaxClientUpdateBytes) +
                        " bytes, more than one message can carry");
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(size))) {
        throw Exception("Cannot read the " + name + ": " + std::strerror(errno));
    }
    return bytes;
}

}  // namespace

void AddClientUpdateOptions(platform::OptionTable& table, ClientUpdateOptions& options) {
    namespace option = platform::option;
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
    });
}

std::string ClientUpdateOptionsProblem(const ClientUpdateOptions& options) {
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
    return {};
}

std::shared_ptr<const ClientUpdatePush> LoadClientUpdatePush(const ClientUpdateOptions& options) {
    auto push = std::make_shared<ClientUpdatePush>();
    push->version = options.version;
    push->program = ReadFile(options.file, "client update");
    if (push->program.empty()) {
        throw Exception("The client update " + options.file + " is empty");
    }
    if (!options.signature_file.empty()) {
        push->signature = ReadFile(options.signature_file, "client update signature");
        if (push->signature->size() != kSignatureBytes) {
            throw Exception("The client update signature " + options.signature_file + " has " +
                            std::to_string(push->signature->size()) +
                            " bytes; an Ed25519 signature has 64");
        }
    }
    return push;
}

std::string LoginApplicationVersion(std::string_view versionField) {
    return std::string(versionField.substr(0, versionField.find(rda::kParamListMarker)));
}

std::vector<TRdaStringLine> ClientUpdateReplies(const ClientUpdatePush& push,
                                                std::string_view versionField) {
    std::vector<TRdaStringLine> replies;
    if (LoginApplicationVersion(versionField) == push.version) return replies;
    TRdaStringLine begins;
    begins.SetToken(rda::token::kClientUpdateBegins);
    replies.push_back(std::move(begins));
    TRdaStringLine data;
    data.SetToken(rda::token::kClientUpdateData);
    data.AddStream(push.program);
    if (push.signature) data.AddStream(*push.signature);
    replies.push_back(std::move(data));
    return replies;
}

void AppendClientUpdate(const ClientUpdatePush& push, std::string_view versionField,
                        HandlerResult& result) {
    std::vector<TRdaStringLine> replies = ClientUpdateReplies(push, versionField);
    if (replies.empty()) return;
    for (TRdaStringLine& reply : replies) result.replies.emplace_back(std::move(reply));
    const std::string note = "client update (" + std::to_string(push.program.size()) + " bytes" +
                             (push.signature ? ", signed" : "") +
                             ") pushed to a client of version \"" +
                             LoginApplicationVersion(versionField) + "\"";
    result.note = result.note.empty() ? note : result.note + "; " + note;
}

}  // namespace server
