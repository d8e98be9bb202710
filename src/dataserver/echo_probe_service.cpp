/*
 * Runs the echo probe on a thread of its own. Start takes over a listening socket, creates an
 * eventfd as the stop signal and starts Run. Run is one poll loop over the stop event, the
 * listener and up to max_connections clients, each with a deadline fixed at accept. Stop signals
 * the eventfd, joins the thread and only then closes the listener and the event, so Run never uses
 * a closed descriptor. The only other state shared between threads is the atomic accepted_ count.
 */
#include "dataserver/echo_probe_service.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/exception.h"

namespace server {
namespace {

using Clock = std::chrono::steady_clock;

// The deadline is set once at accept, and echoed adds up the bytes received so far.
struct EchoConnection {
    int fd;
    Clock::time_point deadline;
    std::size_t echoed = 0;
};

}  // namespace

EchoProbeService::EchoProbeService(std::shared_ptr<ServerLog> log, EchoProbeLimits limits)
    : log_(log ? std::move(log) : std::make_shared<ServerLog>()), limits_(limits) {}

EchoProbeService::~EchoProbeService() {
    Stop();
}

void EchoProbeService::Start(int listen_fd, std::uint16_t port) {
    if (Running()) throw Exception("The echo probe is already running");
    stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop_fd_ < 0) {
        const int error = errno;
        // The listener is closed even here, since Start takes ownership of it whether or not it
        // succeeds.
        close(listen_fd);
        throw Exception(std::string("Cannot create an event: ") + std::strerror(error));
    }
    listen_fd_ = listen_fd;
    port_ = port;
    accepted_ = 0;
    // The fields are set before the thread starts, so Run sees them.
    thread_ = std::thread([this] { Run(); });
}

void EchoProbeService::Stop() {
    if (!Running()) return;
    const std::uint64_t one = 1;
    // Any non-zero count on the eventfd makes poll report it, and the result can be ignored since
    // a single pending write is enough.
    [[maybe_unused]] auto written = write(stop_fd_, &one, sizeof one);
    thread_.join();
    close(listen_fd_);
    close(stop_fd_);
    // Set to -1 so that a second Stop, or the destructor, closes nothing twice.
    listen_fd_ = stop_fd_ = -1;
}

void EchoProbeService::Run() {
    std::vector<EchoConnection> connections;
    std::vector<char> buffer(limits_.read_bytes);
    std::vector<pollfd> fds;
    for (;;) {
        fds.clear();
        fds.push_back({stop_fd_, POLLIN, 0});
        fds.push_back({listen_fd_, POLLIN, 0});
        const auto now = Clock::now();
        // Poll wakes at the earliest client deadline, and at the latest one time_limit from now.
        auto wake = now + limits_.time_limit;
        for (const EchoConnection& c : connections) {
            fds.push_back({c.fd, POLLIN, 0});
            if (c.deadline < wake) wake = c.deadline;
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now);
        // The added millisecond makes up for duration_cast rounding down: 0.4 ms left becomes a
        // wait of 1, not a busy 0.
        const int ready = poll(fds.data(), fds.size(), static_cast<int>(wait.count()) + 1);
        // Poll errors other than EINTR end the loop, and the stop event comes before any other
        // work.
        if (ready < 0 && errno != EINTR) break;
        if (fds[0].revents != 0) break;

        // Connections first, while fds still lines up with them.
        std::vector<EchoConnection> kept;
        for (std::size_t i = 0; i < connections.size(); ++i) {
            EchoConnection& c = connections[i];
            // A client past its deadline is closed even when it has data waiting.
            bool keep = Clock::now() < c.deadline;
            // Client entries start at index 2, after the stop event and the listener.
            if (keep && ready > 0 && fds[i + 2].revents != 0) {
                const ssize_t n = recv(c.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (n > 0) {
                    // A client that does not read its echo is not waited for.
                    const ssize_t sent = send(c.fd, buffer.data(), static_cast<std::size_t>(n),
                                              MSG_DONTWAIT | MSG_NOSIGNAL);
                    // With the defaults, 64-byte reads and a 256-byte cap, at most four full reads
                    // are echoed before the close.
                    c.echoed += static_cast<std::size_t>(n);
                    keep = sent == n && c.echoed < limits_.max_bytes;
                } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    keep = false;
                }
            }
            if (keep) {
                kept.push_back(c);
            } else {
                close(c.fd);
            }
        }
        connections.swap(kept);

        if (ready > 0 && fds[1].revents != 0) {
            const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                ++accepted_;
                // Refused connections count in accepted_ too, and are closed at once.
                if (static_cast<int>(connections.size()) >= limits_.max_connections) {
                    close(fd);
                } else {
                    connections.push_back({fd, Clock::now() + limits_.time_limit});
                }
            } else if (errno == EMFILE || errno == ENFILE) {
                // Out of descriptors: let the time limits free some rather than spin.
                poll(fds.data(), 1, 100);
            }
        }
    }
    // Only client sockets are closed here, and Stop closes the listener and the event after the
    // join.
    for (const EchoConnection& c : connections) close(c.fd);
}

}  // namespace server
