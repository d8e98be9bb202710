#pragma once
// A carrier moves the client socket's frames to the data server and its replies back: over the
// socket's own TCP connection (TRdaDirectCarrier), or through a web server, by the socket's own
// HTTP/1.0 requests (TRdaHttpTunnelCarrier) or by the HTTP stack (TRdaHttpStackCarrier). The
// socket holds one, chosen in route_choice.cpp from its route and WebServer().WinInet(); no
// other code asks which route is in force, it asks the carrier what it needs to know.
//
// A carrier is a one-way pipe: frames go down through Send, and what arrives comes up through
// TRdaCarrierHost (HandUp, the connection's end, StopWait). A carrier never waits: the socket
// alone runs the modal wait, with its bound on silence, and asks the carrier before it
// (BeginReplyWait) and after it (RaiseFailure). Everything runs on the GUI thread; a carrier that
// works on a thread of its own hands its results to the GUI thread first.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dataclient/custom_client_socket.h"

namespace platform {
class AsyncSocket;
}
class IRdaSocketUser;
class TRdaReceiveProgress;
struct TRdaTlsSettings;
class TRdaWebServer;

// A frame waiting for a connection or an exchange, and whether its sender waits for the reply.
struct TRdaQueuedFrame {
    std::string frame;
    bool waitForReply = false;
};

// What a carrier reads of its socket's settings. The references are the socket's own: a copy of
// this is for the call that asked, not to be kept.
struct TRdaCarrierSettings {
    // The server the connection goes to as the socket names it (the data server, or the web
    // server on the web-server route): Host, or Address when Host is empty.
    std::string serverName;
    // The port the socket names with it.
    int serverPort = 0;
    // The socket's silence bound in milliseconds (0: none), for the carrier's own bounds.
    int silenceTimeoutMs = 0;
    // The direct route's protection.
    const TRdaTlsSettings& tls;
    // The web-server route: its settings, and the data server the web server forwards to.
    const TRdaWebServer& web;
    std::string routeServerAddress;
    int routeServerPort = 0;
};

// What a carrier may use of the socket that holds it: the connection, the socket's wait, what
// comes up (bytes, their progress, the end of a reply, a failure), the session, the settings
// and the user.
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

    // ---- the socket's wait ----
    // The socket waits for a reply now.
    virtual bool Waiting() const = 0;
    // Something other than bytes kept the wait (the user answering a question): its silence
    // starts again.
    virtual void NoteActivity() = 0;
    // Ends the socket's wait, if one runs: the reply it waited for has been handled, or the
    // exchange failed (the carrier's RaiseFailure then says why).
    virtual void StopWait() = 0;
    // The socket's EndWait, as a reply handler calls it.
    virtual void EndWait(bool force) = 0;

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

    // The connection cannot carry frames (a failed TLS handshake): it is closed, and the failure
    // is reported as a connection's failure is, naming the server.
    virtual void TransportFailed(const std::string& why) = 0;

    // ---- the session ----
    // What the direct route does on connect: the login and the server-information request.
    virtual void StartSession() = 0;
    // Sets the socket active again after 500 ms.
    virtual void StartReconnectTimer() = 0;

    // ---- the settings, as they stand when asked ----
    virtual TRdaCarrierSettings Settings() const = 0;

    // ---- the program ----
    // Where questions for the user go (proxy credentials).
    virtual IRdaSocketUser& User() = 0;

    // ---- status texts and errors ----
    // OnWinInetStatus is assigned: the stages of an exchange are worth reporting.
    virtual bool WantsStages() const = 0;
    virtual void ReportStage(unsigned stage, const std::string& info) = 0;
    // Hands an error text to OnCustomSQLError as a one-item list; false when none is assigned.
    virtual bool ReportToCustomErrorHandler(const std::string& text) = 0;

    virtual ~TRdaCarrierHost() = default;
};

// Held by a shared pointer (TRdaSocketConnection), so that a call into the carrier, or a call a
// worker queued for it, keeps it alive while a reply handler makes the socket choose another.
class TRdaCarrier : public std::enable_shared_from_this<TRdaCarrier> {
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
    // Where a connect of the socket goes, given the server the socket names. May raise when the
    // connection must not be made; no connect is started then.
    virtual TRdaSocketEndpoint ConnectEndpoint(TRdaSocketEndpoint named) { return named; }
    // The connection carries frames: false until a TLS handshake is done.
    virtual bool Ready() const { return true; }
    // The connection is open (the socket has already reset its receive state).
    virtual void Opened() = 0;
    // The connection has ended: forgets a reply in progress; returns why that reply is lost
    // when it was cut short, else empty.
    virtual std::string ConnectionLost() { return {}; }
    // Last step of the disconnect handling. True when an ended connection is routine here, so
    // the socket raises no "Disconnected from server!".
    virtual bool AfterDisconnect() { return false; }
    // A socket error was reported, before the socket handles it; `error` is the socket's text for
    // it. Returns the text to report instead, naming what failed, or empty for the socket's own.
    virtual std::string SocketFailed(const std::string& error) {
        (void)error;
        return {};
    }

    // ---- the socket's wait ----
    // Replies are counted (the socket's WaitDepth): each EndWait of a reply handler counts one
    // down, and the wait ends at none left. Otherwise the carrier's ReplyHandled decides.
    virtual bool CountsReplies() const { return false; }
    // The socket is about to wait for the reply to the frame sent last: start what that needs
    // (a connection, an exchange). False when there is nothing left to wait for.
    virtual bool BeginReplyWait() { return true; }
    // The carrier bounds the silence of what it waits on itself; the socket's wait must not.
    virtual bool BoundsItsOwnSilence() const { return false; }
    // After the socket's wait: raises what ended it on the carrier's side (an exchange that
    // failed or was too slow), once.
    virtual void RaiseFailure() {}
    // EndWait of an uncounted carrier: a reply handler, an error or a disconnect is done with
    // the reply; the carrier sends what is queued next or stops the socket's wait.
    virtual void ReplyHandled(bool force) { (void)force; }

    // ---- frames ----
    // One framed message. Never waits: the socket waits next when the sender does.
    virtual void Send(std::string frame, bool waitForReply) = 0;
    // What is waiting to go out is to go now, for a request whose sender does not wait for a
    // reply. True when the sender is to wait until it has gone (WaitForReply's wait, ended by
    // the carrier), so that a failure reaches it.
    virtual bool Flush() { return false; }
    // The connection has bytes to read: read them and hand them up.
    virtual void Readable() = 0;

  protected:
    TRdaCarrierHost& host_;
};
