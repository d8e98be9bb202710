#pragma once
// The failures of the dataset layer besides EDatabaseError (platform/exception.h). Database errors
// carry the dataset's component name in front of the message ("Name: message") when the dataset
// has one, so a user can tell which of several datasets failed.
#include <string>
#include <string_view>

#include "platform/exception.h"

// A dataset stream or stored value could not be read ("Invalid property value", "Stream read
// error").
class EReadError : public Exception {
  public:
    using Exception::Exception;
};

// A bookmark names no row of the dataset.
class ERdaBookMarkError : public Exception {
  public:
    using Exception::Exception;
};

// An index into a list was out of its bounds ("List index out of bounds (%d)").
class EListError : public Exception {
  public:
    using Exception::Exception;
};

namespace datasets {

// "name: message" when componentName is not empty, the message alone otherwise.
std::string DatabaseErrorText(std::string_view message, std::string_view componentName);

// Raises EDatabaseError with DatabaseErrorText.
[[noreturn]] void DatabaseError(std::string_view message, std::string_view componentName = {});

// Replaces the first "%s" of pattern with arg (the dataset messages carry at most one).
std::string FormatMessage(std::string_view pattern, std::string_view arg);

}  // namespace datasets
