/*
 * Loads the update-signing key text from the file named by CSIU_UPDATE_KEY, with a size bound, and
 * checks that it parses as an Ed25519 public key before a socket is given it. Each failure is
 * raised as EUpdateKeySetting through Refuse, naming the variable and the file.
 */
#include "app/update_key_setting.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "dataclient/client_socket.h"
#include "dataclient/update_signature.h"

namespace installer {
namespace {

// A PEM public key is a few hundred bytes; anything much larger is not one.
constexpr std::streamoff kMaxKeyFileBytes = 64 * 1024;

[[noreturn]] void Refuse(const std::string& file, const std::string& why) {
    throw EUpdateKeySetting(std::string(kUpdateKeyVariable) + "=\"" + file +
                            "\" cannot be used: " + why);
}

}  // namespace

std::string UpdateKeyText() {
    const char* value = std::getenv(kUpdateKeyVariable);
    if (!value || !*value) return {};
    const std::string file = value;
    std::ifstream in(file, std::ios::binary);
    if (!in) Refuse(file, "the key file cannot be read");
    std::string text;
    char buffer[4096];
    // The loop also keeps the last short block: read fails at end of file, but gcount still counts
    // the bytes it delivered.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        // The size is checked after each block, so reading a large file stops within one buffer
        // past 64 KiB.
        if (static_cast<std::streamoff>(text.size()) > kMaxKeyFileBytes) {
            Refuse(file, "the file is too large to be a public key");
        }
    }
    if (in.bad()) Refuse(file, "the key file cannot be read");
    try {
        // The parsed key is discarded; the file's text is returned exactly as read.
        rda::ParseEd25519PublicKey(text);
    } catch (const rda::EUpdateKeyError& e) {
        Refuse(file, e.Message());
    }
    return text;
}

std::string UpdateKeySettingProblem() {
    try {
        UpdateKeyText();
    } catch (const EUpdateKeySetting& e) {
        return e.Message();
    }
    return {};
}

void ApplyUpdateKey(TRdaClientSocket& socket) {
    socket.SetUpdatePublicKey(UpdateKeyText());
}

}  // namespace installer
