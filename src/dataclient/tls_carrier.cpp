/*
 * Runs the direct carrier's frames through an OpenSSL session that works on two memory BIOs.
 * PullRecords feeds bytes received on the socket's non-blocking connection into the session, and
 * PushRecords writes whatever the session produces through the host. Opened builds or reuses the
 * context, creates the session, sets up the name checks and the handshake timer, then starts the
 * handshake. Readable drives the handshake until it is established and then defers to the base
 * class, which reads decrypted bytes through the overridden Receive. Frames sent early wait in
 * held_. Fail sets failed_, drops the session and reports to the host.
 */
#include "dataclient/tls_carrier.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <climits>

#include "dataclient/tls_settings.h"
#include "platform/async_socket.h"
#include "platform/exception.h"
#include "platform/timer.h"

namespace {

// The most one read of the connection moves into the session: the session's own buffer stays
// bounded however much the server has sent.
constexpr std::size_t kRecordPull = 64 * 1024;
// Frames are encrypted in pieces of this size, so a large frame never sits in the session's
// buffer twice over.
constexpr std::size_t kWritePiece = 64 * 1024;
// A handshake bound when the socket has none: a handshake is a few round trips.
constexpr int kDefaultHandshakeMs = 30000;

std::string OpenSslErrorText() {
    // Only the last queued error is peeked, without removing it; an empty queue gives a fixed
    // text.
    const unsigned long code = ERR_peek_last_error();
    if (code == 0) return "no reason given";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

bool IsIpAddress(const std::string& name) {
    // a2i_IPADDRESS parses IPv4 or IPv6 text; a non-null result means the name is a literal
    // address.
    ASN1_OCTET_STRING* address = a2i_IPADDRESS(name.c_str());
    if (!address) return false;
    ASN1_OCTET_STRING_free(address);
    return true;
}

}  // namespace

void TRdaTlsCarrier::SslFree::operator()(ssl_st* ssl) const {
    SSL_free(ssl);
}

void TRdaTlsCarrier::SslFree::operator()(ssl_ctx_st* context) const {
    SSL_CTX_free(context);
}

TRdaTlsCarrier::TRdaTlsCarrier(TRdaCarrierHost& host) : TRdaDirectCarrier(host) {}

TRdaTlsCarrier::~TRdaTlsCarrier() = default;

std::unique_ptr<ssl_ctx_st, TRdaTlsCarrier::SslFree> TRdaTlsCarrier::NewContext() const {
    std::unique_ptr<ssl_ctx_st, SslFree> context(SSL_CTX_new(TLS_client_method()));
    if (!context) throw Exception("TLS is not available: " + OpenSslErrorText());
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    // The settings are held in a local, so the reference to their tls part stays valid for the
    // rest of the call.
    const TRdaCarrierSettings all = host_.Settings();
    const TRdaTlsSettings& settings = all.tls;
    // In every mode other than verify-full, the session is encrypted but the server's certificate
    // is not checked.
    if (settings.Mode != TRdaTlsMode::kVerifyFull) {
        SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
        return context;
    }
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    // Clearing the error queue first makes a load failure report its own reason rather than a
    // leftover error.
    ERR_clear_error();
    if (!settings.CaFile.empty()) {
        if (SSL_CTX_load_verify_locations(context.get(), settings.CaFile.c_str(), nullptr) != 1) {
            throw Exception("the certificate authority file " + settings.CaFile +
                            " could not be loaded: " + OpenSslErrorText());
        }
    } else if (SSL_CTX_set_default_verify_paths(context.get()) != 1) {
        throw Exception("the system's certificate authorities could not be loaded: " +
                        OpenSslErrorText());
    }
    return context;
}

void TRdaTlsCarrier::Reset() {
    // Freeing the session also frees the two BIOs that SSL_set_bio handed to it. The timer is only
    // disabled and is kept for the next connection.
    ssl_.reset();
    established_ = false;
    held_.clear();
    if (handshakeTimer_) handshakeTimer_->SetEnabled(false);
}

void TRdaTlsCarrier::Opened() {
    Reset();
    failed_ = false;
    // The context (and the authorities it loaded) serves every connection while the settings
    // stay as they were.
    const TRdaCarrierSettings settings = host_.Settings();
    // The context is rebuilt only when its tls settings differ from those it was made from. If
    // NewContext throws, context_ stays null, so the next Opened tries again.
    if (!context_ || contextSettings_ != settings.tls) {
        context_.reset();
        try {
            context_ = NewContext();
        } catch (const Exception& e) {
            Fail(e.Message());
            return;
        }
        contextSettings_ = settings.tls;
    }
    ssl_.reset(SSL_new(context_.get()));
    BIO* incoming = BIO_new(BIO_s_mem());
    BIO* outgoing = BIO_new(BIO_s_mem());
    // The BIOs are freed one by one here because no session owns them yet.
    if (!ssl_ || !incoming || !outgoing) {
        BIO_free(incoming);
        BIO_free(outgoing);
        Fail("TLS is not available: " + OpenSslErrorText());
        return;
    }
    SSL_set_bio(ssl_.get(), incoming, outgoing);
    // Client role, so the first handshake step sends the client hello.
    SSL_set_connect_state(ssl_.get());
    const std::string& name = settings.serverName;
    const bool address = IsIpAddress(name);
    // The name is sent for a server that keeps certificates for several; an address never is.
    if (!address) SSL_set_tlsext_host_name(ssl_.get(), name.c_str());
    if (settings.tls.Mode == TRdaTlsMode::kVerifyFull) {
        // A literal address is checked against the certificate's IP entries, and a host name is
        // checked with SSL_set1_host.
        const int named =
            address ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_.get()), name.c_str())
                    : SSL_set1_host(ssl_.get(), name.c_str());
        if (named != 1) {
            Fail("the server's name " + name + " cannot be checked against a certificate");
            return;
        }
    }
    if (!handshakeTimer_) handshakeTimer_ = std::make_unique<platform::Timer>();
    // For example, a silence bound of 0 gives a 30000 ms handshake limit.
    const int bound =
        settings.silenceTimeoutMs > 0 ? settings.silenceTimeoutMs : kDefaultHandshakeMs;
    handshakeTimer_->SetEnabled(false);
    handshakeTimer_->SetInterval(bound);
    // The timer fails the connection only while a session exists and its handshake is unfinished.
    // After a failure, Reset has already nulled ssl_.
    handshakeTimer_->SetOnTimer([this, bound] {
        handshakeTimer_->SetEnabled(false);
        if (ssl_ && !established_) {
            Fail("no TLS handshake reply came within " + std::to_string(bound) +
                 " ms; the server may not accept TLS connections");
        }
    });
    handshakeTimer_->SetEnabled(true);
    ContinueHandshake();
}

std::string TRdaTlsCarrier::ConnectionLost() {
    std::string why;
    // Only a handshake that was still running, with no failure already reported by Fail, gets a
    // reason. An established session or an already failed one returns an empty string.
    if (ssl_ && !established_ && !failed_) {
        why =
            "The server closed the connection during the TLS handshake; it may not accept TLS "
            "connections";
    }
    Reset();
    return why;
}

void TRdaTlsCarrier::ContinueHandshake() {
    ERR_clear_error();
    const int result = SSL_do_handshake(ssl_.get());
    // Pushing before the result is checked writes every record this step produced, including any
    // alert sent on failure.
    PushRecords();
    if (result != 1) {
        const int error = SSL_get_error(ssl_.get(), result);
        // The handshake needs more records; the next Readable continues it.
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return;
        Fail(HandshakeFailure(error));
        return;
    }
    established_ = true;
    handshakeTimer_->SetEnabled(false);
    // The session's own requests first (the login above all), then what was sent meanwhile.
    host_.StartSession();
    // The held frames are moved out before sending. A Send that fails calls Reset, which clears
    // held_, and after that each remaining Send returns at once because ssl_ is null.
    std::vector<std::string> held = std::move(held_);
    held_.clear();
    for (std::string& frame : held) Send(std::move(frame), false);
}

std::string TRdaTlsCarrier::HandshakeFailure(int sslError) const {
    // A certificate refusal is checked first and takes precedence over the library's error codes.
    // X509_V_OK moves on to those codes.
    const long verify = SSL_get_verify_result(ssl_.get());
    switch (verify) {
        case X509_V_OK:
            break;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return "the server's certificate is not for " + host_.Settings().serverName +
                   " (name mismatch)";
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return "the server's certificate has expired";
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return "the server's certificate is not valid yet";
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
            return "the server's certificate is signed by an unknown certificate authority";
        default:
            return std::string("the server's certificate was refused: ") +
                   X509_verify_cert_error_string(verify);
    }
    const unsigned long code = ERR_peek_last_error();
    const int reason = ERR_GET_REASON(code);
    // Record-layer errors like these mean the reply bytes did not form TLS records.
    if (ERR_GET_LIB(code) == ERR_LIB_SSL &&
        (reason == SSL_R_WRONG_VERSION_NUMBER || reason == SSL_R_PACKET_LENGTH_TOO_LONG ||
         reason == SSL_R_UNEXPECTED_RECORD)) {
        return "the server does not speak TLS";
    }
    // A syscall-class error with nothing on the error queue is reported as the connection closing.
    if (sslError == SSL_ERROR_SYSCALL && code == 0) {
        return "the server closed the connection during the TLS handshake";
    }
    return "the TLS handshake failed: " + OpenSslErrorText();
}

void TRdaTlsCarrier::Fail(const std::string& why) {
    // failed_ is set before the host hears of the failure, so the ConnectionLost that follows
    // returns an empty reason.
    failed_ = true;
    Reset();
    host_.TransportFailed(why);
}

bool TRdaTlsCarrier::PullRecords() {
    char piece[16 * 1024];
    std::size_t moved = 0;
    platform::AsyncSocket& connection = host_.Connection();
    BIO* incoming = SSL_get_rbio(ssl_.get());
    // Reads go in 16 KiB pieces, up to kRecordPull per call. A receive of zero or less ends the
    // loop.
    while (moved < kRecordPull) {
        const long n = connection.Receive(piece, sizeof piece);
        if (n <= 0) break;
        BIO_write(incoming, piece, static_cast<int>(n));
        moved += static_cast<std::size_t>(n);
    }
    return moved > 0;
}

void TRdaTlsCarrier::PushRecords() {
    BIO* outgoing = SSL_get_wbio(ssl_.get());
    // Pending is read again after each write, so records produced while writing are sent as well.
    for (std::size_t pending = BIO_ctrl_pending(outgoing); pending > 0;
         pending = BIO_ctrl_pending(outgoing)) {
        std::string records(pending, '\0');
        const int n = BIO_read(outgoing, records.data(), static_cast<int>(pending));
        if (n <= 0) break;
        records.resize(static_cast<std::size_t>(n));
        host_.Write(records);
        // A write that failed dropped the connection and the session with it.
        if (!ssl_) return;
    }
}

// The reply flag is not used here: held frames and encrypted pieces go out the same way.
void TRdaTlsCarrier::Send(std::string frame, bool) {
    if (!ssl_) return;
    if (!established_) {
        held_.push_back(std::move(frame));
        return;
    }
    // For example, a 150 KiB frame goes out as 64, 64 and 22 KiB pieces, each pushed before the
    // next is encrypted. The loop stops early if a write dropped the session.
    for (std::size_t position = 0; position < frame.size() && ssl_;) {
        const std::size_t piece = std::min(kWritePiece, frame.size() - position);
        ERR_clear_error();
        const int n = SSL_write(ssl_.get(), frame.data() + position, static_cast<int>(piece));
        if (n <= 0) {
            Fail("the TLS session failed while sending: " + OpenSslErrorText());
            return;
        }
        position += static_cast<std::size_t>(n);
        PushRecords();
    }
}

void TRdaTlsCarrier::Readable() {
    if (!ssl_) {
        // Nothing of a failed session is read; the connection is on its way out.
        char sink[4096];
        while (host_.Connection().Receive(sink, sizeof sink) > 0) {
        }
        return;
    }
    if (!established_) {
        // Records that arrived are fed into the session before the handshake step uses them.
        PullRecords();
        ContinueHandshake();
        // The session's start may have run whole waits and seen the connection end.
        if (!ssl_ || !established_) return;
    }
    // Holds this carrier across the reads: a reply handed up may make the socket choose another.
    const std::shared_ptr<TRdaCarrier> self = shared_from_this();
    TRdaDirectCarrier::Readable();
}

long TRdaTlsCarrier::Receive(char* buffer, std::size_t size) {
    // SSL_read is retried while the session wants more input and the connection keeps giving
    // records. Returning 0 means no decrypted bytes are available now.
    while (ssl_ && established_) {
        ERR_clear_error();
        const int n =
            SSL_read(ssl_.get(), buffer, static_cast<int>(std::min<std::size_t>(size, INT_MAX)));
        if (n > 0) return n;
        const int error = SSL_get_error(ssl_.get(), n);
        if (error == SSL_ERROR_WANT_READ) {
            // A record may need an answer (a key update), and more records may be there.
            PushRecords();
            if (!ssl_ || !PullRecords()) return 0;
            continue;
        }
        // The server closed the session (close_notify): its connection's end follows.
        if (error == SSL_ERROR_ZERO_RETURN) return 0;
        // Any other error ends the session through Fail, which reports it to the host.
        Fail("the TLS session failed: " + OpenSslErrorText());
        return 0;
    }
    return 0;
}
