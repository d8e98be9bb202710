#pragma once
// TRdaClientSocket: the client end of the data protocol. Requests become messages that are
// transformed, framed and handed to the carrier of the route in force (one TCP connection to
// the data server, or one HTTP exchange per request through a web server); replies are cut out
// of what arrives, transformed back and dispatched by token. A caller that needs a reply runs
// the modal wait, which the reply's handler ends. Everything runs on the GUI thread.
//
// This header is the public surface; client_socket.cpp holds the connection's life (connect,
// disconnect, socket errors, sending, the wait). The rest lives in files of its own:
//   carrier.h, *_carrier.*        how frames travel; route_choice.cpp switches the route
//   socket_connection.h           the route's carrier, the out queue, wait depth, silence bound,
//                                 last socket error, reconnect and keep-alive timers
//   request_outcome.h             what replies leave for the waiting request
//   anchor_redirect.h             the anchor, redirects and reconnects
//   receive_path.cpp              received bytes -> frames -> messages -> the reply table
//   rows_intake.h                 large rows replies read while they arrive, and a whole
//                                 result read one packet request ahead
//   reply_table.cpp               token -> handler, and the steps every reply shares
//   *_replies.cpp, login.cpp      the handlers, a file per group of tokens
//   client_info.*                 the client information list of the login message
//   client_requests.cpp           the requests this client sends
//   connect_status.cpp            the status texts
//   socket_copy.cpp               the private copy datasets use on the web-server route
//   client_update_replies.cpp     program updates the server pushes (tokens 39 and 38)
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dataclient/anchor_redirect.h"
#include "dataclient/carrier.h"
#include "dataclient/client_errors.h"
#include "dataclient/custom_client_socket.h"
#include "dataclient/dataset_registry.h"
#include "dataclient/file_segments.h"
#include "dataclient/login_handshake.h"
#include "dataclient/message_stack.h"
#include "dataclient/protocol_codes.h"
#include "dataclient/receive_progress.h"
#include "dataclient/receive_state.h"
#include "dataclient/request_outcome.h"
#include "dataclient/rows_intake.h"
#include "dataclient/smart_wait.h"
#include "dataclient/socket_connection.h"
#include "dataclient/socket_events.h"
#include "dataclient/socket_settings.h"
#include "dataclient/socket_user.h"
#include "dataclient/string_line.h"
#include "dataclient/transforms.h"
#include "dataclient/update_reception.h"
#include "dataclient/update_signature.h"
#include "dataclient/user_facing.h"
#include "dataclient/web_server.h"

class IRdaDataSetLink;
class TRdaParamList;
class TRdaStatusBar;

enum TLoginType { ltLoginDlg = 0, ltLoginNoDlg = 1, ltNoChallenge = 2 };
// What happens when stored settings are loaded (ConnectAction).
enum TRdaConnectAction {
    caNone,
    caFastConnect,
    caFastConnectCombo,
    caCustomConnect,
    caUseDesignAddress
};
enum TServerMetaCacheOptions { smNoCache, smFetchOnValidate, smLoadFromFile };

// The settings and events a private copy carries over are one value (TRdaSharedSettings), the
// other events the application assigns another (TRdaSocketEvents); the socket's other settings
// live in the components that use them.
class TRdaClientSocket : public TRdaCustomClientSocket,
                         public TRdaSharedSettings,
                         public TRdaSocketEvents {
  public:
    using TNotifyEvent = std::function<void(TRdaClientSocket* sender)>;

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
    // Accepted, never read: it is applied when stored settings are loaded, which no program
    // here does (and the installer's caNone would do nothing).
    TRdaConnectAction ConnectAction = caFastConnectCombo;
    // Accepted, never read: no request of this client opens a transaction.
    std::string SQLTransactionStart = "BEGIN TRANSACTION";
    std::string SQLTransactionEnd = "COMMIT";
    TServerMetaCacheOptions CacheMetaDataOptions = smNoCache;
    std::string CacheMetaDataFileName;
    // The Ed25519 public key program updates must be signed with: a PEM public key or 64 hex
    // digits (update_signature.h). Empty (the default): updates are taken unsigned. Setting a
    // text that is no such key raises EUpdateKeyError and keeps the key in force.
    const std::string& UpdatePublicKey() const { return updates_.KeyText(); }
    void SetUpdatePublicKey(const std::string& keyText);
    // Rows replies with a body of at least this many bytes are handed to their dataset piece by
    // piece while they arrive, instead of being held whole first (a carrier whose replies come
    // as bare frames, byte-wise transforms, a dataset that can take them so).
    std::size_t RowsStreamThreshold = std::size_t{1} << 20;
    // How many rows replies this socket has handed on in pieces.
    int StreamedRowsReplies() const { return rows_.StreamedReplies(); }
    TWaitingCursor CursorOnQueries() const { return connection_.Waiter().WaitingCursor; }
    void SetCursorOnQueries(TWaitingCursor value) { connection_.Waiter().WaitingCursor = value; }

    int KeepAlivePing() const { return connection_.KeepAlivePing(); }
    void SetKeepAlivePing(int minutes);

    TRdaStatusBar* StatusBar() const { return facing_.Bar(); }
    // Shows the current status text at once. The owner sets it back to nullptr before the bar
    // goes away.
    void SetStatusBar(TRdaStatusBar* bar);

    // Where the socket's boxes, questions, login dialog and requests to end the program go.
    // Not owned: it must outlive the socket or be set back first. nullptr (the default):
    // DefaultSocketUser().
    IRdaSocketUser& User() const { return facing_.User(); }
    void SetUser(IRdaSocketUser* user) { facing_.SetUser(user); }

    // How the direct route protects its connection (tls_settings.h); off by default. Takes
    // effect with the next connection; the web-server route is not changed by it.
    const TRdaTlsSettings& Tls() const { return connection_.Tls(); }
    void SetTls(TRdaTlsSettings tls);

    // ---- events: socket_events.h, socket_settings.h ----

    // ---- state ----
    TClientAnchorStatus AnchorStatus() const { return anchor_.Status(); }
    TRdaRoute Route() const { return connection_.Route(); }
    bool DirectRoute() const { return Route() == TRdaRoute::kDirect; }
    // Requests go out one exchange at a time (the web-server route): the socket counts as
    // connected without a connection, and a dataset sends through a private copy of it.
    bool ConnectsPerRequest() const { return connection_.Carrier()->ConnectsPerRequest(); }
    const std::string& RouteServerAddress() const { return connection_.RouteServerAddress(); }
    int RouteServerPort() const { return connection_.RouteServerPort(); }
    int LastSocketError() const { return connection_.LastSocketError(); }
    bool RequestPending() const { return outcome_.Pending(); }
    double ServerVersionNumber() const { return receive_.serverVersion; }
    const std::string& ReplyText() const { return outcome_.ReplyText(); }
    int WaitDepth() const { return connection_.WaitDepth(); }
    int LoginAttempts() const { return login_.Attempts(); }
    // Sent with every login; kept for the socket's life.
    const TRdaParamList& ClientInformation() const { return login_.ClientInfo().List(); }
    TRdaParamList& ClientInformation() { return login_.ClientInfo().List(); }
    std::size_t OutQueueCount() const { return connection_.OutQueueCount(); }
    TRdaSmartWait& Waiter() { return connection_.Waiter(); }
    TRdaMessageStack& Assembler() { return receive_.assembler; }
    int SendChunkSize = 4096;

    // How long any wait of this socket may see nothing move before it ends with an error, in
    // milliseconds (0: no bound). Only silence counts, never the total time: a connect attempt
    // left unanswered ends as socket error 10060; a reply wait that receives nothing, and a send
    // the server takes nothing of, close the connection and raise ERdaConnectException; the
    // HTTP stack's exchange ends with its time-out text. Copied to private copies.
    int SilenceTimeoutMs() const { return connection_.SilenceTimeoutMs(); }
    void SetSilenceTimeoutMs(int ms);

    // ---- connection and framing ----
    // Starts the connect and processes window messages until Active and ready for frames (a TLS
    // handshake done), a socket error (10060 when the attempt stays unanswered for
    // SilenceTimeoutMs), a failed TLS handshake, or EndWait.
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
    int DataSetId(IRdaDataSetLink* dataSet) { return dataSets_.Id(dataSet); }
    IRdaDataSetLink* FindDataSet(int id) const { return dataSets_.Find(id); }
    // Called by a dataset that goes away.
    void RemoveDataSet(IRdaDataSetLink* dataSet);
    // A dataset waiting for this socket to connect; opened again by the connect sequence.
    void RegisterPendingOpen(IRdaDataSetLink* dataSet) { dataSets_.AddPendingOpen(dataSet); }
    void SendSelect(IRdaDataSetLink* dataSet, const std::string& dataBase, std::string& errorText,
                    const std::string& paramsText, unsigned options, int rowsToReturn,
                    const std::string& sqlText);
    // Next packet of a result (sent with waiting) and release of a server cursor (no wait).
    void SendNextPacket(IRdaDataSetLink* dataSet, int cursorId, int rowsToReturn, unsigned options);
    void SendReleaseCursor(IRdaDataSetLink* dataSet);
    std::string TakeServerError();

    // ---- a whole result read one packet request ahead (rows_intake.h) ----
    // Not on the web-server route, where every request is an exchange of its own.
    bool CanReadPacketsAhead() const { return !ConnectsPerRequest(); }
    // Before the dataset's select: the head of its first packet sends the next request.
    void BeginPacketsAhead(IRdaDataSetLink* dataSet, int rowsToReturn, unsigned options);
    // From the packet after those received: its request goes now.
    void RequestPacketsAhead(IRdaDataSetLink* dataSet, int cursorId, int rowsToReturn,
                             unsigned options);
    // Until the last packet is handled, the server answers with an error, the connection ends or
    // the dataset goes away. The caller runs WaitForReply meanwhile; every packet ends a wait.
    bool PacketsAheadRunning() const { return rows_.Ahead().Running(); }
    // Moves with every packet and end; a wait after which it stood still saw nothing of the
    // reading.
    int PacketsAheadProgress() const { return rows_.Ahead().Progress(); }
    // Ends the reading (stopping it if it still runs) and returns its error in the form of
    // TakeServerError: empty unless the server answered a request with an error.
    std::string EndPacketsAhead();
    // What a whole read that ended before the result's last packet raises.
    std::string PacketsCutShortText();

    void RequestServerInfo(int code, const std::string& text);
    void SendCodedMessage(int code, const std::string& text);
    void SendCodedParamList(int code, TRdaParamList* list, std::string& replyText, bool wait);

    // ---- the web-server route ----
    // Switches between the direct and the web-server route (WebServer().SetUseWebServer).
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
    virtual void DispatchMessage(TRdaStringLine& message);
    virtual void HandleServerInfo(int code, TRdaParamList& list);
    void HandleSocketEvent(TSocketEvent event) override;
    void HandleSocketError(int& errorCode) override;
    int ConnectTimeLimitMs() const override { return connection_.SilenceTimeoutMs(); }
    // The carrier's choice (a web proxy on the web-server route).
    TRdaSocketEndpoint ConnectEndpoint() override;
    virtual void HandleConnected();
    virtual void SendLogin();
    // The login reply for the application: the event when assigned, then, when accepted, the
    // metadata cache as CacheMetaDataOptions says.
    virtual void DoLoginAttempt(bool accepted);
    virtual void DoLoginParamsAttempt(bool accepted, TRdaParamList& list);
    // Where the carriers hand up what arrived: assemble, take the complete messages, transform
    // them back and dispatch them. Every complete message is dispatched even when one fails;
    // the first failure is raised afterwards as it was raised (a damaged frame length as
    // ERdaProtocolError). The bytes may be decoded in place (a large rows reply is read without
    // copying them).
    virtual void ProcessReceived(std::string& bytes);

  private:
    // What the carriers see of this socket.
    class CarrierHost;
    friend class TRdaWebServer;  // WinInet changes the carrier

    // ---- the connection's life (client_socket.cpp) ----
    void HandleDisconnected();
    // The session's start on a new connection (login.cpp): the login, the datasets waiting to
    // open, the server's version and the metadata cache.
    void ConnectSequence();
    // Closes outright and runs the disconnect handling at once; its own complaints ("Disconnected
    // from server!", a reply cut short) give way to the error the caller reports.
    void DropConnection();
    // The modal wait, raising when it ends by silence (after dropping the connection).
    void RunBoundedWait();

    // ---- the route and its carrier (route_choice.cpp, client_socket.cpp) ----
    // Makes the carrier of the route in force, unless it is the one already held.
    void ChooseCarrier();

    // ---- status texts (connect_status.cpp, user_facing.h) ----
    void ReportProgress(std::int64_t expected, std::int64_t received);

    // ---- replies: the table (reply_table.cpp) and the handlers, a file per group ----
    struct ReplyRow;
    static const ReplyRow* ReplyRowFor(int token);
    // Rows, coded replies, blobs and notices are functions over TRdaReplyContext
    // (reply_context.h); the handlers below still work on the socket itself.
    // error_replies.cpp
    void HandleServerException(TRdaStringLine& message);
    // login.cpp
    void HandleLoginReply(TRdaStringLine& message);
    void ReconnectAfterRefusedLogin();
    // redirect_replies.cpp: reconnects and the anchor redirect
    void HandleReconnectSame(TRdaStringLine& message);
    // server_info_replies.cpp: HandleServerInfo and its codes
    void HandleServerInfoReply(TRdaStringLine& message);

    std::unique_ptr<TRdaWebServer> webServer_;
    TRdaTransforms transforms_;
    // The frame being assembled, the progress through it and the server's version.
    TRdaReceiveState receive_;
    // Large rows replies read while they arrive, and results read one packet request ahead.
    TRdaRowsIntake rows_;
    // The status bar and the user.
    TRdaUserFacing facing_;
    // The route, its carrier and their host, the modal wait and what waits on the connection.
    TRdaSocketConnection connection_;

    // What replies leave for the waiting request.
    TRdaRequestOutcome outcome_;
    // The client information and the count of login replies; the dialog.
    TRdaLoginHandshake login_;

    // ---- program updates: the key and the reception under way ----
    TRdaUpdateReception updates_;

    TRdaDataSetRegistry dataSets_;
    TRdaFileSegments fileSegments_;
    // The anchor's status, and the redirects and reconnects that make an end of the
    // connection the socket's own (no "Disconnected from server!", no fall back to the anchor).
    TRdaAnchorRedirect anchor_;
};
