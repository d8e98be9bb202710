#pragma once
// The direct route under TLS (the settings' tls.Mode require or verify-full): the same frames on
// the same connection, inside a TLS session. OpenSSL works on memory buffers here, so the socket's
// own non-blocking connection and its notifications carry the records; nothing blocks and
// nothing waits but the socket.
//
// The session starts (login, server information) once the handshake is done; frames sent before
// that wait for it and follow the session's first requests. A handshake that fails, or that sees
// nothing for the socket's silence bound, is the connection's failure, with what failed: an
// unknown certificate authority, a certificate for another name, an expired one, a server that
// does not speak TLS.
#include <memory>
#include <string>
#include <vector>

#include "dataclient/direct_carrier.h"
#include "dataclient/tls_settings.h"

namespace platform {
class Timer;
}
struct ssl_st;
struct ssl_ctx_st;

class TRdaTlsCarrier : public TRdaDirectCarrier {
  public:
    explicit TRdaTlsCarrier(TRdaCarrierHost& host);
    ~TRdaTlsCarrier() override;

    bool Ready() const override { return established_; }
    void Opened() override;
    std::string ConnectionLost() override;
    void Send(std::string frame, bool waitForReply) override;
    void Readable() override;

  protected:
    // Decrypted bytes, pulling the records the connection has.
    long Receive(char* buffer, std::size_t size) override;

  private:
    struct SslFree {
        void operator()(ssl_st* ssl) const;
        void operator()(ssl_ctx_st* context) const;
    };

    // The context as the settings say; throws with the reason (a CA file that does not load).
    std::unique_ptr<ssl_ctx_st, SslFree> NewContext() const;
    // Moves what the connection has into the session; false when it had nothing.
    bool PullRecords();
    // Writes what the session has to send (handshake records, encrypted frames).
    void PushRecords();
    // Takes the handshake a step on; at its end the session starts and the held frames go.
    void ContinueHandshake();
    // Why the handshake failed, in words that say what to check.
    std::string HandshakeFailure(int sslError) const;
    // Closes the connection and reports the failure; nothing of this session is used again.
    void Fail(const std::string& why);
    void Reset();

    std::unique_ptr<ssl_ctx_st, SslFree> context_;
    TRdaTlsSettings contextSettings_;  // what context_ was made from
    std::unique_ptr<ssl_st, SslFree> ssl_;
    bool established_ = false;
    // The session failed and said so; the connection's end that follows says nothing more.
    bool failed_ = false;
    // Frames sent before the handshake was done.
    std::vector<std::string> held_;
    // Bounds a handshake that sees nothing come back.
    std::unique_ptr<platform::Timer> handshakeTimer_;
};
