// The reply table: which handler a received token goes to, and the step every reply of a token
// shares, ending the wait of the request it answers, before or after its handler. The handlers
// live in a file per group (rows_replies.cpp, error_replies.cpp, ...).
#include <array>

#include "dataclient/client_socket.h"

namespace {

enum class WaitStep {
    kNone,       // the handler decides whether the wait ends
    kEndBefore,  // EndWait(false), then the handler
    kEndAfter,   // the handler, then EndWait(false)
};

}  // namespace

struct TRdaClientSocket::ReplyRow {
    void (TRdaClientSocket::*handler)(TRdaStringLine&) = nullptr;
    WaitStep wait = WaitStep::kNone;
    bool known = false;
};

const TRdaClientSocket::ReplyRow* TRdaClientSocket::ReplyRowFor(int token) {
    using namespace rda::token;
    using S = TRdaClientSocket;
    static const std::array<ReplyRow, kLowBits + 1> table = [] {
        std::array<ReplyRow, kLowBits + 1> rows{};
        auto row = [&rows](std::initializer_list<int> tokens, void (S::*handler)(TRdaStringLine&),
                           WaitStep wait = WaitStep::kNone) {
            for (int t : tokens) rows[static_cast<std::size_t>(t)] = {handler, wait, true};
        };
        // Rows, field definitions and what else a dataset gets back.
        row({kFieldDefs, kFieldDefsAlt}, &S::HandleFieldDefinitions);
        row({kRows, kRowsAlt}, &S::HandleRows);
        row({kSerialisedDataSet}, &S::HandleSerialisedDataSet);
        row({kCursorNotice}, &S::HandleCursorNotice);
        row({kRefetch}, &S::HandleRefetchedValues);
        row({kStreamStart}, &S::HandleStreamStart, WaitStep::kEndBefore);
        row({kProviderBroadcast}, &S::HandleProviderBroadcast);
        row({kProviderBroadcasts}, &S::HandleProviderBroadcasts);
        // Errors.
        row({kSqlError}, &S::HandleSqlError);
        row({kServerException}, &S::HandleServerException);
        // Coded messages and the replies of coded requests.
        row({kCodedMessage}, &S::HandleCodedMessage);
        row({kCodedStream}, &S::HandleCodedStream);
        row({kCodedParamList, kCodedParamListReply}, &S::HandleCodedParamList);
        row({kCustomObject}, &S::HandleCustomObject);
        row({kReplyText}, &S::HandleReplyText, WaitStep::kEndBefore);
        row({kReplyTextAlt}, &S::HandleReplyText, WaitStep::kEndAfter);
        row({kEndWait, kEndWait2, kEndWait3, kEndWait4}, nullptr, WaitStep::kEndBefore);
        // What the server says unasked.
        row({kChat}, &S::HandleChatMessage);
        row({kMessageBox, kMessageBoxAlt}, &S::HandleServerMessageBox);
        row({kBroadcast}, &S::HandleServerBroadcast);
        row({kTerminate}, &S::HandleTerminateRequest);
        // Login.
        row({kLogin}, &S::HandleLoginReply, WaitStep::kEndBefore);
        // Blobs.
        row({kBlobNotUpdated}, &S::HandleBlobNotUpdated, WaitStep::kEndBefore);
        row({kBlobStream}, &S::HandleBlobStream, WaitStep::kEndAfter);
        // Reconnects and redirects.
        row({kReconnectSame}, &S::HandleReconnectSame);
        row({kReconnectLogin}, &S::HandleReconnectLogin);
        row({kAnchorRedirect}, &S::HandleAnchorRedirect);
        // Server information.
        row({kServerInfo}, &S::HandleServerInfoReply);
        // Program updates.
        row({kClientUpdateBegins}, &S::HandleClientUpdateBegins);
        row({kClientUpdateData}, &S::HandleClientUpdateData);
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
    if (row->handler) (this->*row->handler)(message);
    if (row->wait == WaitStep::kEndAfter) EndWait(false);
}
