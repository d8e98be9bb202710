#pragma once
// A server program a test starts (vsftpd, nginx, rda-gateway) and stops again. It runs in a
// process group of its own, so that stopping it also ends the processes it forked; every wait
// is bounded.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class ChildProcess {
  public:
    // Starts argv[0] (a path) with its output appended to logFile. Throws std::runtime_error
    // when it cannot be started.
    ChildProcess(const std::vector<std::string>& argv, const std::string& logFile);
    // Stops it (see Stop).
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // SIGTERM to the group, at most graceMs for the program to end, then SIGKILL; reaps it.
    void Stop(int graceMs = 3000);
    // True while the program has not ended.
    bool Running();
    pid_t Pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// A port on 127.0.0.1 that was free a moment ago (bound to port 0, then let go).
std::uint16_t FreeLoopbackPort();

// Waits until something accepts connections on 127.0.0.1:port, at most timeoutMs. With
// greeting not empty, the first bytes it sends must begin with it.
bool WaitForListener(std::uint16_t port, int timeoutMs, const std::string& greeting = {});

// The first path of the program that exists, or empty.
std::string FindProgram(const std::vector<std::string>& candidates);

}  // namespace testsupport
