#pragma once
// Program updates pushed to clients: `rda-server --client-update FILE --client-update-version V
// [--client-update-signature SIGFILE] [--client-update-manifest MANIFEST]` sends FILE to every
// client whose login carries an application version other than V, right after its login reply:
// token 39 (the update begins, no fields), then token 38 (the new program as a stream field and,
// when a signature file is given, its 64-byte Ed25519 signature as a second field). With a
// manifest (signed_manifest.h, and its signature in MANIFEST.sig, as csiu-sign writes them) the
// signature field is always there, empty when there is none, and the manifest's text and its
// signature follow as the third and fourth fields: clients with a key take only a version above
// their own.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dataclient/string_line.h"

namespace platform {
class OptionTable;
}

namespace server {

struct HandlerResult;

struct ClientUpdateOptions {
    std::string file;
    std::string version;
    std::string signature_file;
    std::string manifest_file;

    bool Enabled() const { return !file.empty(); }
};

// Adds --client-update, --client-update-version, --client-update-signature and
// --client-update-manifest under their heading in the help.
void AddClientUpdateOptions(platform::OptionTable& table, ClientUpdateOptions& options);
// Empty when the options given go together; otherwise what is wrong, naming the option.
std::string ClientUpdateOptionsProblem(const ClientUpdateOptions& options);

struct ClientUpdatePush {
    // Clients that report this version have the update.
    std::string version;
    std::string program;
    std::optional<std::string> signature;
    // The signed manifest's text and its signature, both or neither.
    std::optional<std::string> manifest;
    std::optional<std::string> manifestSignature;
};

// The largest update that fits one message within the clients' 100 MiB frame limit, with room
// for the message header, the signature and the cipher's padding.
inline constexpr std::int64_t kMaxClientUpdateBytes = 104857600 - 4096;

// Reads the update, its signature and its manifest once, at start. Raises Exception naming the
// file when it cannot be read, is empty or too large, when a signature is not 64 bytes, or when
// the manifest is no manifest or names another length or SHA-256 than the update's.
std::shared_ptr<const ClientUpdatePush> LoadClientUpdatePush(const ClientUpdateOptions& options);

// The application version in a login message's fifth field: the text before the #2 that
// starts the client information list (all of it when there is none).
std::string LoginApplicationVersion(std::string_view versionField);

// The messages that push the update to a client whose login carried versionField as its fifth
// field: none when it names push.version.
std::vector<TRdaStringLine> ClientUpdateReplies(const ClientUpdatePush& push,
                                                std::string_view versionField);

// Adds those messages, and a log note, to the result of an accepted login.
void AppendClientUpdate(const ClientUpdatePush& push, std::string_view versionField,
                        HandlerResult& result);

}  // namespace server
