/*
 * A scripted FTP server for tests, built on LoopbackPeer, which runs State::Serve for each
 * accepted control connection on its serving thread. Serve takes that connection's script, records
 * each command line, and answers by verb. PASV opens a new loopback data listener and announces
 * it, or the script's host and port. RETR accepts on that listener and sends the script's data
 * from the REST offset, either whole or trickled, and optionally holds the connection open
 * afterwards. Counters and the command log live in a shared State under its mutex, so the test
 * thread can read them through FtpPeer's accessors while serving goes on.
 */
#include "support/ftp_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace {

// These are the bounds on how long a command line, a data connection, or a held connection is
// waited for.
constexpr int kLineWaitMs = 10000;
constexpr int kAcceptWaitMs = 3000;
constexpr int kHoldMs = 10000;
// A send to a client that stopped reading gives up after this long.
constexpr int kSendWaitMs = 10000;
// Trickled data is sent one piece every 250 ms, for at most 10 s in all; anything left after that
// is not sent.
constexpr int kTrickleStepMs = 250;
constexpr int kTrickleMaxMs = 10000;

// Listens on host at port (0 picks a free one) with a backlog of 4, reports the actual port
// through bound, and throws if it cannot listen.
int ListenOn(const std::string& host, std::uint16_t port, std::uint16_t* bound) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket() failed");
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, host.c_str(), &a.sin_addr);
    socklen_t length = sizeof(a);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot listen on " + host);
    }
    if (bound) *bound = ntohs(a.sin_port);
    return fd;
}

// Returns -1 when no connection arrives within timeoutMs, or when poll or accept4 fails.
int AcceptWithin(int listenFd, int timeoutMs) {
    pollfd p{listenFd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return -1;
    return ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
}

// Adds what the sends took to *sent; false when the client went away (or stopped reading).
bool SendAll(int fd, const char* data, std::size_t size, std::int64_t* sent = nullptr) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a send to a closed peer into an error return instead of a SIGPIPE
        // that would end the test process.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        // Bytes are counted as each send succeeds, so *sent includes partial progress made before
        // a later send fails.
        if (sent) *sent += n;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Until the client closes the connection (or maxMs pass), reading and dropping what comes.
void HoldUntilClosed(int fd, int maxMs) {
    pollfd p{fd, POLLIN, 0};
    char buffer[4096];
    // Each poll waits up to maxMs afresh, so a client that keeps sending can hold this loop longer
    // than maxMs. Timeout, close and error all end it.
    while (::poll(&p, 1, maxMs) > 0) {
        if (::recv(fd, buffer, sizeof(buffer), 0) <= 0) return;
    }
}

// Returns the text before the first space, upper-cased in ASCII: "retr /a b" gives "RETR", and a
// line without a space gives the whole line.
std::string Verb(const std::string& line) {
    std::string verb = line.substr(0, line.find(' '));
    for (char& c : verb) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return verb;
}

}  // namespace

struct FtpPeer::State {
    // One per control connection; the last one serves every later connection.
    std::vector<FtpPeerScript> scripts;
    // This counts the control connections served so far; it picks the script, and every connection
    // past the last script reuses that last one.
    std::size_t served = 0;
    // The script of the control connection being served.
    FtpPeerScript script;
    mutable std::mutex mutex;
    // This holds every command line received, without its line ending, in order.
    std::vector<std::string> commands;
    int dataConnections = 0;
    // There is one entry per accepted data connection, in order: the bytes actually sent on it.
    std::vector<std::int64_t> dataBytesSent;
    int dataTransfersEnded = 0;
    // These are listening descriptors, or -1 when closed. Each PASV replaces both.
    int dataListener = -1;
    int trapListener = -1;
    std::uint16_t dataPort = 0;
    // Set by REST and used by the next RETR only, which then resets it to 0.
    std::size_t restOffset = 0;

    ~State() { CloseListeners(); }
    void CloseListeners() {
        if (dataListener >= 0) ::close(dataListener);
        if (trapListener >= 0) ::close(trapListener);
        dataListener = trapListener = -1;
    }

    void Serve(LoopbackConnection& c);
    std::string PassiveReply();
    // Sends the file over a data connection and the transfer reply; false when the client
    // went away.
    bool Transfer(LoopbackConnection& c);
};

// Replaces the previous listeners with a fresh one on a free loopback port. When the announced
// host is not loopback, a trap listener is opened there on the same port to count clients that
// follow the announcement. The address becomes comma-separated, and the port is split into high
// and low bytes: 50000 gives ",195,80" because 195 × 256 + 80 = 50000. A custom PASV reply keeps
// this listener; its first "@ADDRESS@", which is 9 characters, is replaced.
std::string FtpPeer::State::PassiveReply() {
    std::lock_guard lock(mutex);
    CloseListeners();
    dataListener = ListenOn("127.0.0.1", 0, &dataPort);
    if (script.announcedHost != "127.0.0.1") {
        trapListener = ListenOn(script.announcedHost, dataPort, nullptr);
    }
    std::string address = script.announcedHost;
    for (char& c : address) {
        if (c == '.') c = ',';
    }
    const std::uint16_t port = script.announcedPort > 0 ? script.announcedPort : dataPort;
    address += "," + std::to_string(port / 256) + "," + std::to_string(port % 256);
    auto custom = script.replies.find("PASV");
    std::string reply = custom != script.replies.end()
                            ? custom->second
                            : "227 Entering Passive Mode (@ADDRESS@).\r\n";
    const std::size_t at = reply.find("@ADDRESS@");
    if (at != std::string::npos) reply.replace(at, 9, address);
    return reply;
}

bool FtpPeer::State::Transfer(LoopbackConnection& c) {
    // If no data connection arrives within 3 s, the client gets 425 and no data, and
    // dataTransfersEnded is left unchanged.
    const int fd = AcceptWithin(dataListener, kAcceptWaitMs);
    if (fd < 0) return c.Send("425 Cannot open data connection.\r\n");
    std::size_t index = 0;
    {
        std::lock_guard lock(mutex);
        ++dataConnections;
        index = dataBytesSent.size();
        dataBytesSent.push_back(0);
    }
    // A client that stops reading makes send fail after 10 s, instead of blocking the serving
    // thread.
    const timeval sendWait{kSendWaitMs / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendWait, sizeof(sendWait));
    // A REST offset past the end is clamped to the end, so nothing is sent.
    const std::size_t from = std::min(restOffset, script.data.size());
    const std::size_t sent =
        script.dataSent < 0 ? script.data.size() - from : static_cast<std::size_t>(script.dataSent);
    const char* next = script.data.data() + from;
    std::size_t left = std::min(sent, script.data.size() - from);
    // A piece is one 250 ms step's worth of bytes and at least 1: 1000 bytes per second gives
    // 250-byte pieces. Without trickling, everything goes in one piece.
    const std::size_t piece = script.trickleBytesPerSecond > 0
                                  ? static_cast<std::size_t>(std::max<std::int64_t>(
                                        1, script.trickleBytesPerSecond * kTrickleStepMs / 1000))
                                  : left;
    for (int waited = 0; left > 0; waited += kTrickleStepMs) {
        const std::size_t now = std::min(piece, left);
        std::int64_t took = 0;
        const bool ok = SendAll(fd, next, now, &took);
        {
            std::lock_guard lock(mutex);
            dataBytesSent[index] += took;
        }
        next += now;
        left -= now;
        // The loop stops when a send fails, all bytes are out, 10 s of trickling have passed, or
        // Pause on the control connection reports false.
        if (!ok || left == 0 || waited >= kTrickleMaxMs || !c.Pause(kTrickleStepMs)) break;
    }
    // The offset applies to one RETR only; later transfers start from 0 unless REST comes again.
    restOffset = 0;
    // With stallData, the data connection stays open (its input is read and dropped) until the
    // client closes it or 10 s pass.
    if (script.stallData) HoldUntilClosed(fd, kHoldMs);
    ::close(fd);
    {
        std::lock_guard lock(mutex);
        ++dataTransfersEnded;
    }
    // The transfer reply is sent only after the data connection has been closed.
    return c.Send(script.transferReply);
}

void FtpPeer::State::Serve(LoopbackConnection& c) {
    // The constructors ensure at least one script. With two scripts, the third and later
    // connections reuse the second.
    script = scripts[std::min(served, scripts.size() - 1)];
    ++served;
    restOffset = 0;
    if (!c.Send(script.greeting)) return;
    for (;;) {
        std::string line = c.ReceiveLine(kLineWaitMs);
        // A timeout or a closed connection produces a line without a trailing newline, which ends
        // the session.
        if (line.empty() || line.back() != '\n') return;
        line.pop_back();
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string verb = Verb(line);
        {
            std::lock_guard lock(mutex);
            commands.push_back(line);
        }
        // stallAt and closeAt are checked after recording, so the triggering command shows in
        // Commands while its reply never comes.
        if (verb == script.stallAt) {
            c.HoldOpen(kHoldMs);
            return;
        }
        if (verb == script.closeAt) return;
        std::string reply;
        const std::string argument =
            line.find(' ') == std::string::npos ? std::string() : line.substr(line.find(' ') + 1);
        // A missing path must match the argument text exactly, for example "/a b" as written after
        // the verb.
        const bool missing = (verb == "SIZE" || verb == "RETR") &&
                             std::find(script.missingPaths.begin(), script.missingPaths.end(),
                                       argument) != script.missingPaths.end();
        // Missing paths come before custom replies. A custom reply for any verb other than PASV
        // replaces the built-in handling: a custom RETR sends no data, a custom REST leaves the
        // offset unset, and a custom QUIT keeps the session open.
        if (missing) {
            reply = "550 Could not get file size.\r\n";
        } else if (verb == "PASV") {
            reply = PassiveReply();
        } else if (auto custom = script.replies.find(verb); custom != script.replies.end()) {
            reply = custom->second;
        } else if (verb == "USER") {
            reply = "331 Please specify the password.\r\n";
        } else if (verb == "PASS") {
            reply = "230 Login successful.\r\n";
        } else if (verb == "TYPE") {
            reply = "200 Switching to Binary mode.\r\n";
        } else if (verb == "SYST") {
            reply = "215 UNIX Type: L8\r\n";
        } else if (verb == "SIZE") {
            reply = "213 " + std::to_string(script.data.size()) + "\r\n";
        } else if (verb == "REST") {
            // The "0" prefix gives stoull a digit to read in every case. "REST 100" parses "0100"
            // as 100; a bare "REST" parses "0REST" as 0.
            restOffset = std::stoull("0" + line.substr(line.find(' ') + 1));
            reply = "350 Restart position accepted.\r\n";
        } else if (verb == "RETR") {
            // Transfer sends its own final reply, so the loop continues without sending another.
            if (!c.Send("150 Opening BINARY mode data connection.\r\n") || !Transfer(c)) return;
            continue;
        } else if (verb == "QUIT") {
            c.Send("221 Goodbye.\r\n");
            return;
        } else {
            reply = "502 Command not implemented.\r\n";
        }
        if (!c.Send(reply)) return;
    }
}

FtpPeer::FtpPeer(FtpPeerScript script, int maxConnections) : state_(std::make_shared<State>()) {
    state_->scripts.push_back(std::move(script));
    std::shared_ptr<State> state = state_;
    // The lambda holds its own reference to State, which keeps the state alive for as long as the
    // serving thread can reach it.
    peer_ = std::make_unique<LoopbackPeer>([state](LoopbackConnection& c) { state->Serve(c); },
                                           maxConnections);
}

FtpPeer::FtpPeer(std::vector<FtpPeerScript> scripts) : state_(std::make_shared<State>()) {
    if (scripts.empty()) throw std::invalid_argument("FtpPeer needs a script");
    // Each script serves exactly one connection, so the peer accepts as many connections as there
    // are scripts.
    const int connections = static_cast<int>(scripts.size());
    state_->scripts = std::move(scripts);
    std::shared_ptr<State> state = state_;
    peer_ = std::make_unique<LoopbackPeer>([state](LoopbackConnection& c) { state->Serve(c); },
                                           connections);
}

FtpPeer::~FtpPeer() {
    peer_.reset();  // joins the serving thread before the state goes
}

std::vector<std::string> FtpPeer::Commands() const {
    std::lock_guard lock(state_->mutex);
    return state_->commands;
}

int FtpPeer::DataConnections() const {
    std::lock_guard lock(state_->mutex);
    return state_->dataConnections;
}

std::vector<std::int64_t> FtpPeer::DataBytesSent() const {
    std::lock_guard lock(state_->mutex);
    return state_->dataBytesSent;
}

// Polls every 5 ms. A transfer that ended in 425 was never counted, so it cannot satisfy the
// count.
bool FtpPeer::WaitForDataTransfers(int count, int timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            std::lock_guard lock(state_->mutex);
            if (state_->dataTransfersEnded >= count) return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int FtpPeer::ConnectionsToAnnouncedHost() const {
    std::lock_guard lock(state_->mutex);
    if (state_->trapListener < 0) return 0;
    int count = 0;
    // Each accept uses a zero timeout, so this counts connections already queued on the trap
    // listener, closing each one. The lock keeps PassiveReply from replacing the listener during
    // the count.
    for (int fd; (fd = AcceptWithin(state_->trapListener, 0)) >= 0; ++count) ::close(fd);
    return count;
}

// Byte i is (i × 131 + i / 65536) mod 256: i = 1 gives 131 and i = 2 gives 6. The i / 65536 term
// shifts the pattern every 64 KiB, so equal offsets in different 64 KiB blocks hold different
// bytes.
std::string PatternBytes(std::size_t n) {
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<char>((i * 131 + i / 65536) & 0xff);
    }
    return bytes;
}

}  // namespace testsupport
