#pragma once
// The error of a statement, whatever engine runs it.
#include "platform/exception.h"

namespace server {

// A statement that could not be prepared, bound or run, or that the server refuses to run. Its
// message is what the client shows its user after the error prefix: the engine's own text, or
// the server's, worded for that user.
class ESqlError : public Exception {
  public:
    using Exception::Exception;
};

}  // namespace server
