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
