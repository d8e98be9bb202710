#pragma once
// INI profile files read and written by section and key, like the platform's profile functions
// (text format in ini_text.h). A missing file or key reads as the default. A write keeps every
// other byte of the file and replaces the file atomically: the new text goes to a temporary
// file in the same folder, is flushed to disk and renamed over the old one, so a failed write
// leaves the old file as it was.
#include <string>

#include "platform/exception.h"

namespace platform::ini {

// A profile file could not be written; the message names the file.
class EIniFileException : public Exception {
  public:
    using Exception::Exception;
};

std::string ReadString(const std::string& file, const std::string& section, const std::string& key,
                       const std::string& defaultValue = {});

// A value that is not an integer (see ParseInteger) reads as defaultValue, the same as a
// missing one; callers that want 0 for "not a number" pass 0.
int ReadInteger(const std::string& file, const std::string& section, const std::string& key,
                int defaultValue = 0);

// Creates the file when it does not exist. Raises EIniFileException "Unable to write to <file>"
// when the file cannot be read or written; the old file is then untouched.
void WriteString(const std::string& file, const std::string& section, const std::string& key,
                 const std::string& value);
void WriteInteger(const std::string& file, const std::string& section, const std::string& key,
                  int value);

}  // namespace platform::ini
