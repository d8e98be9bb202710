#pragma once
// Certificates for TLS tests, made fresh in a temporary folder (removed with the object): a
// test CA and the server certificates it signs, plus an unrelated CA. EC P-256 keys, PEM files.
// Made with OpenSSL's library, so no openssl program is needed; the test program must link
// OpenSSL (every library from dataclient up does).
//
//   testsupport::TestCertificates certs;
//   options.tls_cert_file = certs.server.certificate;
//   options.tls_key_file = certs.server.key;
//   // a client trusts certs.ca.certificate and checks the name "localhost" or 127.0.0.1
#include <string>

namespace testsupport {

struct CertificateFiles {
    std::string certificate;  // PEM
    std::string key;          // PEM, unencrypted
    std::string common_name;  // the subject's CN, which tells the certificates apart
};

class TestCertificates {
  public:
    // Makes every file; throws std::runtime_error with OpenSSL's reason when it cannot.
    TestCertificates();
    ~TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    const std::string& Folder() const { return folder_; }

    // Copies one pair's files over another's (a server's certificate changed on disk).
    static void CopyOver(const CertificateFiles& from, const CertificateFiles& to);

    CertificateFiles ca;        // self-signed; signs the three below
    CertificateFiles other_ca;  // self-signed, unrelated: a client trusting only it must refuse
    // DNS:localhost and IP:127.0.0.1, valid from an hour ago for ten years.
    CertificateFiles server;
    // DNS:other.example only: right CA, wrong name for a client of 127.0.0.1 or localhost.
    CertificateFiles other_name;
    // DNS:localhost and IP:127.0.0.1, but its validity ended yesterday.
    CertificateFiles expired;

  private:
    std::string folder_;
};

}  // namespace testsupport
