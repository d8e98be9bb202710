// The reply table: which handler a received token goes to, and the step every reply of a token
// shares, ending the wait of the request it answers, before or after its handler. The handlers
// live in a file per group (rows_replies.cpp, error_replies.cpp, ...): most are functions over
// TRdaReplyContext (reply_context.h), the rest still methods of the socket.
#include <array>

#include "dataclient/client_socket.h"
#include "dataclient/reply_context.h"

namespace {

enum class WaitStep {
    kNone,       // the handler decides whether the wait ends
    kEndBefore,  // EndWait(false), then the handler
    kEndAfter,   // the handler, then EndWait(false)
};

}  // namespace

struct TRdaClientSocket::ReplyRow {
    rda::replies::Handler function = nullptr;
    void (TRdaClientSocket::*method)(TRdaStringLine&) = nullptr;
    WaitStep wait = WaitStep::kNone;
    bool known = false;
};

const TRdaClientSocket::ReplyRow* TRdaClientSocket::ReplyRowFor(int token) {
    using namespace rda::token;
    using S = TRdaClientSocket;
    namespace r = rda::replies;
    static const std::array<ReplyRow, kLowBits + 1> table = [] {
        std::array<ReplyRow, kLowBits + 1> rows{};
        auto row = [&rows](std::initializer_list<int> tokens, r::Handler handler,
                           WaitStep wait = WaitStep::kNone) {
            for (int t : tokens) rows[static_cast<std::size_t>(t)] = {handler, nullptr, wait, true};
        };
        auto method = [&rows](std::initializer_list<int> tokens,
                              void (S::*handler)(TRdaStringLine&),
                              WaitStep wait = WaitStep::kNone) {
            for (int t : tokens) rows[static_cast<std::size_t>(t)] = {nullptr, handler, wait, true};
        };
        // Rows, field definitions and what else a dataset gets back.
        row({kFieldDefs, kFieldDefsAlt}, &r::FieldDefinitions);
        row({kRows, kRowsAlt}, &r::Rows);
        row({kSerialisedDataSet}, &r::SerialisedDataSet);
        row({kCursorNotice}, &r::CursorNotice);
        row({kRefetch}, &r::RefetchedValues);
        row({kStreamStart}, &r::StreamStart, WaitStep::kEndBefore);
        row({kProviderBroadcast}, &r::ProviderBroadcast);
        row({kProviderBroadcasts}, &r::ProviderBroadcasts);
        // Errors.
        row({kSqlError}, &r::SqlError);
        method({kServerException}, &S::HandleServerException);
        // Coded messages and the replies of coded requests.
        row({kCodedMessage}, &r::CodedMessage);
        row({kCodedStream}, &r::CodedStream);
        row({kCodedParamList, kCodedParamListReply}, &r::CodedParamList);
        row({kCustomObject}, &r::CustomObject);
        row({kReplyText}, &r::ReplyText, WaitStep::kEndBefore);
        row({kReplyTextAlt}, &r::ReplyText, WaitStep::kEndAfter);
        row({kEndWait, kEndWait2, kEndWait3, kEndWait4}, nullptr, WaitStep::kEndBefore);
        // What the server says unasked.
        row({kChat}, &r::ChatMessage);
        row({kMessageBox, kMessageBoxAlt}, &r::ServerMessageBox);
        row({kBroadcast}, &r::ServerBroadcast);
        row({kTerminate}, &r::TerminateRequest);
        // Login.
        method({kLogin}, &S::HandleLoginReply, WaitStep::kEndBefore);
        // Blobs.
        row({kBlobNotUpdated}, &r::BlobNotUpdated, WaitStep::kEndBefore);
        row({kBlobStream}, &r::BlobStream, WaitStep::kEndAfter);
        // Reconnects and redirects.
        method({kReconnectSame}, &S::HandleReconnectSame);
        row({kReconnectLogin}, &r::ReconnectLogin);
        row({kAnchorRedirect}, &r::AnchorRedirect);
        // Server information.
        method({kServerInfo}, &S::HandleServerInfoReply);
        // Program updates.
        row({kClientUpdateBegins}, &r::ClientUpdateBegins);
        row({kClientUpdateData}, &r::ClientUpdateData);
        return rows;
    }();
    const ReplyRow& found = table[static_cast<std::size_t>(token)];
    return found.known ? &found : nullptr;
}

void TRdaClientSocket::DispatchMessage(TRdaStringLine& message) {
    // Tokens this client does not use, and anything above 70, are ignored.
    const ReplyRow* row = ReplyRowFor(message.Token() & rda::token::kLowBits);
    if (!row) return;
    if (row->wait == WaitStep::kEndBefore) EndWait(false);
    if (row->function) {
        TRdaReplyContext context{
            .socket = *this,
            .outcome = outcome_,
            .rows = rows_,
            .fileSegments = fileSegments_,
            .connection = connection_,
            .anchor = anchor_,
            .login = login_,
            .updates = updates_,
            .receiveProgress = receive_.progress,
        };
        row->function(context, message);
    } else if (row->method) {
        (this->*row->method)(message);
    }
    if (row->wait == WaitStep::kEndAfter) EndWait(false);
}
