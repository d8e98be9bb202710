#include "dataclient/update_signature.h"

#include <nettle/base64.h>
#include <nettle/eddsa.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/ascii.h"

namespace rda {
namespace {

constexpr std::string_view kPemBegin = "-----BEGIN PUBLIC KEY-----";
constexpr std::string_view kPemEnd = "-----END PUBLIC KEY-----";
// SubjectPublicKeyInfo of an Ed25519 key (OID 1.3.101.112) up to the key's 32 bytes.
constexpr std::uint8_t kSpkiPrefix[] = {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03,
                                        0x2b, 0x65, 0x70, 0x03, 0x21, 0x00};

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

Ed25519PublicKey FromPem(std::string_view text) {
    const auto end = text.find(kPemEnd);
    if (end == std::string_view::npos || Trim(text.substr(end + kPemEnd.size())).size() != 0) {
        throw EUpdateKeyError("The update key's PEM block has no end line.");
    }
    std::string base64;
    for (char c : text.substr(kPemBegin.size(), end - kPemBegin.size())) {
        if (!IsBlank(c)) base64 += c;
    }
    // The key's block is 60 base64 characters; a longer one is some other kind of key.
    if (base64.size() > 64) throw EUpdateKeyError("The update key is not an Ed25519 public key.");
    std::uint8_t der[BASE64_DECODE_LENGTH(64)];
    std::size_t length = sizeof der;
    base64_decode_ctx ctx;
    base64_decode_init(&ctx);
    if (!base64_decode_update(&ctx, &length, der, base64.size(), base64.data()) ||
        !base64_decode_final(&ctx)) {
        throw EUpdateKeyError("The update key's PEM block is not valid base64.");
    }
    if (length != sizeof kSpkiPrefix + ED25519_KEY_SIZE ||
        std::memcmp(der, kSpkiPrefix, sizeof kSpkiPrefix) != 0) {
        throw EUpdateKeyError("The update key is not an Ed25519 public key.");
    }
    Ed25519PublicKey key;
    std::copy_n(der + sizeof kSpkiPrefix, key.size(), key.begin());
    return key;
}

}  // namespace

Ed25519PublicKey ParseEd25519PublicKey(std::string_view text) {
    text = Trim(text);
    if (text.substr(0, kPemBegin.size()) == kPemBegin) return FromPem(text);
    if (text.size() != 2 * ED25519_KEY_SIZE) {
        throw EUpdateKeyError("The update key must be a PEM public key or 64 hexadecimal digits.");
    }
    Ed25519PublicKey key;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int high = platform::HexDigit(text[2 * i]);
        const int low = platform::HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            throw EUpdateKeyError(
                "The update key must be a PEM public key or 64 hexadecimal digits.");
        }
        key[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return key;
}

bool VerifyEd25519(const Ed25519PublicKey& key, std::string_view message,
                   std::string_view signature) {
    if (signature.size() != ED25519_SIGNATURE_SIZE) return false;
    return ed25519_sha512_verify(key.data(), message.size(),
                                 reinterpret_cast<const std::uint8_t*>(message.data()),
                                 reinterpret_cast<const std::uint8_t*>(signature.data())) != 0;
}

}  // namespace rda
