#pragma once
// TRdaClientSocket: the client end of the data protocol. One TCP connection to the data server
// (or, on the web-server route, one HTTP exchange per request); requests become messages that
// are transformed, framed and written; replies are cut out of the stream, transformed back and
// dispatched by token. A caller that needs a reply runs the modal wait, which the reply's
// handler ends. Everything runs on the GUI thread.
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "dataclient/custom_client_socket.h"
#include "dataclient/http_reply_reader.h"
#include "dataclient/message_stack.h"
#include "dataclient/protocol_codes.h"
#include "dataclient/smart_wait.h"
#include "dataclient/string_line.h"
#include "dataclient/transforms.h"
#include "dataclient/web_server.h"

class TRdaRowsReplyStream;

class IRdaDataSetLink;
class TRdaParamList;
class TRdaStatusBar;
namespace platform {
class Timer;
}

class ERdaProtocolError : public Exception {
  public:
    using Exception::Exception;
};
class ERdaConnectException : public Exception {
  public:
    using Exception::Exception;
};
class ERdaSQLException : public Exception {
  public:
    using Exception::Exception;
};

enum TClientAnchorStatus {
    TACNoAnchor,
    TACConnectedToAnchor,
    TACConnectedToServer,
    TACDisconnectedFromAnchor,
    TACDisconnectedFromServer,
    TAAnchorReDirect,
};

enum TRdaSQLErrorType : unsigned {
    seAsExceptions = 1u << 0,
    seToStatusBar = 1u << 1,
    seSocketErrorNoException = 1u << 2,
    seNoExceptionOnDisconnect = 1u << 3,
    seRouteCookieErrorsToLogin = 1u << 4,
};
using TRdaSQLErrorHandling = unsigned;

enum TLoginType { ltLoginDlg = 0, ltLoginNoDlg = 1, ltNoChallenge = 2 };
enum TRdaConnectAction {
    caNone,
    caFastConnect,
    caFastConnectCombo,
    caCustomConnect,
    caUseDesignAddress
};
enum TServerMetaCacheOptions { smNoCache, smFetchOnValidate, smLoadFromFile };

class TRdaClientSocket : public TRdaCustomClientSocket {
  public:
    using TNotifyEvent = std::function<void(TRdaClientSocket* sender)>;
    using TRdaClientStatechangeEvent =
        std::function<void(TRdaClientSocket* sender, const std::string& connectStatus)>;
    using TRdaSmartReadEvent =
        std::function<void(TRdaClientSocket* sender, std::int64_t expected, std::int64_t received)>;
    using TRdaSQLErrorEvent =
        std::function<void(TRdaClientSocket* sender, const std::string& text)>;
    using TRdaCustomSQLErrorEvent =
        std::function<void(TRdaClientSocket* sender, TRdaParamList& errors)>;
    using TServerAsyncExceptionEvent = std::function<void(TRdaClientSocket* sender, int errorToken,
                                                          TRdaParamList& errors, bool& handled)>;
    using TRdaCodedMessageEvent =
        std::function<void(TRdaClientSocket* sender, int code, const std::string& text)>;
    using TRdaCodedStreamEvent =
        std::function<void(TRdaClientSocket* sender, int code, const std::string& stream)>;
    using TRdaCodedParamListEvent =
        std::function<void(TRdaClientSocket* sender, int code, TRdaParamList& list)>;
    using TRdaTextEvent = std::function<void(TRdaClientSocket* sender, const std::string& text)>;
    using TServerUtilityInfoEvent =
        std::function<void(TRdaClientSocket* sender, int code, TRdaParamList& list)>;
    using TRdaClientTerminatedEvent =
        std::function<void(TRdaClientSocket* sender, const std::string& message, bool& handled)>;
    using TFileSegmentStreamEvent = std::function<void(
        TRdaClientSocket* sender, const std::string& localFileName, std::int64_t currentSize,
        std::int64_t totalSize, std::int64_t fileSize)>;
    using TRdaLoginEvent = std::function<void(TRdaClientSocket* sender, bool clientVerified)>;
    using TRdaLoginParamsEvent =
        std::function<void(TRdaClientSocket* sender, bool clientVerified, TRdaParamList& params)>;
    using TCustomObjectEvent = std::function<void(
        TRdaClientSocket* sender, int token, const std::string& objectName, TRdaParamList& list)>;
    // A status notification of the HTTP exchange (rda::WinInetStatus code, detail bytes).
    using TWinInetStatusEvent = std::function<void(TRdaClientSocket* sender, unsigned status,
                                                   const void* info, unsigned length)>;

    TRdaClientSocket();
    ~TRdaClientSocket() override;

    // ---- published settings ----
    TRdaWebServer& WebServer() { return *webServer_; }
    const TRdaWebServer& WebServer() const { return *webServer_; }
    TRdaTransforms& Transforms() { return transforms_; }
    TRdaEncryption Encryption() const { return transforms_.Encryption(); }
    void SetEncryption(TRdaEncryption value) { transforms_.SetEncryption(value); }
    TRdaCompression Compression() const { return transforms_.Compression(); }
    void SetCompression(TRdaCompression value) { transforms_.SetCompression(value); }
    const std::string& EncryptKeyIn() const { return transforms_.EncryptKeyIn(); }
    const std::string& EncryptKeyOut() const { return transforms_.EncryptKeyOut(); }
    void SetEncryptKeyIn(const std::string& key) { transforms_.SetEncryptKeyIn(key); }
    void SetEncryptKeyOut(const std::string& key) { transforms_.SetEncryptKeyOut(key); }
    const std::string& UserName() const { return transforms_.UserName; }
    void SetUserName(const std::string& value) { transforms_.UserName = value; }
    const std::string& Password() const { return transforms_.Password; }
    void SetPassword(const std::string& value) { transforms_.Password = value; }
    std::int32_t CookieId() const { return transforms_.CookieId; }
    void SetCookieId(std::int32_t id) { transforms_.CookieId = id; }

    std::string ApplicationName;
    std::string ApplicationVersion;
    TLoginType AutoLoginDlg = ltNoChallenge;
    int LoginMaxAttempts = 0;
    TRdaConnectAction ConnectAction = caFastConnectCombo;
    TRdaSQLErrorHandling SQLErrorHandling = seAsExceptions;
    std::string SQLTransactionStart = "BEGIN TRANSACTION";
    std::string SQLTransactionEnd = "COMMIT";
    unsigned SQLOptions = 0;
    TServerMetaCacheOptions CacheMetaDataOptions = smNoCache;
    std::string CacheMetaDataFileName;
    std::string PatchFile;
    std::string DateMaskForSQL;
    std::string TimeMaskForSQL;
    std::string DateTimeMaskForSQL;
    std::string UpdateSQLSyntax;
    bool ProgressBar = false;
    // Rows replies with a body of at least this many bytes are handed to their dataset piece by
    // piece while they arrive, instead of being held whole first (direct route, byte-wise
    // transforms, a dataset that can take them so).
    std::size_t RowsStreamThreshold = std::size_t{1} << 20;
    // How many rows replies this socket has handed on in pieces.
    int StreamedRowsReplies() const { return streamedRowsReplies_; }
    TWaitingCursor CursorOnQueries() const { return waiter_.WaitingCursor; }
    void SetCursorOnQueries(TWaitingCursor value) { waiter_.WaitingCursor = value; }

    int KeepAlivePing() const { return keepAlivePing_; }
    void SetKeepAlivePing(int minutes);

    TRdaStatusBar* StatusBar() const { return statusBar_; }
    // Shows the current status text at once. The owner sets it back to nullptr before the bar
    // goes away.
    void SetStatusBar(TRdaStatusBar* bar);

    // ---- events ----
    TRdaClientStatechangeEvent OnConnectStatusChange;
    TRdaSmartReadEvent OnReadProgress;
    TRdaSQLErrorEvent OnSQLError;
    TRdaCustomSQLErrorEvent OnCustomSQLError;
    TServerAsyncExceptionEvent OnServerAsyncException;
    TRdaCodedMessageEvent OnCodedMessage;
    TRdaCodedStreamEvent OnCodedStream;
    TRdaCodedParamListEvent OnCodedParamList;
    TRdaTextEvent OnChatMessage;
    TRdaTextEvent OnServerBroadcast;
    TServerUtilityInfoEvent OnServerUtilityInfoEvent;
    TRdaClientTerminatedEvent OnTerminateMessageFromServer;
    TFileSegmentStreamEvent OnFileSegmentArrive;
    TRdaLoginEvent OnLoginAttempt;
    TRdaLoginParamsEvent OnLoginParamsAttempt;
    TCustomObjectEvent OnCustomObject;
    // Called on the GUI thread, in order, while the exchange runs.
    TWinInetStatusEvent OnWinInetStatus;

    // ---- state ----
    TClientAnchorStatus AnchorStatus() const { return anchorStatus_; }
    bool DirectRoute() const { return directRoute_; }
    std::uint8_t TransportMode() const { return transportMode_; }
    const std::string& RouteServerAddress() const { return routeServerAddress_; }
    int RouteServerPort() const { return routeServerPort_; }
    int LastSocketError() const { return lastSocketError_; }
    bool RequestPending() const { return requestPending_; }
    double ServerVersionNumber() const { return serverVersionNumber_; }
    const std::string& ReplyText() const { return replyText_; }
    int WaitDepth() const { return waitDepth_; }
    int LoginAttempts() const { return loginAttempts_; }
    std::size_t OutQueueCount() const { return outQueue_.size(); }
    TRdaSmartWait& Waiter() { return waiter_; }
    TRdaMessageStack& Assembler() { return assembler_; }
    int SendChunkSize = 4096;

    // ---- connection and framing ----
    // Starts the connect and processes window messages until Active, a socket error, or
    // EndWait. No time limit of its own.
    void ConnectAndWait();
    // Disconnects, processes window messages while still Active, then closes outright.
    void DisconnectAndWait();
    void SendMessage(TRdaStringLine& message, bool waitForReply);
    void WaitForReply();
    void EndWait(bool force);
    virtual void SendRaw(const std::string& bytes);
    bool IsConnected() const;
    void SetConnectStatus(TClientAnchorStatus status);
    std::string ConnectStatusText() const;

    // ---- requests and replies ----
    int DataSetId(IRdaDataSetLink* dataSet);
    IRdaDataSetLink* FindDataSet(int id) const;
    // Called by a dataset that goes away.
    void RemoveDataSet(IRdaDataSetLink* dataSet);
    // A dataset waiting for this socket to connect; opened again by the connect sequence.
    void RegisterPendingOpen(IRdaDataSetLink* dataSet);
    void SendSelect(IRdaDataSetLink* dataSet, const std::string& dataBase, std::string& errorText,
                    const std::string& paramsText, unsigned options, int rowsToReturn,
                    const std::string& sqlText);
    // Next packet of a result (sent with waiting) and release of a server cursor (no wait).
    void SendNextPacket(IRdaDataSetLink* dataSet, int cursorId, int rowsToReturn, unsigned options);
    void SendReleaseCursor(IRdaDataSetLink* dataSet);
    std::string TakeServerError();
    void RequestServerInfo(int code, const std::string& text);
    void SendCodedMessage(int code, const std::string& text);
    void SendCodedParamList(int code, TRdaParamList* list, std::string& replyText, bool wait);

    // ---- the web-server route ----
    // Switches between the direct and the web-server route (WebServer().UseWebServer's setter).
    void ApplyUseWebServer(bool value);
    void SetWebServerRoute(const std::string& webServerHost, const std::string& rdaServerAddress,
                           int rdaServerPort, int webServerPort, const std::string& httpDll);
    // A new socket, never connected, carrying this one's settings: what a dataset sends
    // through on the web-server route.
    std::unique_ptr<TRdaClientSocket> CreateCopy();
    // Copies the settings a dataset's private copy needs; the cookie id travels both ways.
    void CopySettingsTo(TRdaClientSocket& target);

  protected:
    // Overridable steps of the send and receive paths.
    virtual void TransformOutgoing(std::string& data) { transforms_.TransformOutgoing(data); }
    virtual void TransformIncoming(std::string& data) { transforms_.TransformIncoming(data); }
    virtual std::string FrameOutgoing(const std::string& data);
    virtual bool IsHttpErrorReply(const std::string& text);
    virtual void DispatchMessage(TRdaStringLine& message);
    virtual std::string ReadHttpReply();
    // At most kReadPieceLimit bytes of what the connection has; HandleRead calls it again
    // while it returns full pieces.
    virtual std::string ReadAvailable();
    static constexpr std::size_t kReadPieceLimit = 256 * 1024;
    virtual std::string ReadWithProgress();
    virtual void HandleServerInfo(int code, TRdaParamList& list);
    void HandleSocketEvent(TSocketEvent event) override;
    void HandleSocketError(int& errorCode) override;
    virtual void HandleConnected();
    virtual void SendLogin();
    // The HTTP exchange of the web-server route for the first queued frame.
    virtual void RunHttpExchange();

    // Reply handling shared by the socket read path and the HTTP exchange: assemble, take
    // complete messages, transform and dispatch. Errors become ERdaProtocolError.
    // The bytes may be decoded in place (a large rows reply is read without copying them).
    void ProcessReceived(std::string& bytes);

  private:
    struct QueuedFrame {
        std::string frame;
        bool waitForReply;
    };
    struct DataSetEntry {
        std::string id;
        IRdaDataSetLink* dataSet;
    };

    void HandleDisconnected();
    void HandleRead();
    void StopWaiter();
    void SendNextQueued();
    void ConnectSequence();
    void HandleRowsReply(TRdaStringLine& message, int objectId);
    void HandleSqlError(TRdaStringLine& message);
    void HandleCodedParamList(TRdaStringLine& message, int token);
    void HandleFileSegment(TRdaParamList& list);
    void HandleServerException(TRdaStringLine& message);
    void HandleAnchorRedirect(TRdaStringLine& message);
    void HandleLoginReply(TRdaStringLine& message);
    void ShowStatusText(const std::string& text);
    void ShowPanelText(int panel, const std::string& text);
    void StartReconnectTimer();
    void ReportProgress(std::int64_t expected, std::int64_t received);
    // One HTTP exchange of the HTTP stack's carrier for the first queued frame.
    void RunOneHttpExchange();
    // The status-text handler of WinInetToStatusBar: the stage's text in panel 1.
    void ShowWinInetStatusText(unsigned status);
    // On disconnect: forgets a partly read HTTP reply; returns the error text when one was
    // cut short, else empty.
    std::string AbandonHttpReply();

    std::unique_ptr<TRdaWebServer> webServer_;
    TRdaTransforms transforms_;
    TRdaMessageStack assembler_;
    // A large rows reply being read while it arrives (see RowsStreamThreshold).
    std::unique_ptr<TRdaRowsReplyStream> rowsStream_;
    IRdaDataSetLink* rowsStreamDataSet_ = nullptr;
    int streamedRowsReplies_ = 0;
    using ErrorNote = std::function<void(const std::exception&)>;
    void StartRowsStream(const ErrorNote& note);
    // Decodes and takes what belongs to the rows reply from the front of `bytes`; returns how
    // many bytes that was.
    std::size_t FeedRowsStream(char* bytes, std::size_t size, const ErrorNote& note);
    void FinishRowsStream(const ErrorNote& note);
    void AbandonRowsStream();
    TRdaSmartWait waiter_;
    TRdaStatusBar* statusBar_ = nullptr;
    std::unique_ptr<platform::Timer> keepAliveTimer_;
    std::unique_ptr<platform::Timer> reconnectTimer_;
    std::recursive_mutex dispatchSection_;
    std::recursive_mutex rowsSection_;

    TClientAnchorStatus anchorStatus_ = TACNoAnchor;
    bool directRoute_ = true;
    std::uint8_t transportMode_ = 0;
    std::string routeServerAddress_;
    int routeServerPort_ = 0;
    std::deque<QueuedFrame> outQueue_;
    int waitDepth_ = 0;
    bool connectWaiting_ = false;
    int lastSocketError_ = 0;
    bool requestPending_ = false;
    bool serverErrorPending_ = false;
    std::string replyText_;
    bool raiseSqlErrorAtOnce_ = false;
    std::vector<DataSetEntry> dataSetRegistry_;
    std::vector<IRdaDataSetLink*> pendingOpens_;
    int lastDataSetId_ = 0;
    double serverVersionNumber_ = 0.0;
    bool rowsWithFieldDefs_ = false;
    int loginAttempts_ = 0;
    int keepAlivePing_ = 0;
    bool firstChunkOfMessage_ = true;
    std::int64_t readTotal_ = 0;
    std::int64_t expectedTotal_ = 0;
    std::string anchorAddress_;  // "address:port" of the anchor after a redirect
    std::string pendingRedirect_;
    std::string fileSegmentName_;
    std::int64_t fileSegmentSize_ = 0;
    rda::HttpReplyReader httpReply_;

    friend class TRdaWebServer;
};
