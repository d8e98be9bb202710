#include "dataclient/client_socket.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "dataclient/dataset_link.h"
#include "dataclient/frame.h"
#include "dataclient/http_request.h"
#include "dataclient/rows_reply_stream.h"
#include "dataclient/status_bar.h"
#include "platform/app_services.h"
#include "platform/timer.h"
#include "platform/user_messages.h"

namespace {

// How long one turn of ConnectAndWait / DisconnectAndWait may block waiting for an event.
// The loops end on a notification, so this only bounds how often the exit test runs.
constexpr int kLoopTurnMs = 50;
constexpr int kReconnectDelayMs = 500;

std::string Format(const char* pattern, const std::string& a, const std::string& b, int n) {
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, pattern, a.c_str(), b.c_str(), n);
    return buffer;
}

const char* SocketErrorMessage(int code) {
    switch (code) {
        case 10053:
            return "10053: Software caused connection abort.  The server terminated the "
                   "connection. It is possible that the server has terminated.";
        case 10054:
            return "10054: Software caused connection abort.  The server terminated the "
                   "connection. It is possible that the server has terminated.";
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

}  // namespace

TRdaClientSocket::TRdaClientSocket() : webServer_(std::make_unique<TRdaWebServer>(this)) {
    SetAddress("127.0.0.1");
    SetPort(9000);
}

TRdaClientSocket::~TRdaClientSocket() {
    if (waiter_.InProgress()) waiter_.Stop();
    AbandonRowsStream();
    for (auto& entry : dataSetRegistry_) entry.dataSet->SocketDestroyed(this);
    for (auto* pending : pendingOpens_) {
        bool registered = false;
        for (auto& entry : dataSetRegistry_) registered |= entry.dataSet == pending;
        if (!registered) pending->SocketDestroyed(this);
    }
}

// ---------------------------------------------------------------------------------------------
// Connection

void TRdaClientSocket::ConnectAndWait() {
    SetActive(true);
    lastSocketError_ = 0;
    connectWaiting_ = true;
    struct ClearFlag {
        bool& flag;
        ~ClearFlag() { flag = false; }
    } clear{connectWaiting_};
    while (!Active() && lastSocketError_ <= 0 && connectWaiting_ &&
           !platform::TerminateRequested()) {
        platform::WaitForEvents(kLoopTurnMs, false);
    }
}

void TRdaClientSocket::DisconnectAndWait() {
    SetActive(false);
    while (Active() && !platform::TerminateRequested()) platform::WaitForEvents(kLoopTurnMs, false);
    CloseWinsock();
}

bool TRdaClientSocket::IsConnected() const {
    return Active() || transportMode_ == 2;
}

void TRdaClientSocket::HandleSocketEvent(TSocketEvent event) {
    switch (event) {
        case seConnect:
            HandleConnected();
            break;
        case seDisconnect:
            HandleDisconnected();
            break;
        case seRead:
            HandleRead();
            break;
        default:
            break;
    }
}

void TRdaClientSocket::HandleConnected() {
    transforms_.ResetByteCounters();
    // A frame cut off by the previous connection must never be glued to this one's data.
    assembler_.Clear();
    AbandonRowsStream();
    httpReply_.Reset();
    firstChunkOfMessage_ = true;
    readTotal_ = 0;
    SetConnectStatus(TACConnectedToServer);
    if (transportMode_ == 2) {
        SendNextQueued();
    } else {
        ConnectSequence();
    }
}

void TRdaClientSocket::HandleDisconnected() {
    // A rows reply cut off by the disconnect leaves nothing in its dataset.
    AbandonRowsStream();
    const std::string cutShort = AbandonHttpReply();
    SetKeepAlivePing(0);
    SetConnectStatus(TACDisconnectedFromServer);
    EndWait(true);
    if (!anchorAddress_.empty() && pendingRedirect_.empty()) {
        // The server we were redirected to went away: fall back to the anchor.
        auto colon = anchorAddress_.rfind(':');
        std::string address = anchorAddress_.substr(0, colon);
        int port =
            colon == std::string::npos ? Port() : std::atoi(anchorAddress_.c_str() + colon + 1);
        anchorAddress_.clear();
        SetConnectStatus(TACConnectedToAnchor);
        SetHost("");
        SetAddress(address);
        SetPort(port);
        StartReconnectTimer();
    }
    transforms_.ResetByteCounters();
    if (OnDisconnect || transportMode_ == 2 || ClientType != ctNonBlocking ||
        (SQLErrorHandling & seNoExceptionOnDisconnect) || !pendingRedirect_.empty()) {
        if (transportMode_ == 2 && !outQueue_.empty()) StartReconnectTimer();
        if (!cutShort.empty()) throw ERdaProtocolError(cutShort);
        return;
    }
    throw ERdaConnectException("Disconnected from server!");
}

void TRdaClientSocket::StartReconnectTimer() {
    if (!reconnectTimer_) {
        reconnectTimer_ = std::make_unique<platform::Timer>();
        reconnectTimer_->SetOnTimer([this] {
            reconnectTimer_->SetEnabled(false);
            SetActive(true);
        });
    }
    reconnectTimer_->SetEnabled(false);
    reconnectTimer_->SetInterval(kReconnectDelayMs);
    reconnectTimer_->SetEnabled(true);
}

void TRdaClientSocket::SetKeepAlivePing(int minutes) {
    keepAlivePing_ = minutes;
    if (minutes <= 0) {
        keepAliveTimer_.reset();
        return;
    }
    if (!keepAliveTimer_) {
        keepAliveTimer_ = std::make_unique<platform::Timer>();
        keepAliveTimer_->SetOnTimer([this] {
            if (Active()) {
                SendCodedMessage(rda::coded::kKeepAlive, "");
            } else {
                keepAliveTimer_->SetEnabled(false);
            }
        });
    }
    keepAliveTimer_->SetInterval(minutes * 60000);
    keepAliveTimer_->SetEnabled(true);
}

void TRdaClientSocket::HandleSocketError(int& errorCode) {
    if (transportMode_ == 2) {
        // The user is told about the failed connection; its queued requests are given up
        // rather than retried every 500 ms against a server that refuses them.
        outQueue_.clear();
        EndWait(true);
    }
    lastSocketError_ = errorCode;
    if (OnError) {
        OnError(this, errorCode);
        errorCode = 0;
        return;
    }
    const char* message = SocketErrorMessage(errorCode);
    auto closeWhenInactive = [this](bool keepQuiet) {
        if (Active()) return;
        CloseWinsock();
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
    if (!message) {
        EndWait(true);
        closeWhenInactive(false);
        return;  // the code stays: the component raises "Asynchronous socket error %d"
    }
    const int code = errorCode;
    errorCode = 0;
    EndWait(true);
    closeWhenInactive(true);
    std::string text = Format("%s at %s on Port:%d", message, Address(), Port());
    (void)code;
    if (SQLErrorHandling & seSocketErrorNoException) {
        platform::CurrentUserMessages().Error(text, platform::ApplicationTitle());
        return;
    }
    throw ESocketError(text);
}

// ---------------------------------------------------------------------------------------------
// Status

void TRdaClientSocket::SetStatusBar(TRdaStatusBar* bar) {
    statusBar_ = bar;
    if (statusBar_) ShowStatusText(ConnectStatusText());
}

void TRdaClientSocket::SetConnectStatus(TClientAnchorStatus status) {
    anchorStatus_ = status;
    std::string text = ConnectStatusText();
    if (OnConnectStatusChange) OnConnectStatusChange(this, text);
    ShowStatusText(text);
}

std::string TRdaClientSocket::ConnectStatusText() const {
    switch (anchorStatus_) {
        case TACNoAnchor:
            return "No Connection";
        case TACConnectedToAnchor:
            return Active() ? "Connected to Anchor" : "Disconnected, Anchor Available";
        case TACConnectedToServer:
            return "Connected to Server";
        case TACDisconnectedFromAnchor:
            return "Disconnected from Anchor, attempting to Reconnect";
        case TACDisconnectedFromServer:
            return "Disconnected from Server";
        case TAAnchorReDirect:
            return "Connecting from Anchor to Server " + Address() + ":" + std::to_string(Port());
    }
    return {};
}

void TRdaClientSocket::ShowStatusText(const std::string& text) {
    if (!statusBar_) return;
    if (statusBar_->SimplePanel()) {
        statusBar_->SetSimpleText(text);
    } else {
        statusBar_->SetPanelText(0, text);
    }
}

void TRdaClientSocket::ShowPanelText(int panel, const std::string& text) {
    if (statusBar_) statusBar_->SetPanelText(panel, text);
}

// ---------------------------------------------------------------------------------------------
// Send path and waits

std::string TRdaClientSocket::FrameOutgoing(const std::string& data) {
    return rda::FrameOutgoing(data);
}

void TRdaClientSocket::SendMessage(TRdaStringLine& message, bool waitForReply) {
    // A reply handler runs inside the wait of the request that is still on the stack; a
    // message it sends would race that request's reply, so it is dropped.
    if (waiter_.InProgress()) return;
    std::string data = message.Serialize();
    TransformOutgoing(data);
    std::string frame = FrameOutgoing(data);
    if (transportMode_ == 0) {
        SendRaw(frame);
    } else {
        if (!webServer_->WinInet) {
            frame = rda::HttpTunnelRequest(webServer_->RdaHttpDll, routeServerAddress_,
                                           routeServerPort_, frame);
        }
        if (Active()) {
            SendRaw(frame);
        } else {
            outQueue_.push_back({std::move(frame), waitForReply});
        }
    }
    if (waitForReply) WaitForReply();
}

void TRdaClientSocket::SendRaw(const std::string& bytes) {
    const std::int64_t total = static_cast<std::int64_t>(bytes.size());
    const bool progress = ProgressBar && OnReadProgress;
    if (progress) OnReadProgress(this, total, 0);
    struct EndProgress {
        TRdaClientSocket* self;
        bool on;
        ~EndProgress() {
            if (on) self->OnReadProgress(self, 0, 0);
        }
    } end{this, progress};
    std::size_t position = 0;
    const std::size_t chunk = SendChunkSize > 0 ? static_cast<std::size_t>(SendChunkSize) : 4096;
    while (position < bytes.size()) {
        std::size_t piece = std::min(chunk, bytes.size() - position);
        long written = Winsock().Send(bytes.data() + position, piece);
        if (written < 0) {
            // The socket's buffer is full: let the peer drain it, then retry the piece.
            Winsock().WaitWritable(10);
            continue;
        }
        if (written == 0) return;
        position += static_cast<std::size_t>(written);
        if (progress) OnReadProgress(this, total, written);
    }
}

void TRdaClientSocket::WaitForReply() {
    if (transportMode_ == 2) {
        if (webServer_->WinInet) {
            RunHttpExchange();
            return;
        }
        // A request written on a connection kept alive from the previous one waits for its
        // reply like any other; only a socket without a connection has to open one first (its
        // connect handler writes the queued request).
        if (!Active()) SetActive(true);
    }
    ++waitDepth_;
    waiter_.Wait();
}

void TRdaClientSocket::EndWait(bool force) {
    connectWaiting_ = false;
    if (transportMode_ == 2) {
        SendNextQueued();
        return;
    }
    if (waitDepth_ > 0) --waitDepth_;
    if (force || waitDepth_ == 0) StopWaiter();
    requestPending_ = false;
}

void TRdaClientSocket::StopWaiter() {
    if (waiter_.InProgress()) waiter_.Stop();
}

void TRdaClientSocket::SendNextQueued() {
    if (!outQueue_.empty()) {
        // Without a connection the request stays queued: for the reconnect that follows a
        // disconnect, or, on the HTTP stack's carrier, for the HTTP exchange.
        if (!Active()) return;
        QueuedFrame entry = std::move(outQueue_.front());
        outQueue_.pop_front();
        SendRaw(entry.frame);
        if (entry.waitForReply) waiter_.Wait();
    } else if (waiter_.InProgress()) {
        StopWaiter();
    }
}

// ---------------------------------------------------------------------------------------------
// Receive path

void TRdaClientSocket::HandleRead() {
    if (transportMode_ == 2) {
        std::string bytes = ReadHttpReply();
        if (IsHttpErrorReply(bytes)) return;
        if (!bytes.empty()) ProcessReceived(bytes);
    } else if (ProgressBar) {
        std::string bytes = ReadWithProgress();
        if (!bytes.empty()) ProcessReceived(bytes);
    } else {
        // Bounded pieces, each handed on at once: a large reply never piles up here.
        for (;;) {
            std::string bytes = ReadAvailable();
            if (bytes.empty()) break;
            ProcessReceived(bytes);
            if (bytes.size() < kReadPieceLimit) break;
        }
    }
}

std::string TRdaClientSocket::ReadAvailable() {
    // Small first, so that the usual short reply costs no large buffer; doubling after each
    // full receive up to the piece limit.
    std::string result;
    std::size_t used = 0;
    std::size_t room = 16 * 1024;
    while (used < kReadPieceLimit) {
        if (result.size() == used) result.resize(std::min(kReadPieceLimit, used + room));
        const long n = Winsock().Receive(result.data() + used, result.size() - used);
        if (n <= 0) break;
        used += static_cast<std::size_t>(n);
        if (used == result.size()) room *= 2;
    }
    result.resize(used);
    return result;
}

std::string TRdaClientSocket::ReadWithProgress() {
    std::string result;
    char piece[4096];
    std::int64_t readInEvent = 0;
    for (;;) {
        long n = Winsock().Receive(piece, sizeof piece);
        if (n <= 0) break;
        if (firstChunkOfMessage_ && n >= 4) {
            std::int32_t length;
            std::memcpy(&length, piece, 4);
            expectedTotal_ = static_cast<std::int64_t>(length) + 4;
            firstChunkOfMessage_ = false;
        } else {
            ReportProgress(expectedTotal_, readInEvent + n + readTotal_);
        }
        result.append(piece, static_cast<std::size_t>(n));
        readInEvent += n;
    }
    readTotal_ += readInEvent;
    return result;
}

void TRdaClientSocket::ReportProgress(std::int64_t expected, std::int64_t received) {
    if (OnReadProgress) OnReadProgress(this, expected, received);
}

void TRdaClientSocket::ProcessReceived(std::string& bytes) {
    std::string firstError;
    // Later replies are not held hostage by a bad one: they are dispatched too, and the first
    // failure is reported afterwards.
    const ErrorNote note = [&](const std::exception& e) {
        if (firstError.empty()) firstError = e.what();
    };
    std::string_view rest(bytes);
    if (rowsStream_) rest.remove_prefix(FeedRowsStream(bytes.data(), bytes.size(), note));
    if (!rowsStream_) {
        try {
            assembler_.Append(rest);
        } catch (const std::exception& e) {
            // Frames completed before the damaged length are still delivered below.
            note(e);
        }
        while (assembler_.HasMessage()) {
            try {
                std::string body = assembler_.TakeMessage();
                firstChunkOfMessage_ = true;
                readTotal_ = 0;
                if (ProgressBar) ReportProgress(0, 0);
                TransformIncoming(body);
                if (body.empty()) continue;
                std::lock_guard lock(dispatchSection_);
                TRdaStringLine message;
                message.Read(std::move(body));
                DispatchMessage(message);
            } catch (const std::exception& e) {
                note(e);
            }
        }
        StartRowsStream(note);
    }
    if (!firstError.empty()) throw ERdaProtocolError(firstError);
}

// ---------------------------------------------------------------------------------------------
// Large rows replies, read while they arrive

void TRdaClientSocket::StartRowsStream(const ErrorNote& note) {
    if (transportMode_ != 0 || !transforms_.IncomingIsBytewise()) return;
    const std::optional<TRdaMessageStack::PartialFrame> partial = assembler_.Partial();
    if (!partial || static_cast<std::size_t>(partial->length) < RowsStreamThreshold) return;
    // The head (header, packet code, first rows bytes) is in the first few bytes; a message
    // that puts its rows text further in is read whole.
    constexpr std::size_t kLook = 4096;
    std::string head(partial->body.substr(0, kLook));
    transforms_.DecodeIncomingPiece(head.data(), head.size());
    const bool readsFlag = serverVersionNumber_ >= 0.0;
    TRdaRowsReplyStream::Head info;
    if (TRdaRowsReplyStream::Inspect(head, static_cast<std::size_t>(partial->length), readsFlag,
                                     info) != TRdaRowsReplyStream::Verdict::kYes) {
        return;
    }
    IRdaDataSetLink* dataSet = FindDataSet(info.objectId);
    if (!dataSet) return;
    std::unique_ptr<IRdaRowsReceiver> receiver;
    try {
        std::lock_guard lock(rowsSection_);
        receiver = dataSet->BeginRows(info.packetCode);
    } catch (const std::exception& e) {
        note(e);
        return;
    }
    if (!receiver) return;
    rowsStream_ = std::make_unique<TRdaRowsReplyStream>(
        info, static_cast<std::size_t>(partial->length), readsFlag, std::move(receiver));
    rowsStreamDataSet_ = dataSet;
    ++streamedRowsReplies_;
    std::string buffered(partial->body);
    assembler_.DropPartial();
    FeedRowsStream(buffered.data(), buffered.size(), note);
}

std::size_t TRdaClientSocket::FeedRowsStream(char* bytes, std::size_t size, const ErrorNote& note) {
    const std::size_t n = std::min(size, rowsStream_->Remaining());
    transforms_.DecodeIncomingPiece(bytes, n);
    {
        std::lock_guard dispatch(dispatchSection_);
        std::lock_guard rows(rowsSection_);
        rowsStream_->Feed(std::string_view(bytes, n));
    }
    if (rowsStream_->Complete()) FinishRowsStream(note);
    return n;
}

void TRdaClientSocket::FinishRowsStream(const ErrorNote& note) {
    std::unique_ptr<TRdaRowsReplyStream> stream = std::move(rowsStream_);
    IRdaDataSetLink* dataSet = stream->HasReceiver() ? rowsStreamDataSet_ : nullptr;
    rowsStreamDataSet_ = nullptr;
    transforms_.CountIncomingBody(stream->BodyLength());
    firstChunkOfMessage_ = true;
    readTotal_ = 0;
    if (ProgressBar) ReportProgress(0, 0);
    bool expectsParams = false;
    try {
        std::lock_guard dispatch(dispatchSection_);
        std::lock_guard rows(rowsSection_);
        const bool flagApplies = Compression() != acRdaCompress && Compression() != acUserDefined;
        stream->Finish(flagApplies);
        if (dataSet) expectsParams = dataSet->ExpectsOutputParams();
    } catch (const std::exception& e) {
        note(e);
        return;
    }
    if (!dataSet || !expectsParams) EndWait(false);
}

void TRdaClientSocket::AbandonRowsStream() {
    if (!rowsStream_) return;
    std::unique_ptr<TRdaRowsReplyStream> stream = std::move(rowsStream_);
    rowsStreamDataSet_ = nullptr;
    std::lock_guard rows(rowsSection_);
    try {
        stream->Abandon();
    } catch (const std::exception&) {
        // Called on disconnect, reconnect and destruction, where no one could act on it: the
        // dataset is left with whatever part of the rows it could not give back.
    }
}

// ---------------------------------------------------------------------------------------------
// The web-server route

void TRdaClientSocket::ApplyUseWebServer(bool value) {
    if (value) {
        transportMode_ = 2;
        assembler_.SetTransportMode(2);
        if (!webServer_->RdaServerAddress.empty()) {
            routeServerAddress_ = webServer_->RdaServerAddress;
        } else if (!Address().empty()) {
            routeServerAddress_ = Address();
        } else {
            routeServerAddress_ = Host();
        }
        routeServerPort_ = webServer_->RdaServerPort;
        SetHost(webServer_->WebServerAddress);
        SetPort(webServer_->WebServerPort);
        directRoute_ = false;
        if (!Active()) SetAddress("");
        ShowPanelText(0, "");
        if (webServer_->WinInetToStatusBar && !OnWinInetStatus) {
            // Bound to this socket, not to the sender: a dataset's private copy has no status
            // bar of its own, and its stages show in this socket's bar.
            OnWinInetStatus = [this](TRdaClientSocket*, unsigned status, const void*, unsigned) {
                ShowWinInetStatusText(status);
            };
        }
        return;
    }
    transportMode_ = 0;
    assembler_.SetTransportMode(0);
    directRoute_ = true;
    routeServerAddress_.clear();
    routeServerPort_ = 0;
    ClientType = ctNonBlocking;
    if (Address().empty() && Host().empty() && !webServer_->RdaServerAddress.empty()) {
        const std::string& target = webServer_->RdaServerAddress;
        char first = target[0];
        if ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z')) {
            SetHost(target);
        } else {
            SetAddress(target);
        }
        SetPort(webServer_->RdaServerPort);
    }
}

void TRdaClientSocket::SetWebServerRoute(const std::string& webServerHost,
                                         const std::string& rdaServerAddress, int rdaServerPort,
                                         int webServerPort, const std::string& httpDll) {
    transportMode_ = 2;
    assembler_.SetTransportMode(2);
    SetAddress("");
    SetHost(webServerHost);
    SetPort(webServerPort);
    directRoute_ = false;
    webServer_->RdaHttpDll = httpDll;
    webServer_->WebServerAddress = webServerHost;
    webServer_->WebServerPort = webServerPort;
    webServer_->RdaServerAddress = rdaServerAddress;
    webServer_->RdaServerPort = rdaServerPort;
    routeServerAddress_ = rdaServerAddress;
    routeServerPort_ = rdaServerPort;
}
