#pragma once
// The server's end of one TLS connection over a connected non-blocking socket. Reads and writes
// are single non-blocking steps that say what the socket must become ready for when they cannot
// go on, so the caller keeps its own single wait (with its stop event and time-outs) for clear
// and TLS connections alike. Only the handshake waits here, bounded by the caller's deadline.
// One thread uses a channel at a time; the SSL_CTX it was made from lives as long as it does.
#include <openssl/types.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace server {

// What one non-blocking read or write did.
struct ChannelStep {
    enum class Kind {
        kDone,    // `bytes` moved
        kWait,    // nothing moved: wait until the socket is ready for `events` (POLLIN/POLLOUT)
        kClosed,  // the peer closed (reads only)
        kFailed,  // the connection is unusable: `failure` says why
    };
    Kind kind = Kind::kDone;
    std::size_t bytes = 0;
    short events = 0;
    std::string failure;
};

class TlsChannel {
  public:
    using Clock = std::chrono::steady_clock;

    // Takes part in the TLS of fd (not its ownership: the caller closes it after Shutdown).
    // Throws Exception when OpenSSL cannot make the connection's state.
    TlsChannel(std::shared_ptr<SSL_CTX> context, int fd);
    ~TlsChannel();
    TlsChannel(const TlsChannel&) = delete;
    TlsChannel& operator=(const TlsChannel&) = delete;

    // The server's side of the handshake. Waits on the socket and on stop_fd (readable: give
    // up at once) until `deadline`, when one is given: a peer that stalls in the middle is given
    // no more time than one that sends nothing. Empty when done, else why not; "server stopping"
    // when stop_fd fired.
    std::string Handshake(int stop_fd, std::optional<Clock::time_point> deadline);

    // The protocol agreed on ("TLSv1.3") and the cipher suite, after the handshake.
    std::string Protocol() const;
    std::string Cipher() const;

    // Decrypted bytes wait inside the channel: the next Read returns them without the socket
    // becoming readable.
    bool Buffered() const;
    ChannelStep Read(char* buffer, std::size_t size);
    // Takes some of the bytes (kDone: how many); call again with the rest, and after kWait with
    // the same bytes.
    ChannelStep Write(const char* data, std::size_t size);

    // Tells the peer the connection ends (close_notify) if the socket takes it at once; never
    // waits, and does nothing after a failure, when TLS forbids it.
    void Shutdown();

  private:
    ChannelStep Failure(int result, const char* what);

    std::shared_ptr<SSL_CTX> context_;
    SSL* ssl_ = nullptr;
    int fd_ = -1;
    bool failed_ = false;
};

}  // namespace server
