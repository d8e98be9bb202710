// SIGHUP's reload of the gateway's HTTPS certificate: new connections get the new one, a file
// that does not load leaves the one in use.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "gateway/http_gateway.h"
#include "support/test_certificates.h"

namespace server {
namespace {

// The common name of the certificate a TLS server on 127.0.0.1:port shows, or why none.
std::string ServedCommonName(int port) {
    // The socket is a blocking loopback TCP socket, and each failure below becomes the text that
    // is returned.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A 10 s receive timeout bounds a handshake the server never answers, so the test fails
    // instead of hanging.
    timeval bound{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return "connect failed";
    }
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    std::string name = "handshake failed";
    // SSL_connect returns 1 only when the handshake completes. Otherwise the name stays "handshake
    // failed".
    if (SSL_connect(ssl) == 1) {
        // SSL_get1_peer_certificate hands back a reference that the caller must free, hence the
        // X509_free below.
        if (X509* certificate = SSL_get1_peer_certificate(ssl)) {
            char text[256] = {};
            // The zeroed buffer and its size keep the name NUL-terminated, cut short at 255 bytes
            // if longer.
            X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, text,
                                      sizeof text);
            name = text;
            X509_free(certificate);
        }
    }
    // SSL_set_fd does not take the descriptor, so the socket is still closed separately after the
    // SSL objects are freed.
    SSL_free(ssl);
    SSL_CTX_free(context);
    ::close(fd);
    return name;
}

TEST(GatewayTlsReloadTest, NewConnectionsGetTheNewCertificateAndABadFileChangesNothing) {
    testsupport::TestCertificates certs;
    const testsupport::CertificateFiles live{certs.Folder() + "/live.pem",
                                             certs.Folder() + "/live-key.pem", ""};
    // The gateway reads its certificate from fixed live paths, and the test swaps what those paths
    // contain.
    testsupport::TestCertificates::CopyOver(certs.server, live);
    GatewayOptions options;
    options.certFile = live.certificate;
    options.keyFile = live.key;
    std::vector<std::string> log;
    HttpGateway gateway(options, [&log](const std::string& line) { log.push_back(line); });
    gateway.Start(0);
    EXPECT_EQ(ServedCommonName(gateway.Port()), certs.server.common_name);

    testsupport::TestCertificates::CopyOver(certs.other_name, live);
    // An empty string means the reload succeeded.
    EXPECT_EQ(gateway.ReloadTls(), "");
    EXPECT_EQ(ServedCommonName(gateway.Port()), certs.other_name.common_name);

    // Only the certificate is overwritten, with text that cannot load as one, while the key file
    // stays the same.
    std::ofstream(live.certificate, std::ios::trunc) << "not a certificate\n";
    const std::string failed = gateway.ReloadTls();
    EXPECT_NE(failed, "");
    // The failed reload leaves the certificate loaded before it in use.
    EXPECT_EQ(ServedCommonName(gateway.Port()), certs.other_name.common_name);
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("TLS certificate not reloaded, the one in use stays"),
              std::string::npos)
        << log.back();
    gateway.Stop();
}

TEST(GatewayTlsReloadTest, WithoutHttpsThereIsNothingToReload) {
    HttpGateway gateway(GatewayOptions{}, [](const std::string&) {});
    gateway.Start(0);
    // With no certificate configured, ReloadTls returns an explanation rather than an empty
    // string.
    EXPECT_NE(gateway.ReloadTls().find("runs without --https-cert"), std::string::npos);
    gateway.Stop();
}

}  // namespace
}  // namespace server
