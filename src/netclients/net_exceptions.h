#pragma once
// Failures of the TCP client base and the clients built on it (echo, FTP).
#include <string>

#include "platform/exception.h"

class ENetException : public Exception {
  public:
    using Exception::Exception;
};

// A socket call failed; Code() is the system's socket error code (platform/socket_errors.h)
// and the message its text, e.g. "[10054] Connection reset by peer".
class ENetSocketError : public ENetException {
  public:
    ENetSocketError(int code, std::string message)
        : ENetException(std::move(message)), code_(code) {}
    int Code() const noexcept { return code_; }

  private:
    int code_;
};

// The connection attempt itself failed (refused, unreachable, ...).
class ENetConnectException : public ENetSocketError {
  public:
    using ENetSocketError::ENetSocketError;
};

class ENetAlreadyConnected : public ENetException {
  public:
    ENetAlreadyConnected() : ENetException("Already connected.") {}
};

class ENetConnectTimeout : public ENetException {
  public:
    ENetConnectTimeout() : ENetException("Connect timed out.") {}
};

class ENetConnClosedGracefully : public ENetException {
  public:
    ENetConnClosedGracefully() : ENetException("Connection Closed Gracefully.") {}
};

class ENetReadTimeout : public ENetException {
  public:
    ENetReadTimeout() : ENetException("Read Timeout") {}
};

class ENetMaxLineLengthExceeded : public ENetException {
  public:
    ENetMaxLineLengthExceeded() : ENetException("Max line length exceeded.") {}
};

// A read or write on a client that has no connection.
class ENetNotConnected : public ENetException {
  public:
    ENetNotConnected() : ENetException("Not Connected") {}
};

// A reply code outside the list the command allows. The message is the reply's text, its lines
// joined by CR LF; ReplyCode() is the numeric code (0 when the server sent no number).
class ENetProtocolReplyError : public ENetException {
  public:
    ENetProtocolReplyError(int code, std::string text)
        : ENetException(std::move(text)), code_(code) {}
    int ReplyCode() const noexcept { return code_; }

  private:
    int code_;
};

// A reply that does not end within the reader's bounds (lines or bytes).
class ENetReplyTooLong : public ENetException {
  public:
    ENetReplyTooLong() : ENetException("The server's reply is too long.") {}
};

class ENetFTPFileAlreadyExists : public ENetException {
  public:
    ENetFTPFileAlreadyExists() : ENetException("Destination file already exists.") {}
};

// The passive mode reply names no data address that can be connected to.
class ENetFTPPassiveReplyError : public ENetException {
  public:
    explicit ENetFTPPassiveReplyError(const std::string& text)
        : ENetException("The server's passive mode reply names no usable data address: " + text) {}
};

// The data connection ended before the size the server announced had arrived.
class ENetFTPIncompleteTransfer : public ENetException {
  public:
    using ENetException::ENetException;
};

// The plain HTTP fetch: a connection, read or write the system refused. The message names the
// call: "Windows socket error: Connection refused (10061), on API 'connect'", or for a read
// "Read error 10054, Connection reset by peer".
class EHttpSocketError : public ENetSocketError {
  public:
    using ENetSocketError::ENetSocketError;
};

// The web server answered with a status other than 2xx; nothing was saved.
class EHttpStatusError : public ENetException {
  public:
    EHttpStatusError(int status, std::string message)
        : ENetException(std::move(message)), status_(status) {}
    int Status() const noexcept { return status_; }

  private:
    int status_;
};

// The web server's answer is not HTTP as the fetch reads it (a head too long, a bad
// Content-Length, a broken chunk).
class EHttpProtocolError : public ENetException {
  public:
    using ENetException::ENetException;
};

// The answer ended (closed, or silent past the read bound) before its body was complete.
class EHttpIncompleteDownload : public ENetException {
  public:
    using ENetException::ENetException;
};

// A download went past a bound of its own: more bytes than announced or than a module may
// have, slower than the speed floor, or more than the target folder has room for. Whatever it
// brought is discarded; the old file stays.
class ENetTransferLimit : public ENetException {
  public:
    using ENetException::ENetException;
};
