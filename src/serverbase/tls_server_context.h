#pragma once
// The server's certificate and key (PEM files) as the SSL_CTX new TLS connections are made
// from. Reload builds a whole new context from the files and swaps it in: a connection holds
// the context it started with, so replacing a certificate never disturbs one that runs, and a
// file that does not load leaves the certificate in use as it was.
#include <openssl/types.h>

#include <memory>
#include <mutex>
#include <string>

namespace server {

class TlsServerContext {
  public:
    // Loads both files; throws Exception naming the file and OpenSSL's reason when either does
    // not load or the key does not belong to the certificate.
    TlsServerContext(std::string certificate_file, std::string key_file);

    // Loads the files again into a new context and makes it current. Empty when done, else why
    // not (the current context stays).
    std::string Reload();

    // What a new connection takes; it keeps the context alive as long as it needs it.
    std::shared_ptr<SSL_CTX> Current() const;

    const std::string& CertificateFile() const { return certificate_file_; }

  private:
    std::string certificate_file_;
    std::string key_file_;
    mutable std::mutex mutex_;
    std::shared_ptr<SSL_CTX> current_;
};

// OpenSSL's queued error texts of this thread, "; " between them, and the queue cleared; `none`
// when it is empty.
std::string TakeTlsErrors(const std::string& none = "no reason given");

}  // namespace server
