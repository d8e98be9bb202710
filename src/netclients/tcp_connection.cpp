/*
 * Implements a blocking connection. Every read waits in ReadFromStack, which polls the socket and
 * appends one receive to input_. ReadLn, ReadString, ReadUntilDisconnect and CurrentReadBuffer
 * then take bytes from inputPos_ on. The unread input is input_ from inputPos_ to its end, and the
 * consumed prefix is erased only when it grows large. FailSocket closes the socket before raising,
 * so Connected() turns false while received bytes stay readable. Writes and takes call CountWork,
 * which reports only inside a StartWork/FinishWork bracket.
 */
#include "netclients/tcp_connection.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "netclients/ipv4_lookup.h"
#include "netclients/net_exceptions.h"
#include "platform/socket_errors.h"

TNetTCPConnection::TNetTCPConnection() = default;

TNetTCPConnection::~TNetTCPConnection() {
    // Only the descriptor is closed here: no status report or OnDisconnected fires on destruction.
    CloseSocket();
}

void TNetTCPConnection::DoStatus(TNetStatus status, const std::string& text) {
    if (OnStatus) OnStatus(this, status, text);
}

void TNetTCPConnection::AttachSocket(int fd) {
    // A socket already held is closed first, so attaching twice leaks no descriptor; the input
    // buffer is kept.
    CloseSocket();
    socket_ = fd;
}

void TNetTCPConnection::CloseSocket() {
    if (socket_ >= 0) {
        ::close(socket_);
        socket_ = -1;
    }
}

void TNetTCPConnection::ClearInput() {
    input_.clear();
    inputPos_ = 0;
}

void TNetTCPConnection::CloseConnection() {
    DoStatus(hsDisconnecting, "Disconnecting.");
    CloseSocket();
    ClearInput();
    if (OnDisconnected) OnDisconnected(this);
    DoStatus(hsDisconnected, "Disconnected.");
}

void TNetTCPConnection::FailSocket(int errnoValue) {
    // Closing before the throw makes Connected() false by the time the caller catches; errno is
    // mapped to a socket error code whose text the exception carries.
    CloseSocket();
    int code = platform::WinsockCodeFromErrno(errnoValue);
    throw ENetSocketError(code, platform::WinsockErrorText(code));
}

void TNetTCPConnection::WriteText(std::string_view text) {
    if (!Connected()) throw ENetNotConnected();
    // A SendBufferSize below 1 counts as 1, so every chunk has at least one byte.
    const size_t block = static_cast<size_t>(std::max(1, sendBufferSize_));
    size_t pos = 0;
    while (pos < text.size()) {
        size_t len = std::min(block, text.size() - pos);
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of SIGPIPE. A
        // partial send advances pos only by what went out. For example, 70000 bytes with block
        // 32768 go as 32768, 32768 and 4464 when each send takes all.
        ssize_t sent = ::send(socket_, text.data() + pos, len, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            FailSocket(errno);
        }
        pos += static_cast<size_t>(sent);
        CountWork(wmWrite, sent);
    }
}

void TNetTCPConnection::WriteLine(std::string_view text) {
    std::string line(text);
    line += "\r\n";
    WriteText(line);
}

int TNetTCPConnection::EffectiveTimeout(int timeout) const {
    if (timeout == kTimeoutNoWait) return 0;
    // kTimeoutDefault with ReadTimeout 5000 gives 5000 ms; with ReadTimeout 0, or with
    // kTimeoutInfinite, the result is -1.
    if (timeout == kTimeoutDefault) timeout = readTimeout_;
    return timeout > 0 ? timeout : -1;  // poll(): -1 waits without limit
}

int TNetTCPConnection::ReadFromStack(bool raiseIfDisconnected, int timeout, bool raiseOnTimeout) {
    if (!Connected()) {
        // Already buffered bytes suppress the raise, so a caller can still consume what arrived
        // before the close.
        if (raiseIfDisconnected && InputBufferSize() == 0) throw ENetConnClosedGracefully();
        return 0;
    }
    const int waitMs = EffectiveTimeout(timeout);
    // One deadline covers the whole wait, so a retry after EINTR does not restart the full
    // timeout.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (true) {
        int remaining = waitMs;
        if (waitMs > 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // Clamped at 0, a retry past the deadline polls once without waiting and then times
            // out.
            remaining = static_cast<int>(std::max<std::int64_t>(0, left.count()));
        }
        pollfd pfd{socket_, POLLIN, 0};
        int rc = ::poll(&pfd, 1, remaining);
        if (rc < 0) {
            if (errno == EINTR) continue;
            FailSocket(errno);
        }
        if (rc == 0) {
            if (raiseOnTimeout) throw ENetReadTimeout();
            return -1;
        }
        break;
    }
    const size_t block = static_cast<size_t>(std::max(1, recvBufferSize_));
    // Erasing the consumed prefix only once it is at least half the buffer keeps small takes from
    // shifting bytes on every receive. For example, size 1000 with pos 600 erases 600 and leaves
    // 400.
    if (inputPos_ > 0 && inputPos_ >= input_.size() / 2) {
        input_.erase(0, inputPos_);
        inputPos_ = 0;
    }
    const size_t old = input_.size();
    // The buffer grows by a whole block so recv writes straight into its tail; the size is trimmed
    // to the received count below.
    input_.resize(old + block);
    ssize_t got;
    do {
        got = ::recv(socket_, input_.data() + old, block, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        // errno is saved before the resize and close, which may overwrite it.
        int err = errno;
        input_.resize(old);
        FailSocket(err);
    }
    input_.resize(old + static_cast<size_t>(got));
    // A receive of 0 bytes is the peer's orderly close.
    if (got == 0) {
        CloseSocket();
        if (raiseIfDisconnected && InputBufferSize() == 0) throw ENetConnClosedGracefully();
        return 0;
    }
    return static_cast<int>(got);
}

void TNetTCPConnection::AdvanceInput(size_t n, bool countWork) {
    inputPos_ += n;
    // Fully consumed input resets to empty with position 0.
    if (inputPos_ == input_.size()) ClearInput();
    if (countWork && n > 0) CountWork(wmRead, static_cast<std::int64_t>(n));
}

std::string TNetTCPConnection::ExtractInput(size_t n, bool countWork) {
    // substr clamps n to what is buffered, so only copied bytes are advanced past.
    std::string out = input_.substr(inputPos_, n);
    AdvanceInput(out.size(), countWork);
    return out;
}

void TNetTCPConnection::DropInput(size_t n) {
    AdvanceInput(std::min(n, InputBufferSize()), true);
}

std::string TNetTCPConnection::PeerAddress() const {
    if (socket_ < 0) return {};
    sockaddr_in peer{};
    socklen_t length = sizeof(peer);
    if (::getpeername(socket_, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
        peer.sin_family != AF_INET) {
        return {};
    }
    return netclients::DottedText(peer.sin_addr);
}

std::string TNetTCPConnection::CurrentReadBuffer() {
    if (InputBufferSize() == 0 && Connected()) ReadFromStack(false);
    return ExtractInput(InputBufferSize());
}

std::string TNetTCPConnection::ReadString(size_t count) {
    // Each pass adds one receive; if the peer closes first, the partial bytes stay buffered rather
    // than lost.
    while (InputBufferSize() < count) {
        if (!Connected()) throw ENetConnClosedGracefully();
        ReadFromStack(true);
    }
    return ExtractInput(count);
}

std::string TNetTCPConnection::ReadLn(std::string_view terminator, int timeout, int maxLineLength) {
    if (terminator.empty()) terminator = "\n";
    if (maxLineLength == kMaxLineLengthDefault) maxLineLength = maxLineLength_;
    // A length of 0 or below, after the default is applied, means no limit.
    const size_t limit = maxLineLength > 0 ? static_cast<size_t>(maxLineLength) : SIZE_MAX;
    size_t searchFrom = 0;  // terminator search resumes where the previous pass stopped
    while (true) {
        std::string_view buffered(input_.data() + inputPos_, InputBufferSize());
        size_t found = buffered.find(terminator, searchFrom);
        size_t lineLength = found == std::string_view::npos ? buffered.size() : found;
        // With no terminator yet, all buffered bytes count against the limit, so a long
        // unterminated run fails before the terminator arrives. With maSplit the first limit bytes
        // come back and the rest stays buffered.
        if (lineLength > limit) {
            if (maxLineAction_ == maException) throw ENetMaxLineLengthExceeded();
            return ExtractInput(limit);
        }
        if (found != std::string_view::npos) {
            std::string line = ExtractInput(found + terminator.size());
            line.resize(found);
            // Only for "\n": "abc\r\n" yields "abc".
            if (terminator == "\n" && !line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        if (!Connected()) {
            if (buffered.empty()) throw ENetConnClosedGracefully();
            return ExtractInput(buffered.size());
        }
        // Offsets are relative to the unread start, which compaction keeps. With a two-byte
        // terminator and 10 bytes buffered, the search resumes at 9, so a terminator split across
        // receives is still found.
        searchFrom =
            buffered.size() >= terminator.size() ? buffered.size() - terminator.size() + 1 : 0;
        // A timeout raises here; a peer close does not, and the next pass sees !Connected().
        ReadFromStack(false, timeout);
    }
}

void TNetTCPConnection::ReadUntilDisconnect(
    const std::function<void(std::string_view block)>& sink) {
    const size_t block = static_cast<size_t>(std::max(1, recvBufferSize_));
    // The sink sees the bytes where they lie; a large download is copied once less.
    while (true) {
        // The view points into input_ and must not be used after AdvanceInput.
        while (InputBufferSize() >= block) {
            sink(BufferedInput().substr(0, block));
            AdvanceInput(block, true);
        }
        if (!Connected()) break;
        ReadFromStack(false);
    }
    // The final partial block is delivered without counting as work.
    if (InputBufferSize() > 0) {
        sink(BufferedInput());
        AdvanceInput(InputBufferSize(), false);
    }
}

void TNetTCPConnection::StartWork(TWorkMode mode, std::int64_t total) {
    WorkState& w = work_[mode];
    ++w.level;
    if (w.level == 1) {
        w.total = total;
        w.position = 0;
        if (OnWorkBegin) OnWorkBegin(this, mode, total);
    }
}

void TNetTCPConnection::CountWork(TWorkMode mode, std::int64_t count) {
    WorkState& w = work_[mode];
    // Outside a StartWork/FinishWork bracket counts are dropped, not accumulated.
    if (w.level < 1) return;
    w.position += count;
    if (OnWork) OnWork(this, mode, w.position);
}

void TNetTCPConnection::FinishWork(TWorkMode mode) {
    WorkState& w = work_[mode];
    if (w.level == 1 && OnWorkEnd) OnWorkEnd(this, mode);
    // An unmatched FinishWork must not leave the level negative: every later StartWork would
    // then stay silent and progress would never be shown again.
    if (w.level > 0) --w.level;
}
