/*
 * Starts a test's server program with posix_spawn as the leader of a new process group. Standard
 * input comes from /dev/null, and standard output and error are appended to a log file. Running
 * polls with WNOHANG and sets reaped_ once the child is collected, so Stop, which the destructor
 * also calls, never waits for it twice. Stop signals the whole group, then reaps the leader and
 * any leftover members. The free functions help tests reach such servers: choosing a free loopback
 * port, polling until something accepts connections (optionally checking its first bytes), and
 * picking the first executable among candidate paths.
 */
#include "support/child_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

// The child receives the test's current environment, including variables a test set just before
// starting it.
extern char** environ;

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& logFile) {
    if (argv.empty()) throw std::runtime_error("no program to start");
    // Processes the server forks and leaves behind come to this process when the server ends,
    // so Stop can reap them instead of leaving them to an init that may never do it.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    std::vector<char*> args;
    // posix_spawn takes a char* array; the pointers stay valid because argv outlives the call.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // The argument list must end with a null pointer.
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With standard input on /dev/null, a read sees end of file instead of waiting on the test's
    // terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    // The dup2 runs after fd 1 is opened on the log, because file actions run in order; standard
    // error therefore lands in the same log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Process group 0 makes the child's own pid the group id, so kill(-pid_) reaches it and
    // everything it forks.
    posix_spawnattr_setpgroup(&attributes, 0);
    const int rc =
        ::posix_spawn(&pid_, argv[0].c_str(), &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns an error number rather than setting errno; any nonzero value means
    // nothing was started.
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
}

ChildProcess::~ChildProcess() {
    Stop();
}

bool ChildProcess::Running() {
    if (reaped_) return false;
    int status = 0;
    // Once waitpid reports the pid, reaped_ makes sure the pid, which may later be reused, is
    // never waited on again.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) reaped_ = true;
    return !reaped_;
}

void ChildProcess::Stop(int graceMs) {
    // This guard skips a child already collected, and a pid_ that would turn -pid_ into a signal
    // for this process's own group or for process 1.
    if (reaped_ || pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::milliseconds(graceMs);
    // Polls every 10 ms. With the default grace of 3000 ms, that is at most about 300 checks
    // before the kill.
    while (Running() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The group goes in any case: forked session processes must not outlive the test.
    ::kill(-pid_, SIGKILL);
    if (!reaped_) {
        ::waitpid(pid_, nullptr, 0);
        reaped_ = true;
    }
    // The group's other members, killed above, end within moments.
    const auto reapUntil = Clock::now() + std::chrono::milliseconds(1000);
    while (Clock::now() < reapUntil) {
        // waitpid(-pid_) collects any child in the group. Orphaned descendants belong to this
        // process because it is a subreaper, and they keep the group id.
        const pid_t done = ::waitpid(-pid_, nullptr, WNOHANG);
        // ECHILD, meaning no child of that group remains, ends the loop early; a value of 0 means
        // members are still dying.
        if (done < 0) break;  // none left
        if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Binding to port 0 lets the kernel choose a port, and getsockname reads which one it was. The
// socket is closed before returning, so another process could take the port in the meantime.
std::uint16_t FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket() failed");
    sockaddr_in a = Loopback(0);
    socklen_t length = sizeof(a);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("no free port on 127.0.0.1");
    }
    ::close(fd);
    return ntohs(a.sin_port);
}

bool WaitForListener(std::uint16_t port, int timeoutMs, const std::string& greeting) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in a = Loopback(port);
        // A successful connect shows that something is listening. If a greeting is given, its
        // bytes are checked as well.
        if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) == 0) {
            bool ok = true;
            if (!greeting.empty()) {
                std::string got;
                while (got.size() < greeting.size()) {
                    pollfd p{fd, POLLIN, 0};
                    // Each read waits at most 2 s. The loop ends on a timeout, on close, or once
                    // as many bytes as the greeting have arrived.
                    if (::poll(&p, 1, 2000) <= 0) break;
                    char buffer[256];
                    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
                    if (n <= 0) break;
                    got.append(buffer, static_cast<std::size_t>(n));
                }
                // Fewer bytes than the greeting compare unequal, so a short reply counts as a
                // failure and the connection is retried.
                ok = got.compare(0, greeting.size(), greeting) == 0;
            }
            ::close(fd);
            if (ok) return true;
        } else if (fd >= 0) {
            ::close(fd);
        }
        // Every failed try, whether refused or with the wrong greeting, is repeated 20 ms later
        // until the deadline.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string FindProgram(const std::vector<std::string>& candidates) {
    for (const std::string& path : candidates) {
        // Returns the first candidate that this process may execute; later candidates are not
        // looked at.
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

}  // namespace testsupport
