#pragma once
// A program that is running from a file of the test's: a copy of /bin/sleep started under the
// given path and killed when the object goes. A running program cannot be opened for writing
// (even by root), which is how the installer learns that the module it would replace is in use.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

extern char** environ;

namespace testsupport {

class RunningProgram {
  public:
    explicit RunningProgram(const std::string& path) {
        std::filesystem::copy_file("/bin/sleep", path);
        std::string name = std::filesystem::path(path).filename().string();
        std::string seconds = "30";
        char* argv[] = {name.data(), seconds.data(), nullptr};
        if (::posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = 0;
        // Running once the exec has replaced the child's image: its /proc entry names the file.
        std::error_code ignored;
        for (int i = 0; pid_ > 0 && i < 200 &&
                        std::filesystem::read_symlink("/proc/" + std::to_string(pid_) + "/exe",
                                                      ignored) != std::filesystem::path(path);
             ++i) {
            ::usleep(10000);
        }
    }
    ~RunningProgram() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool Running() const { return pid_ > 0; }

  private:
    pid_t pid_ = 0;
};

}  // namespace testsupport
