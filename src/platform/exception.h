#pragma once
// The root of every failure this system raises: an exception that carries a message text
// a user can read. Subsystems derive their own classes (ERdaProtocolError, EWinsockError, ...).
#include <exception>
#include <string>
#include <utility>

class Exception : public std::exception {
  public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const noexcept { return message_; }

  private:
    std::string message_;
};

// A value could not be converted to the requested kind (text to number, null to number, ...).
class EConvertError : public Exception {
  public:
    using Exception::Exception;
};

// A database-level failure (dataset state, parameter definitions, server-side SQL errors). It
// lives here rather than with the datasets because the data client below them raises it too.
class EDatabaseError : public Exception {
  public:
    using Exception::Exception;
};
