#pragma once
#include "platform/exception.h"

// The param list's own failure: a missing name, an index out of range, an unreadable wire text.
class ERdaParamException : public Exception {
  public:
    using Exception::Exception;
};
