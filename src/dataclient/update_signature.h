#pragma once
// Signed program updates: an Ed25519 public key that the client is configured with, and the check
// of an update's signature over its bytes.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/exception.h"

namespace rda {

using Ed25519PublicKey = std::array<std::uint8_t, 32>;

// The key text is not an Ed25519 public key.
class EUpdateKeyError : public Exception {
  public:
    using Exception::Exception;
};

// Reads a public key from what `openssl pkey -pubout` writes for an Ed25519 key (a PEM block
// "PUBLIC KEY" holding the 44-byte SubjectPublicKeyInfo), or from 64 hexadecimal digits of the raw
// key. Anything else raises EUpdateKeyError saying what is wrong.
Ed25519PublicKey ParseEd25519PublicKey(std::string_view text);

// SubjectPublicKeyInfo of an Ed25519 key (OID 1.3.101.112) up to the key's 32 bytes: what a PEM
// "PUBLIC KEY" block holds in front of the key.
inline constexpr std::uint8_t kEd25519SpkiPrefix[] = {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03,
                                                      0x2b, 0x65, 0x70, 0x03, 0x21, 0x00};

// Why the body of an Ed25519 key's PEM block (between its BEGIN and END lines) gives no bytes.
enum class PemBodyError {
    kNone,
    kTooLong,    // more base64 than an Ed25519 key's block has: some other kind of key
    kNotBase64,  // not valid base64
};
// Decodes such a body, blanks and line breaks skipped, into der.
PemBodyError DecodeKeyPemBody(std::string_view body, std::string& der);

// True when signature is the 64-byte Ed25519 signature of message under key (what
// `openssl pkeyutl -sign -rawin` writes).
bool VerifyEd25519(const Ed25519PublicKey& key, std::string_view message,
                   std::string_view signature);

}  // namespace rda
