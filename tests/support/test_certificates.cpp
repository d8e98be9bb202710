/*
 * Builds a test PKI with OpenSSL in a fresh /tmp folder and writes every certificate and its
 * unencrypted key as PEM files. The steps are NewKey, then MakeCertificate, then WritePem. Two CAs
 * are self-signed, and three leaves are signed by the first CA. Any OpenSSL failure goes through
 * Fail, which turns the library's error queue into a std::runtime_error. The destructor removes
 * the folder.
 */
#include "support/test_certificates.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

namespace testsupport {
namespace {

// These are offsets in seconds from the current time, as X509_gmtime_adj takes them.
constexpr long kHour = 3600;
constexpr long kDay = 24 * kHour;

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

[[noreturn]] void Fail(const std::string& what) {
    std::string text = "test certificates: " + what;
    // Drains OpenSSL's error queue oldest first and appends every reason. This also empties the
    // queue, so a later Fail does not repeat old errors.
    while (const unsigned long code = ERR_get_error()) {
        char line[256];
        ERR_error_string_n(code, line, sizeof line);
        text += std::string("; ") + line;
    }
    throw std::runtime_error(text);
}

Key NewKey() {
    Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    if (!key) Fail("cannot make an EC key");
    return key;
}

void AddExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The signer serves as issuer here so that the authority key identifier can be read from it.
    // For a CA it is the certificate itself.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    // Parses a value written the way an OpenSSL config file would write it, and returns null if
    // the value does not parse.
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (!extension || X509_add_ext(certificate, extension, -1) != 1) {
        X509_EXTENSION_free(extension);
        Fail("cannot add the extension " + value);
    }
    // X509_add_ext keeps its own copy, so this extension is freed on success as well.
    X509_EXTENSION_free(extension);
}

// Negative offsets lie in the past. For example, {-30 * kDay, -kDay} began thirty days ago and
// ended one day ago.
struct Validity {
    long not_before;  // seconds from now
    long not_after;
};

// Self-signed when issuer is null (a CA); otherwise signed by issuer's key, for alt_names.
Certificate MakeCertificate(const std::string& common_name, EVP_PKEY* key, X509* issuer,
                            EVP_PKEY* issuer_key, const std::string& alt_names, Validity validity,
                            long serial) {
    Certificate certificate(X509_new(), X509_free);
    if (!certificate) Fail("cannot make a certificate");
    X509* x = certificate.get();
    X509_set_version(x, X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
    X509_gmtime_adj(X509_getm_notBefore(x), validity.not_before);
    X509_gmtime_adj(X509_getm_notAfter(x), validity.not_after);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("csiu tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                               0);
    // A self-signed certificate names itself as issuer.
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
    // The public key must be set before the extensions, because the "hash" subject key identifier
    // is computed from it.
    if (X509_set_pubkey(x, key) != 1) Fail("cannot set the public key");
    X509* signer = issuer ? issuer : x;
    AddExtension(x, signer, NID_subject_key_identifier, "hash");
    if (issuer) {
        // "keyid:always" needs a subject key identifier on the issuer; the CA got one at 317 when
        // it was made.
        AddExtension(x, signer, NID_authority_key_identifier, "keyid:always");
        AddExtension(x, signer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(x, signer, NID_key_usage, "critical,digitalSignature");
        AddExtension(x, signer, NID_ext_key_usage, "serverAuth");
        // An empty alt_names here would fail to parse and throw. Only the leaves reach this
        // branch.
        AddExtension(x, signer, NID_subject_alt_name, alt_names);
    } else {
        AddExtension(x, signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    // X509_sign returns the signature's length, so 0 means failure. Leaves are signed with the
    // CA's key, and CAs with their own.
    if (X509_sign(x, issuer ? issuer_key : key, EVP_sha256()) == 0) Fail("cannot sign");
    return certificate;
}

void WritePem(const std::string& path, X509* certificate) {
    BIO* file = BIO_new_file(path.c_str(), "wb");
    if (!file || PEM_write_bio_X509(file, certificate) != 1) {
        BIO_free(file);
        Fail("cannot write " + path);
    }
    BIO_free(file);
}

void WritePem(const std::string& path, EVP_PKEY* key) {
    BIO* file = BIO_new_file(path.c_str(), "wb");
    // No cipher is given, so the key is written unencrypted.
    if (!file || PEM_write_bio_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        BIO_free(file);
        Fail("cannot write " + path);
    }
    BIO_free(file);
}

CertificateFiles Files(const std::string& folder, const std::string& stem,
                       const std::string& common_name) {
    // For example, stem "server" gives folder/server.pem and folder/server.key.
    return {folder + "/" + stem + ".pem", folder + "/" + stem + ".key", common_name};
}

}  // namespace

TestCertificates::TestCertificates() {
    char pattern[] = "/tmp/csiu_certificates_XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("test certificates: no temporary folder");
    folder_ = pattern;
    // All paths are filled in before any key is made, so every file's name is known up front.
    ca = Files(folder_, "ca", "csiu test CA");
    other_ca = Files(folder_, "other-ca", "csiu other test CA");
    server = Files(folder_, "server", "csiu test server");
    other_name = Files(folder_, "other-name", "csiu test other name");
    expired = Files(folder_, "expired", "csiu test expired server");

    // Validity starts an hour back, so a checker whose clock runs a little behind still sees the
    // certificates as valid.
    const Validity ten_years{-kHour, 3650 * kDay};
    const Key ca_key = NewKey();
    const Certificate ca_certificate =
        MakeCertificate(ca.common_name, ca_key.get(), nullptr, nullptr, "", ten_years, 1);
    WritePem(ca.certificate, ca_certificate.get());
    WritePem(ca.key, ca_key.get());

    const Key other_ca_key = NewKey();
    const Certificate other_ca_certificate = MakeCertificate(
        other_ca.common_name, other_ca_key.get(), nullptr, nullptr, "", ten_years, 2);
    WritePem(other_ca.certificate, other_ca_certificate.get());
    WritePem(other_ca.key, other_ca_key.get());

    struct Leaf {
        const CertificateFiles& files;
        const char* alt_names;
        Validity validity;
    };
    // Each Leaf refers to one of this object's members, which outlive the loop.
    const Leaf leaves[] = {
        {server, "DNS:localhost,IP:127.0.0.1", ten_years},
        {other_name, "DNS:other.example", ten_years},
        {expired, "DNS:localhost,IP:127.0.0.1", Validity{-30 * kDay, -kDay}},
    };
    // The leaves get serials 10, 11 and 12, distinct from the CAs' serials 1 and 2.
    long serial = 10;
    for (const Leaf& leaf : leaves) {
        const Key key = NewKey();
        const Certificate certificate =
            MakeCertificate(leaf.files.common_name, key.get(), ca_certificate.get(), ca_key.get(),
                            leaf.alt_names, leaf.validity, serial++);
        WritePem(leaf.files.certificate, certificate.get());
        WritePem(leaf.files.key, key.get());
    }
}

TestCertificates::~TestCertificates() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

void TestCertificates::CopyOver(const CertificateFiles& from, const CertificateFiles& to) {
    namespace fs = std::filesystem;
    // Only the contents change. A server configured with to's paths reads from's certificate and
    // key the next time it loads them.
    fs::copy_file(from.certificate, to.certificate, fs::copy_options::overwrite_existing);
    fs::copy_file(from.key, to.key, fs::copy_options::overwrite_existing);
}

}  // namespace testsupport
