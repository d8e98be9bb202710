#pragma once
// Program updates pushed to clients: `rda-server --client-update FILE --client-update-version V
// [--client-update-signature SIGFILE]` sends FILE to every client whose login carries an
// application version other than V, right after its login reply: token 39 (the update begins,
// no fields), then token 38 (the new program as a stream field and, when a signature file is
// given, its 64-byte Ed25519 signature as a second field).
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

    bool Enabled() const { return !file.empty(); }
};

// Adds --client-update, --client-update-version and --client-update-signature under their
// heading in the help.
void AddClientUpdateOptions(platform::OptionTable& table, ClientUpdateOptions& options);
// Empty when the options given go together; otherwise what is wrong, naming the option.
std::string ClientUpdateOptionsProblem(const ClientUpdateOptions& options);

struct ClientUpdatePush {
    // Clients that report this version have the update.
    std::string version;
    std::string program;
    std::optional<std::string> signature;
};

// The largest update that fits one message within the clients' 100 MiB frame limit, with room
// for the message header, the signature and the cipher's padding.
inline constexpr std::int64_t kMaxClientUpdateBytes = 104857600 - 4096;

// Reads the update and its signature once, at start. Raises Exception naming the file when it
// cannot be read, is empty or too large, or when the signature is not 64 bytes.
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
