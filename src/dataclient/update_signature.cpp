/*
 * Turns a configured key text into the 32 raw bytes of an Ed25519 public key and checks signatures
 * against that key with nettle. A text starting with the PEM BEGIN line goes through FromPem.
 * FromPem base64-decodes the body and requires the 12-byte SubjectPublicKeyInfo prefix followed by
 * 32 key bytes. Any other text must be exactly 64 hex digits, and every rejection raises
 * EUpdateKeyError with its own message.
 */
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
// Both Ed25519 keys' blocks (public 60, private 64 characters) fit in this much base64.
constexpr std::size_t kMaxKeyBase64 = 64;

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
    // Only blanks may follow the END line; a text without one is refused before any decoding.
    if (end == std::string_view::npos || Trim(text.substr(end + kPemEnd.size())).size() != 0) {
        throw EUpdateKeyError("The update key's PEM block has no end line.");
    }
    std::string der;
    // The body runs from just after the BEGIN line, which the caller has already matched, up to
    // the END line.
    switch (DecodeKeyPemBody(text.substr(kPemBegin.size(), end - kPemBegin.size()), der)) {
        case PemBodyError::kTooLong:
            throw EUpdateKeyError("The update key is not an Ed25519 public key.");
        case PemBodyError::kNotBase64:
            throw EUpdateKeyError("The update key's PEM block is not valid base64.");
        case PemBodyError::kNone:
            break;
    }
    // The key must be exactly 44 bytes: the 12-byte prefix, compared byte for byte, then
    // ED25519_KEY_SIZE key bytes.
    if (der.size() != sizeof kEd25519SpkiPrefix + ED25519_KEY_SIZE ||
        std::memcmp(der.data(), kEd25519SpkiPrefix, sizeof kEd25519SpkiPrefix) != 0) {
        throw EUpdateKeyError("The update key is not an Ed25519 public key.");
    }
    Ed25519PublicKey key;
    std::copy_n(der.begin() + sizeof kEd25519SpkiPrefix, key.size(), key.begin());
    return key;
}

}  // namespace

PemBodyError DecodeKeyPemBody(std::string_view body, std::string& der) {
    std::string base64;
    for (char c : body) {
        if (IsBlank(c)) continue;
        // A 65th non-blank character stops the copy, so the buffer below, sized for 64 characters,
        // is never overrun.
        if (base64.size() == kMaxKeyBase64) return PemBodyError::kTooLong;
        base64 += c;
    }
    std::uint8_t bytes[BASE64_DECODE_LENGTH(kMaxKeyBase64)];
    std::size_t length = sizeof bytes;
    base64_decode_ctx ctx;
    base64_decode_init(&ctx);
    // The update step rejects characters outside the base64 alphabet, and the final step rejects
    // input that ends incomplete.
    if (!base64_decode_update(&ctx, &length, bytes, base64.size(), base64.data()) ||
        !base64_decode_final(&ctx)) {
        return PemBodyError::kNotBase64;
    }
    der.assign(reinterpret_cast<const char*>(bytes), length);
    return PemBodyError::kNone;
}

Ed25519PublicKey ParseEd25519PublicKey(std::string_view text) {
    text = Trim(text);
    if (text.substr(0, kPemBegin.size()) == kPemBegin) return FromPem(text);
    // After trimming, a raw key is two hex digits per byte, 64 characters in all.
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
        // The high digit comes first: "a0" gives 10 * 16 + 0 = 160.
        key[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return key;
}

bool VerifyEd25519(const Ed25519PublicKey& key, std::string_view message,
                   std::string_view signature) {
    // nettle's verify takes the signature without a length, so any other size fails here before
    // the call.
    if (signature.size() != ED25519_SIGNATURE_SIZE) return false;
    return ed25519_sha512_verify(key.data(), message.size(),
                                 reinterpret_cast<const std::uint8_t*>(message.data()),
                                 reinterpret_cast<const std::uint8_t*>(signature.data())) != 0;
}

}  // namespace rda
