// Replies a dataset gets back, routed by the message's object id (the dataset's registry id):
// field definitions and rows of a select, and the rest of what a dataset asks for. A reply for
// an id that is not registered is dropped.
#include "dataclient/client_socket.h"
#include "dataclient/dataset_link.h"
#include "dataclient/param_list.h"
#include "dataclient/zlib_codec.h"
#include "platform/event_trace.h"
#include "platform/format_settings.h"

void TRdaClientSocket::HandleFieldDefinitions(TRdaStringLine& message) {
    std::string text = message.ReadText();
    if (auto* dataSet = FindDataSet(message.ObjectId())) {
        dataSet->ReceiveFieldDefinitions(text);
        if (outcome_.DefinitionsAsRows()) dataSet->OpenWithDefinitionsAsRows(text);
    }
    outcome_.DefinitionsArrived();
}

void TRdaClientSocket::HandleRows(TRdaStringLine& message) {
    const int objectId = message.ObjectId();
    // The answer to a request sent ahead of a reading that has given up.
    if (rows_.Ahead().TakeDiscarded(objectId)) return;
    const int packetCode = message.ReadInteger();
    platform::TracePacketsEvent("client rows in");
    rows_.HeadArrived(objectId, packetCode);
    std::string rows = message.ReadText();
    int compressed = serverVersionNumber_ >= 0.0 ? message.ReadInteger() : 0;
    // The rows text is the bulk of the message: hold it once, not twice.
    message.ReleaseData();
    if (Compression() == acRdaCompress || Compression() == acUserDefined) compressed = 0;
    if (compressed != 0) rows = rda::ZLibDecompress(rows);
    IRdaDataSetLink* dataSet = FindDataSet(objectId);
    bool expectsParams = false;
    if (dataSet) {
        try {
            dataSet->ReceiveRows(packetCode, rows);
        } catch (...) {
            // Rows the dataset cannot take end a reading ahead: nothing more is appended.
            if (rows_.Ahead().ReadsFor(objectId)) rows_.Ahead().Stop();
            throw;
        }
        expectsParams = dataSet->ExpectsOutputParams();
        if (connection_.Carrier()->RepliesOutliveConnection()) dataSet->SetSuitCaseActive(true);
    }
    rows_.Ahead().PacketHandled(objectId);
    platform::TracePacketsEvent("client rows taken");
    if (!dataSet || !expectsParams) EndWait(false);
}

void TRdaClientSocket::HandleSerialisedDataSet(TRdaStringLine& message) {
    if (auto* dataSet = FindDataSet(message.ObjectId()))
        dataSet->ReceiveSerialisedDataSet(message.ReadText());
}

void TRdaClientSocket::HandleCursorNotice(TRdaStringLine& message) {
    const int cursor = message.ReadInteger();
    if (auto* dataSet = FindDataSet(message.ObjectId())) dataSet->ReceiveCursorId(cursor);
}

void TRdaClientSocket::HandleRefetchedValues(TRdaStringLine& message) {
    if (auto* dataSet = FindDataSet(message.ObjectId())) {
        TRdaParamList values;
        values.LoadFromString(message.ReadText());
        dataSet->ReceiveRefetchedValues(values);
    }
}

void TRdaClientSocket::HandleStreamStart(TRdaStringLine& message) {
    if (auto* dataSet = FindDataSet(message.ObjectId())) dataSet->ReceiveStreamStart();
}

void TRdaClientSocket::HandleProviderBroadcast(TRdaStringLine& message) {
    if (auto* dataSet = FindDataSet(message.ObjectId())) {
        dataSet->ReceiveBroadcast(message.ReadText());
    }
}

void TRdaClientSocket::HandleProviderBroadcasts(TRdaStringLine& message) {
    // One item per dataset, named by its id.
    TRdaParamList list;
    list.LoadFromString(message.ReadText());
    for (int i = 0; i < list.Count(); ++i) {
        if (auto* dataSet = FindDataSet(platform::StrToIntDef(list[i].Name(), -1))) {
            dataSet->ReceiveBroadcast(list[i].AsString());
        }
    }
}
