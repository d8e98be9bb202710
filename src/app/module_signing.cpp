#include "app/module_signing.h"

#include <nettle/base64.h>
#include <nettle/eddsa.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/module_checksum.h"

namespace installer {
namespace {

constexpr std::string_view kPrivateBegin = "-----BEGIN PRIVATE KEY-----";
constexpr std::string_view kPrivateEnd = "-----END PRIVATE KEY-----";
// PKCS#8 PrivateKeyInfo of an Ed25519 key (version 0, OID 1.3.101.112) up to the seed's 32
// bytes, which sit in an OCTET STRING inside the privateKey OCTET STRING.
constexpr std::uint8_t kPkcs8Prefix[] = {0x30, 0x2e, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06,
                                         0x03, 0x2b, 0x65, 0x70, 0x04, 0x22, 0x04, 0x20};

std::string Pem(std::string_view label, const std::uint8_t* der, std::size_t length) {
    std::string base64(BASE64_ENCODE_RAW_LENGTH(length), '\0');
    base64_encode_raw(base64.data(), length, der);
    // Both keys' blocks are shorter than one 64-character PEM line.
    return "-----BEGIN " + std::string(label) + "-----\n" + base64 + "\n-----END " +
           std::string(label) + "-----\n";
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

Ed25519Seed RandomSeed() {
    Ed25519Seed seed;
    std::size_t got = 0;
    while (got < seed.size()) {
        const ssize_t n = ::getrandom(seed.data() + got, seed.size() - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            throw EModuleSigningError("The system gives no random bytes for a key: " +
                                      std::string(std::strerror(errno)));
        }
        got += static_cast<std::size_t>(n);
    }
    return seed;
}

rda::Ed25519PublicKey PublicKeyOf(const Ed25519Seed& seed) {
    rda::Ed25519PublicKey key;
    ed25519_sha512_public_key(key.data(), seed.data());
    return key;
}

std::string PrivateKeyPem(const Ed25519Seed& seed) {
    std::uint8_t der[sizeof kPkcs8Prefix + 32];
    std::copy(std::begin(kPkcs8Prefix), std::end(kPkcs8Prefix), der);
    std::copy(seed.begin(), seed.end(), der + sizeof kPkcs8Prefix);
    return Pem("PRIVATE KEY", der, sizeof der);
}

std::string PublicKeyPem(const rda::Ed25519PublicKey& key) {
    constexpr auto& prefix = rda::kEd25519SpkiPrefix;
    std::uint8_t der[sizeof prefix + 32];
    std::copy(std::begin(prefix), std::end(prefix), der);
    std::copy(key.begin(), key.end(), der + sizeof prefix);
    return Pem("PUBLIC KEY", der, sizeof der);
}

Ed25519Seed ParseEd25519PrivateKey(std::string_view pem) {
    while (!pem.empty() && IsBlank(pem.front())) pem.remove_prefix(1);
    while (!pem.empty() && IsBlank(pem.back())) pem.remove_suffix(1);
    if (pem.substr(0, kPrivateBegin.size()) != kPrivateBegin ||
        pem.size() < kPrivateBegin.size() + kPrivateEnd.size() ||
        pem.substr(pem.size() - kPrivateEnd.size()) != kPrivateEnd) {
        throw EModuleSigningError("The private key is not a PEM \"PRIVATE KEY\" block.");
    }
    std::string der;
    switch (rda::DecodeKeyPemBody(
        pem.substr(kPrivateBegin.size(), pem.size() - kPrivateBegin.size() - kPrivateEnd.size()),
        der)) {
        case rda::PemBodyError::kTooLong:
            throw EModuleSigningError("The private key is not an Ed25519 key.");
        case rda::PemBodyError::kNotBase64:
            throw EModuleSigningError("The private key's PEM block is not valid base64.");
        case rda::PemBodyError::kNone:
            break;
    }
    if (der.size() != sizeof kPkcs8Prefix + 32 ||
        !std::equal(std::begin(kPkcs8Prefix), std::end(kPkcs8Prefix),
                    reinterpret_cast<const std::uint8_t*>(der.data()))) {
        throw EModuleSigningError("The private key is not an Ed25519 key.");
    }
    Ed25519Seed seed;
    std::copy_n(der.begin() + sizeof kPkcs8Prefix, seed.size(), seed.begin());
    return seed;
}

std::string SignEd25519(const Ed25519Seed& seed, std::string_view message) {
    const rda::Ed25519PublicKey key = PublicKeyOf(seed);
    std::string signature(ED25519_SIGNATURE_SIZE, '\0');
    ed25519_sha512_sign(key.data(), seed.data(), message.size(),
                        reinterpret_cast<const std::uint8_t*>(message.data()),
                        reinterpret_cast<std::uint8_t*>(signature.data()));
    return signature;
}

ModuleManifest ManifestOf(const std::string& fileName, std::string_view moduleBytes,
                          std::int64_t version, std::int64_t signedAt, std::int64_t expiresAt) {
    ModuleManifest manifest;
    manifest.file = fileName;
    manifest.length = static_cast<std::int64_t>(moduleBytes.size());
    Sha256 hash;
    hash.Update(moduleBytes);
    manifest.sha256 = hash.Final();
    manifest.version = version;
    manifest.signedAt = signedAt;
    manifest.expiresAt = expiresAt;
    return manifest;
}

}  // namespace installer
