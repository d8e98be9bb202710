#pragma once
// Signed program updates: an Ed25519 public key that the client is configured with, and the check
// of an update's signature over its bytes.
#include <array>
#include <cstdint>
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

// True when signature is the 64-byte Ed25519 signature of message under key (what
// `openssl pkeyutl -sign -rawin` writes).
bool VerifyEd25519(const Ed25519PublicKey& key, std::string_view message,
                   std::string_view signature);

}  // namespace rda
