#pragma once
// The installer's log for support: each run appends lines with a time stamp to one file, so
// that a support call can see where the company code and the server came from, which endpoints
// and transport were used, what the status bar said, how many bytes arrived in what time, and
// every error. Passwords are never written: nothing that takes one writes here.
#include <cstdio>
#include <string>
#include <string_view>

namespace installer {

// The environment variable that moves the log; without it the log is "TolmInstall.log" in the
// current folder.
inline constexpr char kInstallLogVariable[] = "CSIU_INSTALL_LOG";
inline constexpr char kDefaultInstallLogName[] = "TolmInstall.log";

class InstallLog {
  public:
    // The file the environment names, or the default.
    static std::string DefaultPath();

    // Opens the file for appending. A log that cannot be opened is no reason to stop an install:
    // the log then writes nothing, and Error() says why.
    explicit InstallLog(const std::string& path = DefaultPath());
    ~InstallLog();
    InstallLog(const InstallLog&) = delete;
    InstallLog& operator=(const InstallLog&) = delete;

    // "YYYY-MM-DD hh:mm:ss.mmm <text>", one line per call (line breaks inside become " | "),
    // in the file before the call returns.
    void Write(std::string_view text);

    bool IsOpen() const { return file_ != nullptr; }
    const std::string& Path() const { return path_; }
    const std::string& Error() const { return error_; }

  private:
    std::string path_;
    std::string error_;
    std::FILE* file_ = nullptr;
};

}  // namespace installer
