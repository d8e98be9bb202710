/*
 * Relays TCP connections from a loopback listener to a server port on one thread and records what
 * passes. The constructor binds port 0 to get a free port and starts Run, which polls a stop
 * eventfd, the listener and both sockets of every link. Pass moves one read from one side to the
 * other and keeps up to kBytesKept of each direction. It also cuts the client's bytes into frames
 * and, when asked, ends a server stream inside a frame. acceptTimes_, frames_, bytes_ and
 * cutFrames_ are shared with the test's thread under mutex_, and changed_ wakes the waits on each
 * accept and each batch of new frames.
 */
#include "support/recording_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <list>
#include <stdexcept>

namespace testsupport {
namespace {

// The protocol's own limit on one frame.
constexpr std::int64_t kLargestFrame = 104857600;

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Reads the first four bytes as a little-endian length, so the caller must supply four. Bytes
// {16,0,0,0} give 16, and a fourth byte of 0x80 or more gives a negative value: four 0xFF bytes
// give -1.
std::int32_t LengthAt(const std::string& bytes) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[i]);
    return static_cast<std::int32_t>(v);
}

// Loops over partial sends and retries on EINTR. MSG_NOSIGNAL makes a peer that went away show as
// a failed send rather than SIGPIPE.
bool SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

RecordingRelay::RecordingRelay(std::uint16_t serverPort) : serverPort_(serverPort) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the system pick a free port, which getsockname then reads back into a.
    sockaddr_in a = Loopback(0);
    socklen_t len = sizeof a;
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listenFd_, 16) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (listenFd_ >= 0) ::close(listenFd_);
        throw std::runtime_error("the relay cannot listen on 127.0.0.1");
    }
    port_ = ntohs(a.sin_port);
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    // The thread starts last, once the listener, port and stop descriptor it uses are set.
    thread_ = std::thread([this] { Run(); });
}

RecordingRelay::~RecordingRelay() {
    std::uint64_t one = 1;
    // Writing 1 makes stopFd_ readable, which ends Run's poll. The thread is joined before the
    // descriptors it polls are closed.
    [[maybe_unused]] ssize_t n = ::write(stopFd_, &one, sizeof one);
    thread_.join();
    ::close(listenFd_);
    ::close(stopFd_);
}

int RecordingRelay::Accepted() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(acceptTimes_.size());
}

std::vector<RecordingRelay::Clock::time_point> RecordingRelay::AcceptTimes() const {
    std::lock_guard lock(mutex_);
    return acceptTimes_;
}

std::vector<std::string> RecordingRelay::FramesOf(int index) const {
    std::lock_guard lock(mutex_);
    // An index not yet accepted gives an empty list; otherwise a copy is returned, taken under the
    // lock.
    if (index < 0 || index >= static_cast<int>(frames_.size())) return {};
    return frames_[static_cast<std::size_t>(index)];
}

bool RecordingRelay::WaitForFrames(int index, std::size_t count, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    // The predicate is checked on every wake of changed_, which Run and CutFrames signal. An index
    // not yet accepted keeps it false.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return index >= 0 && index < static_cast<int>(frames_.size()) &&
               frames_[static_cast<std::size_t>(index)].size() >= count;
    });
}

void RecordingRelay::CutServerFrames(int wholeFrames) {
    std::lock_guard lock(mutex_);
    // Only links accepted later see this, because Run copies the value into each Link at accept.
    cutFrames_ = wholeFrames;
}

bool RecordingRelay::WaitForConnections(int count, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return static_cast<int>(acceptTimes_.size()) >= count; });
}

void RecordingRelay::Run() {
    std::list<Link> links;
    for (;;) {
        // The poll set is rebuilt each turn. It holds stop at 0 and the listener at 1, then each
        // link's client and server at 2k+2 and 2k+3, in the list's order, which the loop below
        // walks in step.
        std::vector<pollfd> fds = {{stopFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}};
        for (const Link& link : links) {
            fds.push_back({link.clientFd, POLLIN, 0});
            fds.push_back({link.serverFd, POLLIN, 0});
        }
        const int rc = ::poll(fds.data(), fds.size(), -1);  // ends when the destructor signals
        if (rc < 0 && errno == EINTR) continue;
        // A stop signal, or a poll error other than EINTR, ends the loop, and all links are then
        // closed.
        if (rc < 0 || (fds[0].revents & POLLIN)) break;
        std::size_t at = 2;
        // at advances by two for every link, including one that is erased, so it stays in step
        // with fds.
        for (auto it = links.begin(); it != links.end(); at += 2) {
            const bool fromClient = fds[at].revents != 0;
            const bool fromServer = fds[at + 1].revents != 0;
            bool open = true;
            // Client data is handled first. When the client side has ended, the server side is not
            // read, and the link is closed and erased.
            if (fromClient) open = Pass(*it, true);
            if (open && fromServer) open = Pass(*it, false);
            if (open) {
                ++it;
            } else {
                Close(*it);
                it = links.erase(it);
            }
        }
        // The accept comes after the links are served, so a new link joins the poll set only on
        // the next turn.
        if (fds[1].revents & POLLIN) {
            const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in target = Loopback(serverPort_);
            if (server < 0 ||
                ::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
                // The server is not there: the client sees its connection end.
                if (server >= 0) ::close(server);
                ::close(client);
                continue;
            }
            int one = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            Link link;
            link.clientFd = client;
            link.serverFd = server;
            {
                // index is taken before the three vectors grow together, so it is valid for
                // acceptTimes_, frames_ and bytes_ alike. cutFrames_ is copied under the same
                // lock.
                std::lock_guard lock(mutex_);
                link.cutFrames = cutFrames_;
                link.index = static_cast<int>(frames_.size());
                acceptTimes_.push_back(Clock::now());
                frames_.emplace_back();
                bytes_.emplace_back();
            }
            links.push_back(std::move(link));
            // Wakes WaitForConnections.
            changed_.notify_all();
        }
    }
    for (Link& link : links) Close(link);
}

std::string RecordingRelay::BytesOf(int index, bool fromClient) const {
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= static_cast<int>(bytes_.size())) return {};
    const auto& both = bytes_[static_cast<std::size_t>(index)];
    return fromClient ? both.first : both.second;
}

bool RecordingRelay::Pass(Link& link, bool fromClient) {
    char buffer[65536];
    const int from = fromClient ? link.clientFd : link.serverFd;
    const int to = fromClient ? link.serverFd : link.clientFd;
    // MSG_DONTWAIT keeps a readiness that brings no data from blocking the only thread. No data
    // then means still open, while 0 (an orderly close) or another error ends the link.
    const ssize_t n = ::recv(from, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
    if (n <= 0) return false;
    {
        std::lock_guard lock(mutex_);
        auto& both = bytes_[static_cast<std::size_t>(link.index)];
        std::string& kept = fromClient ? both.first : both.second;
        // kept never exceeds kBytesKept, so the subtraction cannot wrap, and once it is full
        // nothing more is kept. Every received byte is recorded, including server bytes that a cut
        // then withholds from the client.
        kept.append(buffer, std::min(static_cast<std::size_t>(n), kBytesKept - kept.size()));
    }
    // After a bad length field, the client's later bytes are still relayed but no longer cut into
    // frames.
    if (fromClient && !link.broken) {
        link.pending.append(buffer, static_cast<std::size_t>(n));
        CutFrames(link);
    }
    if (!fromClient && link.cutFrames >= 0) {
        bool cut = false;
        const std::size_t pass =
            ServerBytesBeforeCut(link, buffer, static_cast<std::size_t>(n), cut);
        // Returning false after a cut makes Run close both sockets, so the client sees its
        // connection end in the middle of a frame.
        return SendAll(to, buffer, pass) && !cut;
    }
    return SendAll(to, buffer, static_cast<std::size_t>(n));
}

std::size_t RecordingRelay::ServerBytesBeforeCut(Link& link, const char* data, std::size_t size,
                                                 bool& cut) {
    // State kept in Link carries across calls, so a length field or a body may span several reads.
    // serverFrames counts finished frames, and when it equals cutFrames, room stops at the first
    // half of the body. Example with cutFrames 1: a first frame of length 10 passes whole. The
    // next has length 7, so after its 4-byte length field 7 - (7 - 3) = 3 body bytes pass,
    // serverLeft falls to 4, and the cut is set.
    std::size_t i = 0;
    while (i < size) {
        if (link.serverLeft > 0) {
            const bool cutHere = link.serverFrames == link.cutFrames;
            // In the frame to cut, only its first half passes.
            const std::int64_t room =
                cutHere ? link.serverLeft - (link.serverLength - link.serverLength / 2)
                        : link.serverLeft;
            const auto take = static_cast<std::size_t>(
                std::min<std::int64_t>(room, static_cast<std::int64_t>(size - i)));
            i += take;
            link.serverLeft -= static_cast<std::int64_t>(take);
            if (cutHere && link.serverLeft <= link.serverLength - link.serverLength / 2) {
                cut = true;
                return i;
            }
            if (link.serverLeft == 0) ++link.serverFrames;
            continue;
        }
        link.serverHead.push_back(data[i++]);
        if (link.serverHead.size() < 4) continue;
        // The length field is collected byte by byte, since it may straddle reads.
        link.serverLength = link.serverLeft = LengthAt(link.serverHead);
        link.serverHead.clear();
        // A frame with an empty body counts as finished as soon as its length field is complete.
        if (link.serverLeft == 0) ++link.serverFrames;
    }
    return i;
}

void RecordingRelay::CutFrames(Link& link) {
    std::vector<std::string> cut;
    // Cuts whole frames off the front of pending. With a length of 5, a pending of 7 bytes waits;
    // at 9 bytes a 5-byte body is taken and all 9 bytes are erased.
    while (link.pending.size() >= 4) {
        const std::int32_t length = LengthAt(link.pending);
        // A negative length, or one over kLargestFrame, cannot belong to a frame. The link then
        // stops cutting for good, though its bytes still pass.
        if (length < 0 || length > kLargestFrame) {
            link.broken = true;
            link.pending.clear();
            break;
        }
        const std::size_t whole = 4 + static_cast<std::size_t>(length);
        if (link.pending.size() < whole) break;
        cut.push_back(link.pending.substr(4, static_cast<std::size_t>(length)));
        link.pending.erase(0, whole);
    }
    // Frames are built outside the lock and appended under it in one go, with a single notify for
    // WaitForFrames.
    if (cut.empty()) return;
    {
        std::lock_guard lock(mutex_);
        auto& frames = frames_[static_cast<std::size_t>(link.index)];
        for (std::string& frame : cut) frames.push_back(std::move(frame));
    }
    changed_.notify_all();
}

// Closing both descriptors ends the relayed connection for the client and the server alike.
void RecordingRelay::Close(Link& link) {
    ::close(link.clientFd);
    ::close(link.serverFd);
    link.clientFd = link.serverFd = -1;
}

}  // namespace testsupport
