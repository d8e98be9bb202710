#pragma once
// The publisher's side of signed modules: Ed25519 key pairs kept as the PEM files openssl reads
// and writes (a PKCS#8 "PRIVATE KEY" and a "PUBLIC KEY"), the signature over a manifest's exact
// bytes, and the manifest of a module's bytes. Used by csiu-sign; the installer only verifies
// (rda::VerifyEd25519 with the pinned public key).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "dataclient/signed_manifest.h"
#include "dataclient/update_signature.h"
#include "platform/exception.h"

namespace installer {

// A private key is its 32-byte seed; Ed25519 derives the rest from it.
using Ed25519Seed = std::array<std::uint8_t, 32>;

// A key file that is not what it should be, or no random bytes to make a key from.
class EModuleSigningError : public Exception {
  public:
    using Exception::Exception;
};

// 32 bytes from the system's random source. Raises EModuleSigningError when it has none.
Ed25519Seed RandomSeed();

rda::Ed25519PublicKey PublicKeyOf(const Ed25519Seed& seed);

// What `openssl genpkey -algorithm ed25519` and `openssl pkey -pubout` write.
std::string PrivateKeyPem(const Ed25519Seed& seed);
std::string PublicKeyPem(const rda::Ed25519PublicKey& key);

// The seed of a PEM "PRIVATE KEY" block holding an Ed25519 PKCS#8 key. Raises
// EModuleSigningError saying what is wrong.
Ed25519Seed ParseEd25519PrivateKey(std::string_view pem);

// The 64-byte signature of message (what `openssl pkeyutl -sign -rawin` writes).
std::string SignEd25519(const Ed25519Seed& seed, std::string_view message);

// The manifest of a module with these bytes under this name.
ModuleManifest ManifestOf(const std::string& fileName, std::string_view moduleBytes,
                          std::int64_t version, std::int64_t signedAt, std::int64_t expiresAt);

}  // namespace installer
