#pragma once
// The exceptions of the client socket. Each carries only its message; an exception raised while
// a reply is handled reaches the caller as the type it was raised with.
#include "platform/exception.h"

// The bytes from the server do not form the protocol's frames (a damaged length, a reply cut
// short by the end of its connection).
class ERdaProtocolError : public Exception {
  public:
    using Exception::Exception;
};
class ERdaConnectException : public Exception {
  public:
    using Exception::Exception;
};
class ERdaSQLException : public Exception {
  public:
    using Exception::Exception;
};
