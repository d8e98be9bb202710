// The requests this client sends: the select of a query dataset and its further packets (one at
// a time, or read ahead), the release of a server cursor, server information, coded messages and
// coded param lists.
#include "dataclient/client_socket.h"
#include "dataclient/param_list.h"
#include "platform/event_trace.h"

void TRdaClientSocket::SendSelect(IRdaDataSetLink* dataSet, const std::string& dataBase,
                                  std::string& errorText, const std::string& paramsText,
                                  unsigned options, int rowsToReturn, const std::string& sqlText) {
    outcome_.BeginSelect(rowsToReturn == 0);
    struct SelectDone {
        TRdaRequestOutcome& outcome;
        ~SelectDone() { outcome.SelectDone(); }
    } done{outcome_};
    options = RowsRequestOptions(options, Compression());

    TRdaStringLine message;
    message.SetToken(rda::token::kSelect);
    message.SetObjectId(DataSetId(dataSet));
    message.AddText(sqlText);
    message.AddInteger(rowsToReturn);
    message.AddInteger(static_cast<std::int32_t>(options));
    message.AddText(dataBase + rda::kDataBaseSeparator + paramsText);
    SendMessage(message, false);

    if (options & soNoWait) {
        errorText.clear();
    } else {
        WaitForReply();
        errorText = TakeServerError();
    }
}

void TRdaClientSocket::SendNextPacket(IRdaDataSetLink* dataSet, int cursorId, int rowsToReturn,
                                      unsigned options) {
    TRdaStringLine message =
        NextPacketMessage(DataSetId(dataSet), cursorId, rowsToReturn, options, Compression());
    platform::TracePacketsEvent("client request");
    outcome_.BeginRequest();
    SendMessage(message, true);
}

void TRdaClientSocket::SendReleaseCursor(IRdaDataSetLink* dataSet) {
    // The server keeps a dataset's cursor under the dataset's registry id, which the message
    // carries both as object id and as first integer.
    const int id = DataSetId(dataSet);
    TRdaStringLine message;
    message.SetToken(rda::token::kReleaseCursor);
    message.SetObjectId(id);
    message.AddInteger(id);
    message.AddInteger(0);
    SendMessage(message, false);
}

void TRdaClientSocket::RequestServerInfo(int code, const std::string& text) {
    TRdaStringLine message;
    message.SetToken(rda::token::kServerInfo);
    message.AddInteger(code);
    message.AddText(text);
    SendMessage(message, false);
}

void TRdaClientSocket::SendCodedMessage(int code, const std::string& text) {
    TRdaStringLine message;
    message.SetToken(rda::token::kCodedMessage);
    message.AddInteger(code);
    message.AddText(text);
    SendMessage(message, false);
    // It goes out now even though nothing waits for an answer; a carrier that sends it later
    // has the sender wait until it went.
    const std::shared_ptr<TRdaCarrier> carrier = connection_.Carrier();
    if (carrier->Flush()) WaitForReply();
}

void TRdaClientSocket::SendCodedParamList(int code, TRdaParamList* list, std::string& replyText,
                                          bool wait) {
    if (!IsConnected()) throw Exception("Not Connected to Server");
    TRdaStringLine message;
    message.SetToken(rda::token::kCodedParamList);
    message.AddInteger(code);
    message.AddText(list ? list->SaveToString(false) : std::string());
    message.AddInteger(wait ? 1 : 0);
    SendMessage(message, wait);
    if (wait) {
        replyText = outcome_.TakeReplyText();
    }
}

void TRdaClientSocket::BeginPacketsAhead(IRdaDataSetLink* dataSet, int rowsToReturn,
                                         unsigned options) {
    if (!CanReadPacketsAhead() || rowsToReturn <= 0) return;
    rows_.BeginAhead(dataSet, rowsToReturn, options);
}

void TRdaClientSocket::RequestPacketsAhead(IRdaDataSetLink* dataSet, int cursorId, int rowsToReturn,
                                           unsigned options) {
    if (!CanReadPacketsAhead() || rowsToReturn <= 0 || cursorId <= 0 || !IsConnected()) return;
    rows_.RequestAhead(dataSet, cursorId, rowsToReturn, options);
}

std::string TRdaClientSocket::EndPacketsAhead() {
    return rows_.EndAhead();
}
