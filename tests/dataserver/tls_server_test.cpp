// TLS on the data server's one port: TLS clients (a plain OpenSSL client that checks the
// certificate as any would) and clear clients side by side, the TLS-only mode, handshakes that
// stall, certificates reloaded under running connections; the first-bytes sniff on its own;
// the options and the program's SIGHUP.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <signal.h>
#include <sys/socket.h>

#include <QFileInfo>
#include <QProcess>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "dataclient/param_list.h"
#include "dataserver/rda_server.h"
#include "protocol_helpers.h"
#include "serverbase/tls_sniff.h"
#include "support/qt_app.h"
#include "support/raw_client.h"
#include "support/server_log_lines.h"
#include "support/test_certificates.h"

namespace server {
namespace {

using namespace std::chrono_literals;
using testing::ClientRead;
using testing::RequestFrame;
using testing::RowsOf;
using testing::SelectFrame;
using Clock = std::chrono::steady_clock;
using Rows = std::vector<std::vector<std::string>>;

// Bound in milliseconds on every wait for the server. Connect also sets it as socket time-outs in
// whole seconds, 5000 / 1000 = 5.
constexpr int kWaitMs = 5000;

using LogLines = testsupport::ServerLogLines;

// A TLS client as any OpenSSL program makes one: it trusts one CA file and checks the server's
// name (an IP address or a host name). Blocking, every wait bounded by socket time-outs.
class TlsClient {
  public:
    TlsClient() = default;
    // The SSL is freed before the context it was made from. Either may still be null when Connect
    // returned early.
    ~TlsClient() {
        if (ssl_) SSL_free(ssl_);
        if (context_) SSL_CTX_free(context_);
    }
    TlsClient(const TlsClient&) = delete;
    TlsClient& operator=(const TlsClient&) = delete;

    // Empty when the handshake succeeded and the certificate checked out, else why not.
    std::string Connect(std::uint16_t port, const std::string& ca_file,
                        const std::string& host = "127.0.0.1") {
        // The time-outs go on the raw socket before the handshake, so a server that never answers
        // makes SSL_connect and SSL_read fail instead of blocking.
        if (!socket_.Connect(port)) return "no connection";
        const timeval bound{kWaitMs / 1000, 0};
        setsockopt(socket_.fd(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        setsockopt(socket_.fd(), SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
        context_ = SSL_CTX_new(TLS_client_method());
        // SSL_VERIFY_PEER with no callback makes SSL_connect itself fail when the chain or the
        // name does not check out.
        SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
        if (SSL_CTX_load_verify_locations(context_, ca_file.c_str(), nullptr) != 1) {
            return "cannot load " + ca_file;
        }
        ssl_ = SSL_new(context_);
        X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
        if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) {
            SSL_set1_host(ssl_, host.c_str());
            SSL_set_tlsext_host_name(ssl_, host.c_str());
        }
        SSL_set_fd(ssl_, socket_.fd());
        // Empties the thread's error queue, so the last error peeked below belongs to this
        // handshake.
        ERR_clear_error();
        if (SSL_connect(ssl_) != 1) {
            // A verify result other than X509_V_OK gives OpenSSL's reason text, such as "hostname
            // mismatch", which the tests search for. Otherwise the reason is the last error's
            // numeric code.
            const long verified = SSL_get_verify_result(ssl_);
            std::string why = verified != X509_V_OK ? X509_verify_cert_error_string(verified)
                                                    : std::string("handshake failed ") +
                                                          std::to_string(ERR_peek_last_error());
            ERR_clear_error();
            return why;
        }
        return {};
    }

    bool Send(const std::string& bytes) {
        // Counts as sent only when SSL_write takes the whole buffer in one call.
        return SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) ==
               static_cast<int>(bytes.size());
    }

    std::optional<std::string> ReceiveFrame() {
        // A frame is a 4-byte little-endian length followed by that many body bytes. A short head,
        // a negative length or a short body gives nullopt.
        const std::string head = ReceiveExactly(4);
        if (head.size() < 4) return std::nullopt;
        const std::int32_t length = rda::GetInt32LE(head.data());
        if (length < 0) return std::nullopt;
        std::string body = ReceiveExactly(static_cast<std::size_t>(length));
        if (body.size() != static_cast<std::size_t>(length)) return std::nullopt;
        return body;
    }

    // The rows of a select's reply, read through TLS.
    Rows Select(const std::string& sql, TRdaTransforms& transforms) {
        // The reply to a select is two frames, definitions and then rows. Both must arrive, but
        // only the rows are decoded; the integer ahead of the rows text is read and dropped.
        if (!Send(SelectFrame(1, sql, transforms))) return {{"send failed"}};
        const auto definitions = ReceiveFrame();
        const auto rows = ReceiveFrame();
        if (!definitions || !rows) return {{"no reply"}};
        TRdaStringLine reply = ClientRead(*rows, transforms);
        reply.ReadInteger();
        return RowsOf(reply.ReadText());
    }

    std::string PeerCommonName() const {
        // The get1 call takes a reference, which X509_free releases. A common name longer than 255
        // bytes is cut to the buffer.
        X509* certificate = SSL_get1_peer_certificate(ssl_);
        if (!certificate) return {};
        char name[256] = {};
        X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, name,
                                  sizeof name);
        X509_free(certificate);
        return name;
    }
    // SSL_get_version gives texts such as "TLSv1.3", matched against the server's log line.
    std::string Protocol() const { return SSL_get_version(ssl_); }

  private:
    // Loops because SSL_read can return fewer bytes than asked. It stops on close, error or
    // time-out and returns what came, so a caller sees a short result.
    std::string ReceiveExactly(std::size_t n) {
        std::string out(n, '\0');
        std::size_t done = 0;
        while (done < n) {
            const int got = SSL_read(ssl_, out.data() + done, static_cast<int>(n - done));
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        out.resize(done);
        return out;
    }

    testsupport::RawClient socket_;
    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
};

// The first flight of a TLS client, as it goes on the wire.
std::string ClientHelloBytes() {
    // Makes the first flight without a network. Memory BIOs take the place of a socket, the
    // handshake writes the ClientHello into out and stops waiting for input, and the bytes are
    // copied out before SSL_free releases the BIOs that SSL_set_bio handed over.
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(context);
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl, in, out);
    SSL_set_connect_state(ssl);
    SSL_do_handshake(ssl);  // stops for the server's answer
    char* data = nullptr;
    const long size = BIO_get_mem_data(out, &data);
    std::string hello(data, static_cast<std::size_t>(size));
    SSL_free(ssl);
    SSL_CTX_free(context);
    return hello;
}

// Decodes a reply that must be a server exception and returns its Error parameter.
std::string ServerExceptionText(const std::string& body, TRdaTransforms& transforms) {
    TRdaStringLine reply = ClientRead(body, transforms);
    EXPECT_EQ(reply.Token(), rda::token::kServerException);
    return TRdaParamList::CreateFromString(reply.ReadText()).ParamByName("Error").AsString();
}

class TlsServerTest : public ::testing::Test {
  protected:
    // The server's certificate and key are copied to files in the test's own folder, so the reload
    // tests can overwrite them without spoiling the shared test certificates. The client
    // transforms use etRdaEncrypt even inside TLS.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        options_.database_path = testing::MakeTestDatabase(dir_);
        // The server's own pair of files, which the reload tests replace.
        live_ = {dir_.filePath("live.pem").toStdString(), dir_.filePath("live.key").toStdString(),
                 ""};
        testsupport::TestCertificates::CopyOver(certs_.server, live_);
        options_.tls_cert_file = live_.certificate;
        options_.tls_key_file = live_.key;
        transforms_.SetEncryption(etRdaEncrypt);
    }
    // Runs after every test, also one an ASSERT ended early, so no server outlives its test.
    void TearDown() override { server_.Stop(); }

    QTemporaryDir dir_;
    testsupport::TestCertificates certs_;
    testsupport::CertificateFiles live_;
    LogLines log_;
    // Declared after log_, which is built first and so exists when the server takes its log.
    RdaServer server_{log_.Log()};
    ServerOptions options_;
    TRdaTransforms transforms_;
};

TEST_F(TlsServerTest, ATlsClientLogsInAndSelectsThroughTls) {
    // Port 0 lets the server take a free port, read back with Port().
    server_.Start(0, options_);
    TlsClient client;
    ASSERT_EQ(client.Connect(server_.Port(), certs_.ca.certificate), "");
    EXPECT_EQ(client.PeerCommonName(), certs_.server.common_name);

    // The version parameter is "6.251", a 02 separator, then an empty parameter list's text. The
    // login request goes as token 17, and the accepted reply echoes 17 followed by integer 1.
    const std::string version = std::string("6.251\x02") + TRdaParamList().SaveToString(false);
    ASSERT_TRUE(client.Send(
        RequestFrame(17, 0, {1, "QORVA", "GATEPASS", "VynTolmInstall", version}, transforms_)));
    const auto login = client.ReceiveFrame();
    ASSERT_TRUE(login.has_value());
    TRdaStringLine accepted = ClientRead(*login, transforms_);
    EXPECT_EQ(accepted.Token(), 17);
    EXPECT_EQ(accepted.ReadInteger(), 1);

    EXPECT_EQ(client.Select("SELECT VersionNumber FROM SYMASTER", transforms_), (Rows{{"6.251"}}));
    // The server logs each TLS connection's protocol, which must be the one this client
    // negotiated.
    EXPECT_TRUE(log_.Contains("connection 1: TLS " + client.Protocol() + " ("));
}

TEST_F(TlsServerTest, ClientsThatDoNotTrustTheCertificateFailTheHandshake) {
    server_.Start(0, options_);
    struct Case {
        const char* name;
        std::string ca;
        std::string host;
        const char* why;
    };
    // Each case breaks one check: a CA the client does not trust, or a name the certificate does
    // not carry. The why texts are OpenSSL's verify reasons.
    const std::vector<Case> cases = {
        {"another CA", certs_.other_ca.certificate, "127.0.0.1", "unable to get local issuer"},
        {"another name", certs_.ca.certificate, "other.example", "hostname mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TlsClient client;
        EXPECT_NE(client.Connect(server_.Port(), c.ca, c.host).find(c.why), std::string::npos);
    }
    // The server's side of the failed handshakes must show in its log as well.
    EXPECT_TRUE(log_.WaitFor("closed after an error: TLS handshake failed: ",
                             std::chrono::milliseconds(kWaitMs)))
        << log_.All();
}

// The sniff must leave every form of clear first frame to the clear protocol.
struct ClearCase {
    const char* name;
    TRdaEncryption encryption;
    bool zlib;
};

// Built on TlsServerTest so certificate and key stay configured: clear clients are checked against
// a server that also takes TLS.
class TlsServerClearTest : public TlsServerTest, public ::testing::WithParamInterface<ClearCase> {};

TEST_P(TlsServerClearTest, AClearClientIsServedAsBefore) {
    const ClearCase& c = GetParam();
    // Server options and client transforms must match: the same DES key on both sides, and zlib on
    // the client when the server has it on.
    options_.encryption = c.encryption;
    options_.zlib = c.zlib;
    TRdaTransforms client_transforms;
    if (c.encryption == etDESEncrypt) {
        options_.des_key = "k3y!";
        client_transforms.SetEncryptKeyIn("k3y!");
    }
    client_transforms.SetEncryption(c.encryption);
    if (c.zlib) client_transforms.SetCompression(acRdaZLib);
    server_.Start(0, options_);

    testsupport::RawClient client;
    ASSERT_TRUE(client.Connect(server_.Port()));
    client.Send(SelectFrame(1, "SELECT ID, NAME FROM ITEMS WHERE ID = 25", client_transforms));
    const auto definitions = client.ReceiveFrame(kWaitMs);
    const auto rows = client.ReceiveFrame(kWaitMs);
    ASSERT_TRUE(definitions && rows);
    TRdaStringLine reply = ClientRead(*rows, client_transforms);
    // Token 5 marks the rows reply, as in the other clear-protocol checks.
    EXPECT_EQ(reply.Token(), 5);
    reply.ReadInteger();
    EXPECT_EQ(RowsOf(reply.ReadText()), (Rows{{"25", "N25"}}));
    // No ": TLS " line shows that the sniff left the frame to the clear protocol and no handshake
    // was tried.
    EXPECT_FALSE(log_.Contains(": TLS "));
}

// The lambda names each instance after its case, for example
// Forms/TlsServerClearTest.AClearClientIsServedAsBefore/Des.
INSTANTIATE_TEST_SUITE_P(Forms, TlsServerClearTest,
                         ::testing::Values(ClearCase{"Cipher", etRdaEncrypt, false},
                                           ClearCase{"Plain", etNoEncryption, false},
                                           ClearCase{"PlainZlib", etNoEncryption, true},
                                           ClearCase{"Des", etDESEncrypt, false}),
                         [](const ::testing::TestParamInfo<ClearCase>& case_info) {
                             return std::string(case_info.param.name);
                         });

TEST_F(TlsServerTest, AClearClientOfATlsOnlyServerIsToldWhyAndClosed) {
    // With tls_required, a clear first frame is answered with a server exception, and then the
    // connection is closed.
    options_.tls_required = true;
    server_.Start(0, options_);
    testsupport::RawClient clear;
    ASSERT_TRUE(clear.Connect(server_.Port()));
    clear.Send(SelectFrame(1, "SELECT VersionNumber FROM SYMASTER", transforms_));
    const auto refusal = clear.ReceiveFrame(kWaitMs);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_NE(ServerExceptionText(*refusal, transforms_).find("accepts only TLS connections"),
              std::string::npos);
    // The refusal must be followed by the server closing, not by it waiting for more.
    EXPECT_TRUE(clear.WaitForClose(kWaitMs));
    EXPECT_TRUE(log_.WaitFor("connection 1 closed: refused: a client in the clear",
                             std::chrono::milliseconds(kWaitMs)));

    // TLS clients are served all the same.
    TlsClient tls;
    ASSERT_EQ(tls.Connect(server_.Port(), certs_.ca.certificate), "");
    EXPECT_EQ(tls.Select("SELECT VersionNumber FROM SYMASTER", transforms_), (Rows{{"6.251"}}));
}

TEST_F(TlsServerTest, AHandshakeThatStallsIsClosedWithinTheFirstMessageTime) {
    // 400 ms is short enough that every case closes well inside kWaitMs. Cases of 3 and 5 bytes
    // are below what the sniff needs, so they end in the first-message wait; longer ones reach the
    // handshake, which ends in the same time.
    options_.first_message_timeout = 400ms;
    server_.Start(0, options_);
    const std::string hello = ClientHelloBytes();
    // The hello must be longer than the sniff needs, or the partial cases would not differ from
    // the whole one.
    ASSERT_GT(hello.size(), kTlsSniffBytes);
    struct Case {
        const char* name;
        std::string sent;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"a record header's first bytes", hello.substr(0, 3), "no request within 400 ms"},
        {"a record header", hello.substr(0, 5), "no request within 400 ms"},
        {"part of a ClientHello", hello.substr(0, 40), "TLS handshake failed: the handshake did"},
        {"a whole ClientHello, then nothing", hello, "TLS handshake failed: the handshake did"},
    };
    // The server numbers connections from 1, one per case here, so id names the connection each
    // log line must mention.
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        testsupport::RawClient client;
        ASSERT_TRUE(client.Connect(server_.Port()));
        const auto started = Clock::now();
        ASSERT_TRUE(client.Send(c.sent));
        EXPECT_TRUE(client.WaitForClose(kWaitMs));
        const auto took = Clock::now() - started;
        // At least 300 ms, which leaves timer slack below the 400 ms limit, and far less than the
        // 5 s bound, so a close that waits only for the client fails.
        EXPECT_GE(took, 300ms);
        EXPECT_LT(took, 3s);
        EXPECT_TRUE(log_.WaitFor("connection " + std::to_string(id) + " closed",
                                 std::chrono::milliseconds(kWaitMs)))
            << log_.All();
        // The close may be logged in either wording, depending on whether the server counts it as
        // an error.
        EXPECT_TRUE(log_.Contains("connection " + std::to_string(id) + " closed: " + c.logged) ||
                    log_.Contains("connection " + std::to_string(id) +
                                  " closed after an error: " + c.logged))
            << log_.All();
    }
    // The close is logged just before the connection's thread lets go of it.
    const auto until = Clock::now() + 2s;
    // Polls for up to 2 s, since the count drops only after the closing log line.
    while (server_.ActiveConnections() > 0 && Clock::now() < until)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(server_.ActiveConnections(), 0);
}

TEST_F(TlsServerTest, AReloadServesNewConnectionsTheNewCertificateAndKeepsRunningOnes) {
    server_.Start(0, options_);
    TlsClient before;
    ASSERT_EQ(before.Connect(server_.Port(), certs_.ca.certificate), "");

    // The live files now hold the other_name certificate and key. ReloadTls returns an empty text
    // on success.
    testsupport::TestCertificates::CopyOver(certs_.other_name, live_);
    EXPECT_EQ(server_.ReloadTls(), "");
    EXPECT_TRUE(log_.Contains("TLS certificate reloaded"));

    // The connection made before the reload keeps working and keeps the certificate it handshook
    // with.
    EXPECT_EQ(before.Select("SELECT VersionNumber FROM SYMASTER", transforms_), (Rows{{"6.251"}}));
    EXPECT_EQ(before.PeerCommonName(), certs_.server.common_name);
    TlsClient after;
    // The new certificate names "other.example", so the new client must check that name to
    // succeed.
    ASSERT_EQ(after.Connect(server_.Port(), certs_.ca.certificate, "other.example"), "");
    EXPECT_EQ(after.PeerCommonName(), certs_.other_name.common_name);
}

TEST_F(TlsServerTest, AReloadThatFailsKeepsTheCertificateInUse) {
    server_.Start(0, options_);
    struct Case {
        const char* name;
        std::function<void()> spoil;
        const char* why;
    };
    // The cases run in order on the same live files. The second restores the good certificate
    // first, since the first left text that is no PEM, then puts in a key of another certificate.
    const std::vector<Case> cases = {
        {"not a certificate",
         [&] { std::ofstream(live_.certificate, std::ios::trunc) << "not PEM\n"; },
         "Cannot load the TLS certificate"},
        {"a key of another certificate",
         [&] {
             testsupport::TestCertificates::CopyOver(certs_.server, live_);
             std::filesystem::copy_file(certs_.other_name.key, live_.key,
                                        std::filesystem::copy_options::overwrite_existing);
         },
         "key values mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil();
        // ReloadTls returns the reason, and the same text must appear in the log line.
        const std::string failed = server_.ReloadTls();
        EXPECT_NE(failed.find(c.why), std::string::npos) << failed;
        EXPECT_TRUE(log_.Contains("TLS certificate not reloaded, the one in use stays: " + failed));
        TlsClient client;
        // After each failed reload, new clients still receive the original server certificate.
        ASSERT_EQ(client.Connect(server_.Port(), certs_.ca.certificate), "");
        EXPECT_EQ(client.PeerCommonName(), certs_.server.common_name);
    }
}

TEST_F(TlsServerTest, FilesThatDoNotLoadStopTheStartWithTheReason) {
    struct Case {
        const char* name;
        std::string certificate;
        std::string key;
        const char* why;
    };
    // A missing certificate file, a key path that holds a certificate, and a valid key that
    // belongs to another certificate.
    const std::vector<Case> cases = {
        {"no such certificate", dir_.filePath("missing.pem").toStdString(), certs_.server.key,
         "Cannot load the TLS certificate "},
        {"a key that is no key", certs_.server.certificate, certs_.server.certificate,
         "Cannot load the TLS key "},
        {"the wrong key", certs_.server.certificate, certs_.expired.key, "key values mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        options_.tls_cert_file = c.certificate;
        options_.tls_key_file = c.key;
        // Start must throw. If it starts, the failure is recorded and the server stopped, so the
        // next case can start again.
        try {
            server_.Start(0, options_);
            ADD_FAILURE() << "started";
            server_.Stop();
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find(c.why), std::string::npos) << e.Message();
            // OpenSSL's own reason follows.
            EXPECT_NE(e.Message().find("error:"), std::string::npos) << e.Message();
        }
        // A start that threw must leave the server not running.
        EXPECT_FALSE(server_.Running());
    }
}

// ---- the first bytes alone -------------------------------------------------------------------

TEST(TlsSniffTest, AClientHelloIsTlsAndClearFramesThatStartLikeOneAreNot) {
    const std::string hello = ClientHelloBytes();
    TRdaTransforms plain;
    // A frame of 790 bytes (length 16 03 00 00) whose object id's low byte is 1 passes the
    // record header and the handshake type; its first field's start (1) gives it away.
    TRdaStringLine object_field;
    object_field.SetToken(3);
    object_field.SetObjectId(1);
    // The field is sized so the frame's length field comes out as 790, 0x316, which in
    // little-endian is 16 03 00 00; the assert below checks this. Read as TLS, that is a handshake
    // record of major version 3.
    object_field.AddField(fkObject, std::string(790 - TRdaStringLine::kHeaderSize, 'x'));
    const std::string object_frame = rda::EncodeMessage(object_field, plain);
    // Uncompressed: every zlib frame starts 78 01 (level 1). A 790-byte one (found by size)
    // passes the record header and the handshake type; its deflate block gives it away.
    TRdaTransforms zlib;
    zlib.SetCompression(acRdaZLib);
    std::string zlib_frame;
    // Fixed-seed arithmetic gives the same printable text on every run, characters from space to
    // space + 89. Sizes from 600 up are tried until the frame is 794 bytes, 4 length bytes plus a
    // 790-byte body. If none is found the loop ends at 1400 and the assert below fails.
    std::uint32_t noise = 12345;
    for (std::size_t size = 600; size < 1400 && zlib_frame.size() != 794; ++size) {
        std::string text;
        for (std::size_t i = 0; i < size; ++i) {
            noise = noise * 1103515245u + 12345u;
            text += static_cast<char>(' ' + (noise >> 16) % 90);
        }
        zlib_frame = RequestFrame(3, 1, {text}, zlib);
    }
    // Both frames start like a TLS handshake record, so only the bytes from the fifth on can tell
    // them apart from a ClientHello.
    ASSERT_EQ(object_frame.substr(0, 6), std::string("\x16\x03\x00\x00\x03\x01", 6));
    ASSERT_EQ(zlib_frame.substr(0, 6), std::string("\x16\x03\x00\x00\x78\x01", 6));

    struct Case {
        const char* name;
        std::string bytes;
        FirstBytes expected;
    };
    // The altered cases each change one byte of a real hello: byte 0, the record type, to 17; byte
    // 2, the record's minor version, to 5; bytes 3 and 4, the record length, to 0x4801 = 18433;
    // byte 5, the handshake type, to 2; and byte 10, the ClientHello's minor version, to 0.
    const std::vector<Case> cases = {
        {"a ClientHello", hello, FirstBytes::kTls},
        {"its first byte", hello.substr(0, 1), FirstBytes::kNeedMore},
        {"its record header", hello.substr(0, 5), FirstBytes::kNeedMore},
        {"one byte short of deciding", hello.substr(0, kTlsSniffBytes - 1), FirstBytes::kNeedMore},
        {"a select frame", SelectFrame(1, "SELECT 1", plain), FirstBytes::kClear},
        {"790 bytes, object id 1", object_frame, FirstBytes::kClear},
        {"790 compressed bytes", zlib_frame, FirstBytes::kClear},
        {"an empty frame", std::string(4, '\0'), FirstBytes::kClear},
        {"another record type", "\x17" + hello.substr(1), FirstBytes::kClear},
        {"record version 3.5", hello.substr(0, 2) + "\x05" + hello.substr(3), FirstBytes::kClear},
        {"a record over the limit", hello.substr(0, 3) + "\x48\x01" + hello.substr(5),
         FirstBytes::kClear},
        {"a ServerHello", hello.substr(0, 5) + "\x02" + hello.substr(6), FirstBytes::kClear},
        {"an SSL 3.0 hello", hello.substr(0, 10) + "\x00" + hello.substr(11), FirstBytes::kClear},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClassifyFirstBytes(c.bytes), c.expected) << c.name;
    }
}

// ---- options and the program -------------------------------------------------------------------

TEST(TlsCommandLineTest, OptionsAndRefusals) {
    // With no options, TLS is off and not required.
    const CommandLine none = ParseCommandLine({});
    EXPECT_FALSE(none.options.Tls());
    EXPECT_FALSE(none.options.tls_required);

    const CommandLine full =
        ParseCommandLine({"--tls-cert", "c.pem", "--tls-key", "k.pem", "--tls-required"});
    EXPECT_EQ(full.error, "");
    EXPECT_EQ(full.options.tls_cert_file, "c.pem");
    EXPECT_EQ(full.options.tls_key_file, "k.pem");
    EXPECT_TRUE(full.options.tls_required);

    // Each incomplete TLS setting is refused with the text the program prints, rather than parsed
    // into options.
    const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
        {{"--tls-cert", "c.pem"}, "--tls-cert: needs --tls-key as well"},
        {{"--tls-key", "k.pem"}, "--tls-key: needs --tls-cert as well"},
        {{"--tls-required"}, "--tls-required: needs --tls-cert and --tls-key"},
        {{"--tls-cert"}, "--tls-cert: needs a value"},
    };
    for (const auto& [args, error] : refused) EXPECT_EQ(ParseCommandLine(args).error, error);

    // The help text must mention each TLS option and the SIGHUP reload.
    for (const char* option : {"--tls-cert FILE", "--tls-key FILE", "--tls-required", "SIGHUP"}) {
        EXPECT_NE(HelpText().find(option), std::string::npos) << option;
    }
}

// The program is found next to the test binary's folder, at ../src/rda-server. A core application
// must exist for applicationDirPath.
QString ProgramPath() {
    testsupport::EnsureCoreApplication();
    return QFileInfo(QCoreApplication::applicationDirPath() + "/../src/rda-server")
        .absoluteFilePath();
}

// Reads the program's standard error until `part` appears (bounded).
bool WaitForOutput(QProcess& program, std::string& err, const std::string& part) {
    // All output read so far stays in err, so later searches also see earlier lines. Each wait is
    // bounded at 10 s.
    const auto until = Clock::now() + 10s;
    while (err.find(part) == std::string::npos) {
        if (Clock::now() > until) return false;
        program.waitForReadyRead(100);
        err += program.readAllStandardError().toStdString();
    }
    return true;
}

TEST(TlsProgramTest, SighupReloadsTheCertificateAndTheServerServesOn) {
    ASSERT_TRUE(QFileInfo::exists(ProgramPath()))
        << ProgramPath().toStdString() << " missing: build the rda-server target";
    testsupport::TestCertificates certs;
    QTemporaryDir dir;
    QProcess program;
    program.setWorkingDirectory(dir.path());
    // Port 0 lets the program pick a port, which is parsed from its "listening on" line. TLS is
    // required, so the later select can only succeed through TLS.
    program.start(ProgramPath(), {"--port", "0", "--no-echo", "--tls-cert",
                                  QString::fromStdString(certs.server.certificate), "--tls-key",
                                  QString::fromStdString(certs.server.key), "--tls-required"});
    ASSERT_TRUE(program.waitForStarted(kWaitMs));
    std::string err;
    ASSERT_TRUE(WaitForOutput(program, err, "listening on 127.0.0.1:")) << err;
    const auto at = err.find("listening on 127.0.0.1:");
    const auto until = Clock::now() + 10s;
    // Reads on until that line ends, so the port's digits are complete before stoi.
    while (err.find('\n', at) == std::string::npos && Clock::now() < until) {
        program.waitForReadyRead(100);
        err += program.readAllStandardError().toStdString();
    }
    // stoi reads the digits and stops at the line end after them.
    const int port = std::stoi(err.substr(at + std::strlen("listening on 127.0.0.1:")));

    ::kill(static_cast<pid_t>(program.processId()), SIGHUP);
    // After SIGHUP the reload must be logged and the server must still serve a TLS select.
    EXPECT_TRUE(WaitForOutput(program, err, "TLS certificate reloaded")) << err;
    TlsClient client;
    ASSERT_EQ(client.Connect(static_cast<std::uint16_t>(port), certs.ca.certificate), "");
    TRdaTransforms transforms;
    transforms.SetEncryption(etRdaEncrypt);
    EXPECT_EQ(client.Select("SELECT VersionNumber FROM SYMASTER", transforms), (Rows{{"6.251"}}));

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    // SIGTERM must end the program within the bound and with exit code 0.
    ASSERT_TRUE(program.waitForFinished(kWaitMs));
    EXPECT_EQ(program.exitCode(), 0);
}

TEST(TlsProgramTest, HalfATlsSettingIsRefusedWithExitCode2) {
    ASSERT_TRUE(QFileInfo::exists(ProgramPath()))
        << ProgramPath().toStdString() << " missing: build the rda-server target";
    QProcess program;
    program.start(ProgramPath(), {"--tls-cert", "c.pem"});
    ASSERT_TRUE(program.waitForFinished(kWaitMs));
    // A half TLS setting ends the program with exit code 2, the reason on standard error.
    EXPECT_EQ(program.exitCode(), 2);
    EXPECT_TRUE(program.readAllStandardError().contains("--tls-cert: needs --tls-key as well"));
}

}  // namespace
}  // namespace server
