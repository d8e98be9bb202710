#pragma once
// What a reply handler sees: the socket's public surface (its events, settings, datasets and
// EndWait) and the few parts of its state that replies fill. The handlers of a group of tokens
// are functions of their file (rows_replies.cpp, coded_replies.cpp, error_replies.cpp,
// blob_replies.cpp, notice_replies.cpp, redirect_replies.cpp, client_update_replies.cpp);
// reply_table.cpp routes tokens to them.
class TRdaAnchorRedirect;
class TRdaClientSocket;
class TRdaFileSegments;
class TRdaLoginHandshake;
class TRdaReceiveProgress;
class TRdaRequestOutcome;
class TRdaRowsIntake;
class TRdaSocketConnection;
class TRdaStringLine;
class TRdaUpdateReception;

struct TRdaReplyContext {
    TRdaClientSocket& socket;
    // What the waiting request takes.
    TRdaRequestOutcome& outcome;
    // Rows streamed and read ahead: a rows reply's head may send the next request.
    TRdaRowsIntake& rows;
    // Files the server pushes in segments.
    TRdaFileSegments& fileSegments;
    // The route in force and its carrier.
    const TRdaSocketConnection& connection;
    // Where the socket stands with the anchor, and the count of logins.
    TRdaAnchorRedirect& anchor;
    TRdaLoginHandshake& login;
    // A pushed program update, and the size the receive path reports.
    TRdaUpdateReception& updates;
    TRdaReceiveProgress& receiveProgress;
};

namespace rda::replies {

using Handler = void (*)(TRdaReplyContext& context, TRdaStringLine& message);

// rows_replies.cpp: what a select or a dataset request gets back
void FieldDefinitions(TRdaReplyContext& context, TRdaStringLine& message);
void Rows(TRdaReplyContext& context, TRdaStringLine& message);
void SerialisedDataSet(TRdaReplyContext& context, TRdaStringLine& message);
void CursorNotice(TRdaReplyContext& context, TRdaStringLine& message);
void RefetchedValues(TRdaReplyContext& context, TRdaStringLine& message);
void StreamStart(TRdaReplyContext& context, TRdaStringLine& message);
void ProviderBroadcast(TRdaReplyContext& context, TRdaStringLine& message);
void ProviderBroadcasts(TRdaReplyContext& context, TRdaStringLine& message);
// coded_replies.cpp: coded messages and the replies of coded requests
void CodedMessage(TRdaReplyContext& context, TRdaStringLine& message);
void CodedStream(TRdaReplyContext& context, TRdaStringLine& message);
void CodedParamList(TRdaReplyContext& context, TRdaStringLine& message);
void CustomObject(TRdaReplyContext& context, TRdaStringLine& message);
void ReplyText(TRdaReplyContext& context, TRdaStringLine& message);
// error_replies.cpp: an SQL error, as text for the waiting request or raised at once
void SqlError(TRdaReplyContext& context, TRdaStringLine& message);
// blob_replies.cpp
void BlobNotUpdated(TRdaReplyContext& context, TRdaStringLine& message);
void BlobStream(TRdaReplyContext& context, TRdaStringLine& message);
// notice_replies.cpp: what the server says unasked
void ChatMessage(TRdaReplyContext& context, TRdaStringLine& message);
void ServerMessageBox(TRdaReplyContext& context, TRdaStringLine& message);
void ServerBroadcast(TRdaReplyContext& context, TRdaStringLine& message);
void TerminateRequest(TRdaReplyContext& context, TRdaStringLine& message);
// redirect_replies.cpp: a reconnect that logs in again, and the anchor redirect
void ReconnectLogin(TRdaReplyContext& context, TRdaStringLine& message);
void AnchorRedirect(TRdaReplyContext& context, TRdaStringLine& message);
// client_update_replies.cpp: a program update announced, and its bytes
void ClientUpdateBegins(TRdaReplyContext& context, TRdaStringLine& message);
void ClientUpdateData(TRdaReplyContext& context, TRdaStringLine& message);

}  // namespace rda::replies
