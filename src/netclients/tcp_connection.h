#pragma once
// A blocking TCP connection with an input buffer, line and block reads, raw and line writes,
// status reports and progress ("work") events. All calls block the caller's thread; none
// processes window messages. TNetTCPClient adds the connect.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "netclients/net_types.h"

class TNetTCPConnection {
  public:
    // Timeout arguments of the read calls: use the ReadTimeout property, or wait without limit.
    static constexpr int kTimeoutDefault = -1;
    static constexpr int kTimeoutInfinite = 0;
    // Takes only what has arrived already: a read that would have to wait times out at once.
    static constexpr int kTimeoutNoWait = -2;
    // MaxLineLength argument of ReadLn: use the property.
    static constexpr int kMaxLineLengthDefault = -1;

    using StatusEvent =
        std::function<void(TNetTCPConnection* Sender, TNetStatus status, const std::string& text)>;
    using WorkBeginEvent =
        std::function<void(TNetTCPConnection* Sender, TWorkMode mode, std::int64_t total)>;
    using WorkEvent =
        std::function<void(TNetTCPConnection* Sender, TWorkMode mode, std::int64_t position)>;
    using WorkEndEvent = std::function<void(TNetTCPConnection* Sender, TWorkMode mode)>;
    using NotifyEvent = std::function<void(TNetTCPConnection* Sender)>;

    TNetTCPConnection();
    virtual ~TNetTCPConnection();
    TNetTCPConnection(const TNetTCPConnection&) = delete;
    TNetTCPConnection& operator=(const TNetTCPConnection&) = delete;

    // Limit in ms for waiting on incoming data; 0 means no limit.
    int ReadTimeout() const { return readTimeout_; }
    void SetReadTimeout(int ms) { readTimeout_ = ms; }
    // Block sizes of receives and sends (values below 1 count as 1).
    int RecvBufferSize() const { return recvBufferSize_; }
    void SetRecvBufferSize(int size) { recvBufferSize_ = size; }
    int SendBufferSize() const { return sendBufferSize_; }
    void SetSendBufferSize(int size) { sendBufferSize_ = size; }
    int MaxLineLength() const { return maxLineLength_; }
    void SetMaxLineLength(int length) { maxLineLength_ = length; }
    TNetMaxLineAction MaxLineAction() const { return maxLineAction_; }
    void SetMaxLineAction(TNetMaxLineAction action) { maxLineAction_ = action; }

    // Events; each is called only when assigned.
    StatusEvent OnStatus;
    WorkBeginEvent OnWorkBegin;
    WorkEvent OnWork;
    WorkEndEvent OnWorkEnd;
    NotifyEvent OnConnected;
    NotifyEvent OnDisconnected;

    // True while the connection's socket is open. A peer close seen by a read, a socket error
    // and CloseConnection all close it; data already received stays readable.
    bool Connected() const { return socket_ >= 0; }

    // Reports hsDisconnecting, closes the socket (when there is one) and drops unread input,
    // fires OnDisconnected, reports hsDisconnected.
    void CloseConnection();

    // Sends the bytes as they are, in SendBufferSize blocks; each completed send is counted as
    // wmWrite work.
    void WriteText(std::string_view text);
    // The text followed by CR LF.
    void WriteLine(std::string_view text);

    // Waits (timeout: kTimeoutDefault, kTimeoutInfinite, kTimeoutNoWait or ms) until data
    // arrives and appends
    // one receive of at most RecvBufferSize bytes to the input buffer; returns its size. A peer
    // close closes the socket and returns 0, or raises ENetConnClosedGracefully when
    // raiseIfDisconnected and the input buffer is empty. A timeout raises ENetReadTimeout, or
    // returns -1 when not raiseOnTimeout. Socket errors close the socket and raise
    // ENetSocketError.
    int ReadFromStack(bool raiseIfDisconnected = true, int timeout = kTimeoutDefault,
                      bool raiseOnTimeout = true);

    // When the input buffer is empty and the socket open, waits for one receive (peer close
    // does not raise); then takes and returns everything in the input buffer.
    std::string CurrentReadBuffer();

    // Exactly count bytes; raises ENetConnClosedGracefully when the peer closes first.
    std::string ReadString(size_t count);

    // One line ending with terminator (which is not returned; for "\n" a CR before it is
    // dropped too). A line longer than MaxLineLength raises ENetMaxLineLengthExceeded with
    // maException; with maSplit its first MaxLineLength bytes come back as a line. When the
    // peer closes, an unterminated rest comes back as the last line; with nothing left the
    // read raises ENetConnClosedGracefully.
    std::string ReadLn(std::string_view terminator = "\n", int timeout = kTimeoutDefault,
                       int maxLineLength = kMaxLineLengthDefault);

    // Reads until the peer closes: every full RecvBufferSize block is taken out of the input
    // buffer (counted as wmRead work) and handed to sink; what is left at the close goes to
    // sink without being counted.
    void ReadUntilDisconnect(const std::function<void(std::string_view block)>& sink);

    size_t InputBufferSize() const { return input_.size() - inputPos_; }
    // The unread input, without taking it; valid until the next read or take.
    std::string_view BufferedInput() const { return std::string_view(input_).substr(inputPos_); }
    // Takes n bytes (n <= InputBufferSize()) out of the input buffer without copying them,
    // counted as wmRead work.
    void DropInput(size_t n);

    // The dotted address of the connected peer; empty without a connection.
    std::string PeerAddress() const;

    // Progress: per mode a nesting level, a total and a running position. StartWork raises the
    // level and at level 1 sets the total, resets the position and fires OnWorkBegin;
    // CountWork adds to the position and fires OnWork while the level is at least 1;
    // FinishWork fires OnWorkEnd at level 1 and lowers the level (never below 0).
    void StartWork(TWorkMode mode, std::int64_t total = 0);
    void CountWork(TWorkMode mode, std::int64_t count);
    void FinishWork(TWorkMode mode);
    int WorkLevel(TWorkMode mode) const { return work_[mode].level; }
    std::int64_t WorkPosition(TWorkMode mode) const { return work_[mode].position; }

  protected:
    void DoStatus(TNetStatus status, const std::string& text);
    // Takes over a connected socket.
    void AttachSocket(int fd);
    // Closes the socket without reports or events.
    void CloseSocket();
    void ClearInput();

  private:
    struct WorkState {
        int level = 0;
        std::int64_t total = 0;
        std::int64_t position = 0;
    };

    // Takes n bytes (n <= InputBufferSize()) out of the input buffer, counted as wmRead work.
    std::string ExtractInput(size_t n, bool countWork = true);
    // Advances past n taken bytes and counts them.
    void AdvanceInput(size_t n, bool countWork);
    int EffectiveTimeout(int timeout) const;
    [[noreturn]] void FailSocket(int errnoValue);

    int socket_ = -1;
    std::string input_;
    size_t inputPos_ = 0;
    int readTimeout_ = 0;
    int recvBufferSize_ = 32768;
    int sendBufferSize_ = 32768;
    int maxLineLength_ = 16384;
    TNetMaxLineAction maxLineAction_ = maException;
    WorkState work_[2];
};
