/*
 * Core of the client socket: a host object that lets the installed carrier reach the socket's
 * connection, wait, receive state and callbacks, plus connect and disconnect loops, socket event
 * and error handling, sending with flow control, and the bounded reply wait. An outgoing message
 * goes through Serialize, TransformOutgoing and FrameOutgoing to the carrier's Send. Received
 * bytes come back through the host's HandUp into ProcessReceived. A running wait ends through
 * EndWait, which the carrier, the disconnect path and the error paths call. ChooseCarrier must run
 * again after any setting that picks the carrier, as SetTls does.
 */
#include "dataclient/client_socket.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "dataclient/client_update_window.h"
#include "dataclient/dataset_link.h"
#include "dataclient/default_settings.h"
#include "dataclient/frame.h"
#include "dataclient/param_list.h"
#include "platform/app_services.h"
#include "platform/process_env.h"

namespace {

// How long one turn of ConnectAndWait / DisconnectAndWait may block waiting for an event.
// The loops end on a notification, so this only bounds how often the exit test runs.
constexpr int kLoopTurnMs = 50;
// The disconnect notification is posted by the socket itself and arrives at the next turn;
// this only keeps a lost one from holding the caller.
constexpr auto kDisconnectBound = std::chrono::seconds(5);
// While the server takes no bytes, a send alternates between waiting this long for room and
// handling the pending events, so the window repaints and room is seen at once.
constexpr int kSendRoomSliceMs = 5;

using Clock = std::chrono::steady_clock;

// Whole seconds are written as seconds and anything else in milliseconds: 5000 gives "5 seconds",
// 1000 gives "1 second", 1500 gives "1500 ms".
std::string DurationText(int ms) {
    if (ms % 1000 != 0) return std::to_string(ms) + " ms";
    const int seconds = ms / 1000;
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

// The result is formatted into a fixed 1024-byte buffer, and snprintf cuts longer text short
// instead of writing past it. The pattern must take two strings and then one int, in that order.
std::string Format(const char* pattern, const std::string& a, const std::string& b, int n) {
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, pattern, a.c_str(), b.c_str(), n);
    return buffer;
}

// Only these Winsock codes get a user message, and 10053 and 10054 share the same text. Any other
// code returns nullptr, which HandleSocketError treats as an unknown error.
const char* SocketErrorMessage(int code) {
    switch (code) {
        case 10053:
            return "10053: Software caused connection abort.  The server terminated the "
                   "connection. It is possible that the server has terminated.";
        case 10054:
            return "10054: Software caused connection abort.  The server terminated the "
                   "connection. It is possible that the server has terminated.";
        case 10060:
            return "10060: Connection timed out.  The server did not answer the connection "
                   "attempt. Verify that a server is available and that a firewall is not "
                   "blocking your protocol and port";
        case 10061:
            return "10061: Connection refused.  Verify that a server is available.";
        case 10065:
            return "10065: The client cannot reach the destination network. Verify that your "
                   "target network is available and that a firewall is not blocking your "
                   "protocol and port";
        default:
            return nullptr;
    }
}

// "server at ADDRESS on Port:N", or "web server at ..." on the web-server route.
std::string PeerText(const TRdaClientSocket& socket) {
    // A host name, when one is set, is shown in place of the numeric address.
    return std::string(socket.ConnectsPerRequest() ? "web server at " : "server at ") +
           (socket.Host().empty() ? socket.Address() : socket.Host()) +
           " on Port:" + std::to_string(socket.Port());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// What the carriers may use of the socket

class TRdaClientSocket::CarrierHost final : public TRdaCarrierHost {
  public:
    // Every member forwards to the socket through this reference. The constructor hands the host
    // to connection_, so it lives only as long as the socket that owns that connection.
    explicit CarrierHost(TRdaClientSocket& socket) : s_(socket) {}

    platform::AsyncSocket& Connection() override { return s_.Connection(); }
    bool ConnectionActive() const override { return s_.Active(); }
    void Connect() override { s_.SetActive(true); }
    void Disconnect() override { s_.SetActive(false); }
    void DropConnection() override { s_.DropConnection(); }
    void Write(const std::string& bytes) override { s_.SendRaw(bytes); }

    bool Waiting() const override { return s_.connection_.Waiter().InProgress(); }
    void NoteActivity() override { s_.connection_.Waiter().NoteActivity(); }
    void StopWait() override {
        // The wait is stopped only while one runs, so a carrier can call this at any time.
        if (s_.connection_.Waiter().InProgress()) s_.connection_.Waiter().Stop();
    }
    void EndWait(bool force) override { s_.EndWait(force); }

    std::deque<TRdaQueuedFrame>& OutQueue() override { return s_.connection_.OutQueue(); }

    void HandUp(std::string& bytes) override { s_.ProcessReceived(bytes); }
    TRdaReceiveProgress& ReceiveProgress() override { return s_.receive_.progress; }
    // While rows are being streamed, or while replies may start with an HTTP head, no partial
    // frame is offered. Otherwise the carrier sees whatever bytes the assembler still holds.
    std::optional<std::string_view> PartialFrame() const override {
        if (s_.rows_.Streaming() || s_.receive_.assembler.RepliesCarryHttpHead())
            return std::nullopt;
        return s_.receive_.assembler.BufferedBytes();
    }
    bool WantsReadProgress() const override { return s_.ProgressBar; }
    bool WantsTransferProgress() const override {
        // Read progress needs only ProgressBar. Transfer progress also needs an OnReadProgress
        // callback to report to.
        return s_.ProgressBar && static_cast<bool>(s_.OnReadProgress);
    }
    void ReportProgress(std::int64_t expected, std::int64_t received) override {
        s_.ReportProgress(expected, received);
    }

    void TransportFailed(const std::string& why) override {
        const std::string text = "TLS with the " + PeerText(s_) + " failed: " + why;
        // The wait is ended by force and the connection dropped before the failure is reported, so
        // no wait stays open behind the exception or the message. With seSocketErrorNoException
        // set, the text is shown to the user and nothing is thrown.
        s_.EndWait(true);
        s_.DropConnection();
        if (s_.SQLErrorHandling & seSocketErrorNoException) {
            s_.User().ShowError(text);
            return;
        }
        throw ERdaConnectException(text);
    }
    void StartSession() override { s_.ConnectSequence(); }
    void StartReconnectTimer() override { s_.connection_.StartReconnectTimer(); }

    IRdaSocketUser& User() override { return s_.User(); }

    TRdaCarrierSettings Settings() const override {
        // As in PeerText, the host name is preferred over the address. The web fields come from
        // the web-server settings object.
        return {
            .serverName = s_.Host().empty() ? s_.Address() : s_.Host(),
            .serverPort = s_.Port(),
            .silenceTimeoutMs = s_.connection_.SilenceTimeoutMs(),
            .tls = s_.connection_.Tls(),
            .web = *s_.webServer_,
            .routeServerAddress = s_.connection_.RouteServerAddress(),
            .routeServerPort = s_.connection_.RouteServerPort(),
        };
    }

    bool WantsStages() const override { return static_cast<bool>(s_.OnWinInetStatus); }
    void ReportStage(unsigned stage, const std::string& info) override {
        // Stage text is passed as a pointer with an explicit length, so the callback must not rely
        // on a terminating zero.
        if (s_.OnWinInetStatus)
            s_.OnWinInetStatus(&s_, stage, info.data(), static_cast<unsigned>(info.size()));
    }
    bool ReportToCustomErrorHandler(const std::string& text) override {
        // The return value is false when no handler is set, and the carrier then deals with the
        // error itself. Otherwise the handler gets a list whose single item holds the text.
        if (!s_.OnCustomSQLError) return false;
        TRdaParamList list;
        list.Add().AsString(text);
        s_.OnCustomSQLError(&s_, list);
        return true;
    }

  private:
    TRdaClientSocket& s_;
};

void TRdaClientSocket::ChooseCarrier() {
    // The carrier follows the web server's WinInet setting. The assembler is then told whether
    // replies from that carrier may begin with an HTTP head, because it must strip one before
    // reading frames.
    connection_.InstallCarrier(webServer_->WinInet());
    receive_.assembler.SetRepliesCarryHttpHead(connection_.Carrier()->RepliesMayCarryHttpHead());
}

// ---------------------------------------------------------------------------------------------
// Life

TRdaClientSocket::TRdaClientSocket()
    : webServer_(std::make_unique<TRdaWebServer>(this)),
      rows_({
          .transforms = transforms_,
          .assembler = receive_.assembler,
          .dataSets = dataSets_,
          .streamThreshold = [this] { return RowsStreamThreshold; },
          .readsCompressedFlag = [this] { return receive_.serverVersion >= 0.0; },
          .replyTaken =
              [this] {
                  // Each reply taken by the rows reader restarts the receive counters. With
                  // ProgressBar on, the bar is also reset to zero.
                  receive_.progress.Restart();
                  if (ProgressBar) ReportProgress(0, 0);
              },
          .endWait = [this] { EndWait(false); },
          .sendNow =
              [this](TRdaStringLine& message) {
                  // This path skips SendMessage's check for a wait in progress and never waits
                  // itself. It is how the rows reader sends its read-ahead requests while another
                  // wait may be running.
                  std::string data = message.Serialize();
                  TransformOutgoing(data);
                  const std::shared_ptr<TRdaCarrier> carrier = connection_.Carrier();
                  carrier->Send(FrameOutgoing(data), false);
              },
      }),
      connection_({
                      .reconnect = [this] { SetActive(true); },
                      .keepAlive =
                          [this] {
                              // An inactive socket sends nothing and returns false. Otherwise a
                              // keep-alive coded message goes out, which SendCodedMessage may
                              // follow with a reply wait when the carrier flushes.
                              if (!Active()) return false;
                              SendCodedMessage(rda::coded::kKeepAlive, "");
                              return true;
                          },
                  },
                  std::make_unique<CarrierHost>(*this)) {
    // Defaults are set first and ChooseCarrier runs last, so the first carrier is chosen with
    // these settings already in place.
    SetAddress("127.0.0.1");
    SetPort(9000);
    SetSilenceTimeoutMs(rda::kDefaultSilenceTimeoutMs);
    ChooseCarrier();
}

void TRdaClientSocket::SetTls(TRdaTlsSettings tls) {
    connection_.SetTls(std::move(tls));
    // Changing TLS can change which carrier applies, so the carrier and the assembler's HTTP head
    // setting are chosen again.
    ChooseCarrier();
}

void TRdaClientSocket::SetSilenceTimeoutMs(int ms) {
    connection_.SetSilenceTimeoutMs(ms);
    // The waiter's silence limit is read back from the connection instead of taken from ms, so it
    // matches whatever value the connection kept.
    connection_.Waiter().SilenceLimit = connection_.SilenceTimeoutMs();
}

TRdaClientSocket::~TRdaClientSocket() {
    // The order is: stop any running wait, drop a half-read rows stream, then tell each registered
    // dataset that the socket is gone.
    if (connection_.Waiter().InProgress()) connection_.Waiter().Stop();
    rows_.AbandonStream();
    for (IRdaDataSetLink* dataSet : dataSets_.All()) dataSet->SocketDestroyed(this);
}

void TRdaClientSocket::ConnectAndWait() {
    // The loop ends once the socket is active and the carrier is ready. It also ends when a socket
    // error has been recorded, which HandleSocketError notes, when EndWait ends the connect wait,
    // or when the process is told to terminate. The guard ends the connect wait on every exit,
    // including an exception thrown by a handler during WaitForEvents.
    SetActive(true);
    connection_.BeginConnectWait();
    struct EndConnectWait {
        TRdaSocketConnection& connection;
        ~EndConnectWait() { connection.EndConnectWait(); }
    } end{connection_};
    while ((!Active() || !connection_.Carrier()->Ready()) && connection_.LastSocketError() <= 0 &&
           connection_.ConnectWaiting() && !platform::TerminateRequested()) {
        platform::WaitForEvents(kLoopTurnMs, false);
    }
}

void TRdaClientSocket::DisconnectAndWait() {
    // The loop waits at most kDisconnectBound for the socket to go inactive, and the socket is
    // closed outright in either case.
    SetActive(false);
    const auto until = Clock::now() + kDisconnectBound;
    while (Active() && !platform::TerminateRequested() && Clock::now() < until)
        platform::WaitForEvents(kLoopTurnMs, false);
    CloseOutright();
}

bool TRdaClientSocket::IsConnected() const {
    // A route that connects for each request counts as connected even when no socket is open.
    return Active() || ConnectsPerRequest();
}

void TRdaClientSocket::RemoveDataSet(IRdaDataSetLink* dataSet) {
    // The rows reader forgets the dataset before the registry removes it.
    rows_.ForgetDataSet(dataSet);
    dataSets_.Remove(dataSet);
}

void TRdaClientSocket::HandleSocketEvent(TSocketEvent event) {
    const std::shared_ptr<TRdaCarrier> carrier = connection_.Carrier();
    // Only connect and read events count as activity for the silence bound. A disconnect does not
    // reset the bound.
    if (event == seConnect || event == seRead) connection_.Waiter().NoteActivity();
    switch (event) {
        case seConnect:
            HandleConnected();
            break;
        case seDisconnect:
            HandleDisconnected();
            break;
        case seRead:
            carrier->Readable();
            break;
        default:
            break;
    }
}

void TRdaClientSocket::HandleConnected() {
    // All state left by the previous connection is reset before the status changes. The carrier
    // hears of the new connection last.
    transforms_.ResetByteCounters();
    // A frame cut off by the previous connection must never be glued to this one's data.
    receive_.assembler.Clear();
    rows_.AbandonStream();
    receive_.progress.Restart();
    SetConnectStatus(TACConnectedToServer);
    const std::shared_ptr<TRdaCarrier> carrier = connection_.Carrier();
    carrier->Opened();
}

void TRdaClientSocket::HandleDisconnected() {
    const std::shared_ptr<TRdaCarrier> carrier = connection_.Carrier();
    // A rows reply cut off by the disconnect leaves nothing in its dataset.
    rows_.AbandonStream();
    // An update cut off with the connection is never installed; its window goes, and
    // ProgressBar, which the announcement set, goes off.
    if (updates_.Abandon(receive_.progress)) ProgressBar = false;
    rows_.Ahead().ConnectionLost();
    const std::string cutShort = carrier->ConnectionLost();
    // Setting the ping interval to zero turns the keep-alive off while no connection exists.
    SetKeepAlivePing(0);
    SetConnectStatus(TACDisconnectedFromServer);
    // The wait is ended by force, so a request still waiting on the stack returns instead of
    // waiting out its silence bound.
    EndWait(true);
    // Back to the anchor when the server it redirected to went away.
    if (const std::optional<TRdaAnchorRedirect::Place> anchor = anchor_.TakeFallBack()) {
        // The anchor's address and port replace the current ones with the host name cleared, and
        // the reconnect timer then connects to the anchor again.
        SetConnectStatus(TACConnectedToAnchor);
        SetHost("");
        SetAddress(anchor->address);
        SetPort(anchor->port);
        connection_.StartReconnectTimer();
    }
    transforms_.ResetByteCounters();
    const bool routine = carrier->AfterDisconnect();
    // "Disconnected from server!" is thrown only in one case: no OnDisconnect handler, a
    // disconnect the carrier does not call routine, a non-blocking client, no
    // seNoExceptionOnDisconnect flag, and an anchor that is not at its own end. In every other
    // case only a cut-short reply raises a protocol error.
    if (OnDisconnect || routine || ClientType != ctNonBlocking ||
        (SQLErrorHandling & seNoExceptionOnDisconnect) || anchor_.OwnEnd()) {
        if (!cutShort.empty()) throw ERdaProtocolError(cutShort);
        return;
    }
    throw ERdaConnectException("Disconnected from server!");
}

void TRdaClientSocket::DropConnection() {
    // Dropping a socket that is neither active nor open does nothing.
    if (!Active() && !Connection().IsOpen()) return;
    CloseOutright();
    try {
        // Any Exception from the disconnect handling is swallowed, so a drop never throws through
        // its caller.
        HandleDisconnected();
    } catch (const Exception&) {
    }
}

void TRdaClientSocket::RunBoundedWait() {
    // A wait that ended for any reason other than silence returns quietly.
    if (connection_.Waiter().Wait() != TRdaWaitEnd::kSilence) return;
    // A connection that went quiet in the middle of a frame cannot carry another reply.
    const bool replyUnderway = receive_.assembler.Buffered() > 0 || rows_.Streaming() ||
                               connection_.Carrier()->ReadingReply();
    const std::string silence = DurationText(connection_.SilenceTimeoutMs());
    const std::string text = replyUnderway
                                 ? "The reply from the " + PeerText(*this) +
                                       " stopped: nothing more arrived for " + silence
                                 : "No reply from the " + PeerText(*this) + " for " + silence;
    DropConnection();
    throw ERdaConnectException(text + "; the connection was closed.");
}

void TRdaClientSocket::SetKeepAlivePing(int minutes) {
    connection_.SetKeepAlivePing(minutes);
}

TRdaSocketEndpoint TRdaClientSocket::ConnectEndpoint() {
    const std::shared_ptr<TRdaCarrier> carrier = connection_.Carrier();
    // The carrier decides which endpoint to connect to, starting from the named one.
    return carrier->ConnectEndpoint(NamedEndpoint());
}

void TRdaClientSocket::HandleSocketError(int& errorCode) {
    const std::shared_ptr<TRdaCarrier> carrier = connection_.Carrier();
    const char* message = SocketErrorMessage(errorCode);
    // The carrier may know better what failed (a proxy on the way rather than the server).
    const std::string carrierText = carrier->SocketFailed(
        message ? std::string(message) : "socket error " + std::to_string(errorCode));
    // The recorded code is what ConnectAndWait checks to stop waiting.
    connection_.NoteSocketError(errorCode);
    if (OnError) {
        OnError(this, errorCode);
        // An OnError handler takes the error over, and clearing the code keeps the component from
        // raising its own error.
        errorCode = 0;
        return;
    }
    auto closeWhenInactive = [this](bool keepQuiet) {
        // The socket is closed only once it is no longer active.
        if (Active()) return;
        CloseOutright();
        if (!keepQuiet) {
            HandleDisconnected();
            return;
        }
        // The connection error says more than "Disconnected from server!" would: the
        // disconnect handling runs, and the error below is the one reported.
        try {
            HandleDisconnected();
        } catch (const ERdaConnectException&) {
        }
    };
    if (!message && carrierText.empty()) {
        EndWait(true);
        closeWhenInactive(false);
        return;  // the code stays: the component raises "Asynchronous socket error %d"
    }
    // The code is cleared because this socket reports the error itself.
    errorCode = 0;
    EndWait(true);
    closeWhenInactive(true);
    const std::string text = carrierText.empty()
                                 ? Format("%s at %s on Port:%d", message, Address(), Port())
                                 : carrierText;
    if (SQLErrorHandling & seSocketErrorNoException) {
        User().ShowError(text);
        return;
    }
    throw ESocketError(text);
}

// ---------------------------------------------------------------------------------------------
// Sending and waiting

std::string TRdaClientSocket::FrameOutgoing(const std::string& data) {
    return rda::FrameOutgoing(data);
}

void TRdaClientSocket::SendMessage(TRdaStringLine& message, bool waitForReply) {
    // A reply handler runs inside the wait of the request that is still on the stack (or of a
    // send waiting for room); a message it sends would race that request, so it is dropped.
    if (connection_.Waiter().InProgress() || connection_.Sending()) return;
    // Serialized text is transformed first and framed after, the same order the rows reader's
    // sendNow uses.
    std::string data = message.Serialize();
    TransformOutgoing(data);
    const std::shared_ptr<TRdaCarrier> carrier = connection_.Carrier();
    carrier->Send(FrameOutgoing(data), waitForReply);
    if (waitForReply) WaitForReply();
}

void TRdaClientSocket::SendRaw(const std::string& bytes) {
    const std::int64_t total = static_cast<std::int64_t>(bytes.size());
    // The callback first gets the total size, then the size of each piece written, and finally 0,
    // 0 from the guard, even when an exception is thrown.
    const bool progress = ProgressBar && OnReadProgress;
    if (progress) OnReadProgress(this, total, 0);
    struct EndProgress {
        TRdaClientSocket* self;
        bool on;
        ~EndProgress() {
            if (on) self->OnReadProgress(self, 0, 0);
        }
    } end{this, progress};
    struct EndSending {
        TRdaSocketConnection& connection;
        bool turned = false;
        ~EndSending() {
            // The sending flag always goes off at the end. Held input is released only if this
            // send turned it on.
            connection.SetSending(false);
            if (turned) platform::ReleaseHeldInput();
        }
    } endSending{connection_};
    std::size_t position = 0;
    // A SendChunkSize of zero or less falls back to 4096 bytes, so 10000 bytes go out as pieces of
    // 4096, 4096 and 1808.
    const std::size_t chunk = SendChunkSize > 0 ? static_cast<std::size_t>(SendChunkSize) : 4096;
    auto lastMoved = Clock::now();
    while (position < bytes.size()) {
        std::size_t piece = std::min(chunk, bytes.size() - position);
        long written = Connection().Send(bytes.data() + position, piece);
        if (written < 0) {
            // The server takes nothing now. The event loop keeps turning, input held back as
            // in the modal wait, until there is room or the silence bound passes.
            const int silenceMs = connection_.SilenceTimeoutMs();
            // The bound counts from the last piece that moved, not from the start of the send. A
            // silence timeout of zero waits for room without any limit.
            if (silenceMs > 0 && Clock::now() - lastMoved > std::chrono::milliseconds(silenceMs)) {
                const std::string text =
                    "The " + PeerText(*this) + " took no more of the request for " +
                    DurationText(silenceMs) + " (" + std::to_string(position) + " of " +
                    std::to_string(bytes.size()) + " bytes sent); the connection was closed.";
                DropConnection();
                throw ERdaConnectException(text);
            }
            // While the sending flag is on, SendMessage drops any message that event handlers try
            // to send.
            connection_.SetSending(true);
            endSending.turned = true;
            Connection().WaitWritable(kSendRoomSliceMs);
            platform::WaitForEvents(0, true);
            continue;
        }
        if (written == 0) return;
        position += static_cast<std::size_t>(written);
        lastMoved = Clock::now();
        connection_.Waiter().NoteActivity();
        if (progress) OnReadProgress(this, total, written);
    }
}

void TRdaClientSocket::WaitForReply() {
    const std::shared_ptr<TRdaCarrier> carrier = connection_.Carrier();
    // A carrier may decline to wait, and then only RaiseFailure runs.
    if (carrier->BeginReplyWait()) {
        if (carrier->CountsReplies()) connection_.EnterCountedWait();
        // A carrier that bounds its silence itself sees bytes move that this wait does not.
        struct RestoreSilenceLimit {
            TRdaSmartWait& waiter;
            int kept;
            ~RestoreSilenceLimit() { waiter.SilenceLimit = kept; }
        } restore{connection_.Waiter(), connection_.Waiter().SilenceLimit};
        // The guard puts the saved limit back when the wait ends, even when RunBoundedWait throws.
        if (carrier->BoundsItsOwnSilence()) connection_.Waiter().SilenceLimit = 0;
        RunBoundedWait();
    }
    carrier->RaiseFailure();
}

void TRdaClientSocket::EndWait(bool force) {
    // Ending the connect wait here also lets a running ConnectAndWait loop exit.
    connection_.EndConnectWait();
    const std::shared_ptr<TRdaCarrier> carrier = connection_.Carrier();
    if (!carrier->CountsReplies()) {
        carrier->ReplyHandled(force);
        return;
    }
    // The waiter is stopped only when LeaveCountedWait returns true and a wait is running. The
    // request outcome is marked ended in both cases.
    if (connection_.LeaveCountedWait(force) && connection_.Waiter().InProgress())
        connection_.Waiter().Stop();
    outcome_.RequestEnded();
}

std::string TRdaClientSocket::PacketsCutShortText() {
    // The message depends on whether the connection is still there.
    if (!IsConnected()) {
        return "The connection to the " + PeerText(*this) +
               " ended before the last packet of the result arrived; run the query again.";
    }
    return "The last packet of the result did not arrive from the " + PeerText(*this) +
           "; run the query again.";
}
