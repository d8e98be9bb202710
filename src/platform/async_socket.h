#pragma once
// A non-blocking TCP client socket whose notifications (connect, read, disconnect, error)
// arrive on the GUI thread's event loop, the way asynchronous socket notifications arrive as
// window messages on the desktop platform. Errors carry the platform socket error codes
// (10061 for a refused connection, ...), so callers can show the system's own texts.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;
class QTimer;

namespace platform {

class AsyncSocket {
  public:
    AsyncSocket();
    ~AsyncSocket();
    AsyncSocket(const AsyncSocket&) = delete;
    AsyncSocket& operator=(const AsyncSocket&) = delete;

    // Notifications, delivered from the event loop. Each runs behind the application's default
    // error handling, so an exception it raises is shown to the user and the loop goes on.
    std::function<void()> OnConnect;
    std::function<void()> OnRead;
    std::function<void()> OnDisconnect;
    // The handler may set the code to 0 to mark it handled.
    std::function<void(int& errorCode)> OnError;

    // Starts a connect to host (dotted address or name; names are looked up first) and port.
    // The outcome arrives as OnConnect or OnError. A failed lookup is reported as OnError. With
    // timeLimitMs above 0, an attempt still unanswered after that long is given up and reported
    // as the platform reports its own connect time-out (10060). A port outside 1 to 65535 is
    // reported as an address that is not available (10049), without a connect.
    void Connect(const std::string& host, int port, int timeLimitMs = 0);
    // Closes the connection; OnDisconnect follows from the event loop when it was established.
    void Disconnect();
    // Closes at once, with no further notification.
    void Close();

    bool IsOpen() const { return fd_ >= 0; }
    bool IsConnected() const { return state_ == State::Connected; }

    // Reads what is available without blocking: >0 bytes read; 0 when nothing is available now,
    // also when the peer has closed or the connection failed (the readable notification then
    // reports the disconnect or the error); -1 when there is no connection.
    long Receive(char* buffer, std::size_t size);
    // Writes without blocking: bytes written (may be fewer), 0 when the connection is gone,
    // -1 when the socket would block right now.
    long Send(const char* data, std::size_t size);
    // Blocks at most maxMs until a Send could make progress; false on time-out or no socket.
    bool WaitWritable(int maxMs);

  private:
    enum class State { Closed, Connecting, Connected };
    void OnReadable();
    void OnWritable();
    void OnConnectTimeUp();
    void NotifyError(int code);
    void NotifyDisconnect();
    void ResetNotifiers();
    void PostCall(std::function<void()> call);

    int fd_ = -1;
    State state_ = State::Closed;
    std::unique_ptr<QSocketNotifier> readNotifier_;
    std::unique_ptr<QSocketNotifier> writeNotifier_;
    // Bounds a connect attempt; made on first use, stopped (never destroyed) when the attempt
    // ends, as it may be the one firing.
    std::unique_ptr<QTimer> connectTimer_;
    // Set on destruction so queued notifications of a dead socket are dropped.
    std::shared_ptr<bool> alive_;
};

}  // namespace platform
