#include "serverbase/tls_server_context.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "platform/exception.h"

namespace server {
namespace {

std::shared_ptr<SSL_CTX> BuildContext(const std::string& certificate_file,
                                      const std::string& key_file) {
    ERR_clear_error();
    std::shared_ptr<SSL_CTX> context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
    if (!context) throw Exception("Cannot make a TLS context: " + TakeTlsErrors());
    SSL_CTX* ctx = context.get();
    // Older versions have known weaknesses; every client of ours speaks 1.2 or 1.3.
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // Renegotiation is a way for a client to make the server work hard mid-connection, and no
    // client of ours needs it. A peer that closes without close_notify is taken as a close: the
    // frames carry their own lengths, so a cut reply is seen without TLS telling.
    SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_IGNORE_UNEXPECTED_EOF);
    // Partial writes let the write time-out count from the last byte the client took, as on a
    // clear connection.
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (SSL_CTX_use_certificate_chain_file(ctx, certificate_file.c_str()) != 1) {
        throw Exception("Cannot load the TLS certificate " + certificate_file + ": " +
                        TakeTlsErrors());
    }
    if (SSL_CTX_use_PrivateKey_file(ctx, key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
        throw Exception("Cannot load the TLS key " + key_file + ": " + TakeTlsErrors());
    }
    if (SSL_CTX_check_private_key(ctx) != 1) {
        throw Exception("The TLS key " + key_file + " does not belong to the certificate " +
                        certificate_file + ": " + TakeTlsErrors());
    }
    return context;
}

}  // namespace

std::string TakeTlsErrors(const std::string& none) {
    std::string text;
    while (const unsigned long code = ERR_get_error()) {
        char line[256];
        ERR_error_string_n(code, line, sizeof line);
        if (!text.empty()) text += "; ";
        text += line;
    }
    return text.empty() ? none : text;
}

TlsServerContext::TlsServerContext(std::string certificate_file, std::string key_file)
    : certificate_file_(std::move(certificate_file)),
      key_file_(std::move(key_file)),
      current_(BuildContext(certificate_file_, key_file_)) {}

std::string TlsServerContext::Reload() {
    std::shared_ptr<SSL_CTX> fresh;
    try {
        fresh = BuildContext(certificate_file_, key_file_);
    } catch (const Exception& e) {
        return e.Message();
    }
    std::lock_guard lock(mutex_);
    current_.swap(fresh);
    // The old context goes when the last connection that holds it ends (here, when none does).
    return {};
}

std::shared_ptr<SSL_CTX> TlsServerContext::Current() const {
    std::lock_guard lock(mutex_);
    return current_;
}

}  // namespace server
