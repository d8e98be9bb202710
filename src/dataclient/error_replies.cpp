// How server-side errors come back: an SQL error (token 6) as text for the waiting request, or
// raised when it arrives late while a select is being sent; a server exception (token 64) as
// an exception with the texts of its list.

#include "dataclient/client_socket.h"
#include "dataclient/param_list.h"
#include "dataclient/reply_context.h"
#include "dataclient/status_bar.h"

namespace {

std::string FirstItemText(const TRdaParamList& list) {
    return list.Count() > 0 ? list[0].AsString() : std::string();
}

}  // namespace

std::string TRdaClientSocket::TakeServerError() {
    return outcome_.TakeServerError();
}

void rda::replies::SqlError(TRdaReplyContext& context, TRdaStringLine& message) {
    TRdaClientSocket& socket = context.socket;
    TRdaRequestOutcome& outcome = context.outcome;
    TRdaPacketsAhead& ahead = context.rows.Ahead();
    if (ahead.TakeDiscarded(message.ObjectId())) return;
    // The answer to a request sent ahead ends that reading and stays with it; the reading's
    // caller raises it, as a request that waited would have.
    const bool answersAhead = ahead.ErrorArrived(message.ObjectId());
    if (!answersAhead) outcome.NoteServerError();
    std::string text = message.ReadText();
    const bool wasPending = outcome.Pending() || answersAhead;
    socket.EndWait(false);
    if (text.find(rda::kParamListMarker) != std::string::npos) {
        TRdaParamList list;
        list.LoadFromString(std::string_view(text).substr(1));
        if (socket.OnCustomSQLError) {
            socket.OnCustomSQLError(&socket, list);
            return;
        }
        text = FirstItemText(list);
    }
    if (text.empty() || text == rda::kNoErrorText) return;
    const TRdaSQLErrorHandling handling = socket.SQLErrorHandling;
    if ((handling & seAsExceptions) && (handling & seToStatusBar) && socket.StatusBar()) {
        socket.StatusBar()->SetPanelText(1, text);
    }
    if (socket.OnSQLError) socket.OnSQLError(&socket, text);
    if (!(socket.SQLErrorHandling & seAsExceptions)) return;
    if (answersAhead) {
        ahead.SetErrorText(text);
        return;
    }
    if (outcome.KeepSqlError(text, wasPending)) throw ERdaSQLException(text);
}

void TRdaClientSocket::HandleServerException(TRdaStringLine& message) {
    TRdaParamList list;
    list.LoadFromString(message.ReadText());
    const int code = message.ReadInteger();
    rows_.Ahead().ErrorArrived(message.ObjectId());
    EndWait(false);
    if (code == rda::coded::kCookieUnknown && (SQLErrorHandling & seRouteCookieErrorsToLogin) &&
        OnLoginParamsAttempt) {
        DoLoginParamsAttempt(false, list);
        return;
    }
    bool handled = false;
    if (OnServerAsyncException) OnServerAsyncException(this, code, list, handled);
    if (!handled) {
        std::string text;
        for (int i = 0; i < list.Count(); ++i) text += "\r" + list[i].AsString();
        if (list.Count() == 0) text = "Server Error";
        throw Exception(text);
    }
    // The next request logs in again with the full cookie record.
    if (code == rda::coded::kCookieUnknown) SetCookieId(0);
}
