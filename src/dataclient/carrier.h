#pragma once
// A carrier moves the client socket's frames to the data server and its replies back: over the
// socket's own TCP connection (TRdaDirectCarrier), or through a web server, by the socket's own
// HTTP/1.0 requests (TRdaHttpTunnelCarrier) or by the HTTP stack (TRdaHttpStackCarrier). The
// socket holds one, chosen in route_choice.cpp from its route and WebServer().WinInet(); no
// other code asks which route is in force, it asks the carrier what it needs to know.
//
// A carrier reaches its socket only through TRdaCarrierHost. Everything runs on the GUI thread;
// every wait a carrier runs goes through the host's waits, which carry the socket's bound on
// silence.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class AsyncSocket;
}
class TRdaReceiveProgress;
class TRdaSmartWait;
class TRdaWebServer;

// A frame waiting for a connection or an exchange, and whether its sender waits for the reply.
struct TRdaQueuedFrame {
    std::string frame;
    bool waitForReply = false;
};

// What a carrier may use of the socket that holds it.
class TRdaCarrierHost {
  public:
    // ---- the connection: to the data server, or to the web server ----
    virtual platform::AsyncSocket& Connection() = 0;
    virtual bool ConnectionActive() const = 0;
    // Starts a connect; its outcome arrives as the socket's connect or error notification.
    virtual void Connect() = 0;
    // Ends the connection; the disconnect notification follows.
    virtual void Disconnect() = 0;
    // Closes the connection at once and runs the disconnect handling now, quietly: for a
    // connection whose bytes can no longer be trusted, whose caller reports the error itself.
    virtual void DropConnection() = 0;
    // Writes bytes to the connection in pieces, with the socket's send progress (SendRaw).
    virtual void Write(const std::string& bytes) = 0;

    // ---- the modal wait ----
    virtual TRdaSmartWait& Waiter() = 0;
    // The counted wait: one more outstanding reply, then the modal wait.
    virtual void RunCountedWait() = 0;
    // One reply less; the wait stops at none left, or at once when forced. The request is no
    // longer pending.
    virtual void EndCountedWait(bool force) = 0;
    // The socket's EndWait, as a reply handler calls it.
    virtual void EndWait(bool force) = 0;
    // The modal wait without counting a reply. Like the counted wait, one that sees nothing
    // move for the socket's silence bound closes the connection and raises why.
    virtual void RunWait() = 0;
    // The socket's silence bound in milliseconds (0: none), for waits a carrier leaves to
    // others (the HTTP stack).
    virtual int SilenceTimeoutMs() const = 0;

    // ---- frames waiting for a connection or an exchange ----
    virtual std::deque<TRdaQueuedFrame>& OutQueue() = 0;

    // ---- what arrives ----
    // Reply bytes, in the framing of the direct route: cut into frames, transformed back and
    // dispatched. Raises the first failure among the replies, as it was raised.
    virtual void HandUp(std::string& bytes) = 0;
    virtual TRdaReceiveProgress& ReceiveProgress() = 0;
    // The bytes the receive assembler holds of the frame not yet complete, from its start; none
    // when they are not known as such (a rows reply read while it arrives, HTTP heads).
    virtual std::optional<std::string_view> PartialFrame() const = 0;
    // ProgressBar: read events report progress.
    virtual bool WantsReadProgress() const = 0;
    // ProgressBar with OnReadProgress assigned: worth reporting a transfer's progress.
    virtual bool WantsTransferProgress() const = 0;
    virtual void ReportProgress(std::int64_t expected, std::int64_t received) = 0;

    // ---- the session ----
    // What the direct route does on connect: the login and the server-information request.
    virtual void StartSession() = 0;
    // Sets the socket active again after 500 ms.
    virtual void StartReconnectTimer() = 0;

    // ---- the web-server route's settings ----
    virtual const TRdaWebServer& WebSettings() const = 0;
    // The web server as the socket names it: Host, or Address when Host is empty.
    virtual std::string WebServerName() const = 0;
    virtual const std::string& RouteServerAddress() const = 0;
    virtual int RouteServerPort() const = 0;

    // ---- status texts and errors ----
    // OnWinInetStatus is assigned: the stages of an exchange are worth reporting.
    virtual bool WantsStages() const = 0;
    virtual void ReportStage(unsigned stage, const std::string& info) = 0;
    // Hands an error text to OnCustomSQLError as a one-item list; false when none is assigned.
    virtual bool ReportToCustomErrorHandler(const std::string& text) = 0;

  protected:
    ~TRdaCarrierHost() = default;
};

class TRdaCarrier {
  public:
    explicit TRdaCarrier(TRdaCarrierHost& host) : host_(host) {}
    virtual ~TRdaCarrier() = default;
    TRdaCarrier(const TRdaCarrier&) = delete;
    TRdaCarrier& operator=(const TRdaCarrier&) = delete;

    // ---- what the socket asks its carrier ----
    // Requests go out one exchange at a time, each opening what it needs: the socket counts as
    // connected without a connection of its own, a dataset sends through a private copy of it,
    // and the end of a connection is routine rather than an error.
    virtual bool ConnectsPerRequest() const = 0;
    // A reply arrives with no connection behind it (the dataset then keeps its rows itself).
    virtual bool RepliesOutliveConnection() const { return false; }
    // Part of a reply has been read by the carrier itself (an HTTP reply still incomplete).
    virtual bool ReadingReply() const { return false; }
    // Replies may come with an HTTP response head in front of their frames.
    virtual bool RepliesMayCarryHttpHead() const { return false; }

    // ---- the connection's life ----
    // The connection is open (the socket has already reset its receive state).
    virtual void Opened() = 0;
    // The connection has ended: forgets a reply in progress; returns why that reply is lost
    // when it was cut short, else empty.
    virtual std::string ConnectionLost() { return {}; }
    // Last step of the disconnect handling. True when an ended connection is routine here, so
    // the socket raises no "Disconnected from server!".
    virtual bool AfterDisconnect() { return false; }
    // A socket error was reported, before the socket handles it.
    virtual void SocketFailed() {}

    // ---- frames ----
    // One framed message; the socket calls WaitForReply next when the sender waits.
    virtual void Send(std::string frame, bool waitForReply) = 0;
    // Runs until the reply has been dispatched (or the wait is ended otherwise).
    virtual void WaitForReply() = 0;
    // A reply handler, an error or a disconnect ends the wait.
    virtual void EndWait(bool force) = 0;
    // Sends now what is waiting to go out, for a request whose sender does not wait.
    virtual void Flush() {}
    // The connection has bytes to read: read them and hand them up.
    virtual void Readable() = 0;

  protected:
    TRdaCarrierHost& host_;
};
