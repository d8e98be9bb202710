#pragma once
// Process settings a test changes for its own lifetime: an environment variable, the current
// folder. Each puts back what was there.
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace testsupport {

class ScopedVariable {
  public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = ::getenv(name)) previous_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (previous_) {
            ::setenv(name_, previous_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    const char* name_;
    std::optional<std::string> previous_;
};

class ScopedCurrentFolder {
  public:
    explicit ScopedCurrentFolder(const std::string& folder) {
        char buffer[4096];
        if (::getcwd(buffer, sizeof buffer)) previous_ = buffer;
        ok_ = ::chdir(folder.c_str()) == 0;
    }
    ~ScopedCurrentFolder() {
        if (!previous_.empty() && ::chdir(previous_.c_str()) != 0) {
            // Nothing sensible is left to do in a destructor.
        }
    }
    ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
    ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;
    bool Ok() const { return ok_; }

  private:
    std::string previous_;
    bool ok_ = false;
};

}  // namespace testsupport
