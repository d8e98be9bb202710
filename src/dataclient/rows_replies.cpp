// Replies a dataset gets back, routed by the message's object id (the dataset's registry id):
// field definitions and rows of a select, and the rest of what a dataset asks for. A reply for
// an id that is not registered is dropped.
#include "dataclient/client_socket.h"
#include "dataclient/dataset_link.h"
#include "dataclient/param_list.h"
#include "dataclient/reply_context.h"
#include "dataclient/zlib_codec.h"
#include "platform/event_trace.h"
#include "platform/format_settings.h"

void rda::replies::FieldDefinitions(TRdaReplyContext& context, TRdaStringLine& message) {
    std::string text = message.ReadText();
    if (auto* dataSet = context.socket.FindDataSet(message.ObjectId())) {
        dataSet->ReceiveFieldDefinitions(text);
        if (context.outcome.DefinitionsAsRows()) dataSet->OpenWithDefinitionsAsRows(text);
    }
    context.outcome.DefinitionsArrived();
}

void rda::replies::Rows(TRdaReplyContext& context, TRdaStringLine& message) {
    TRdaClientSocket& socket = context.socket;
    const int objectId = message.ObjectId();
    // The answer to a request sent ahead of a reading that has given up.
    if (context.rows.Ahead().TakeDiscarded(objectId)) return;
    const int packetCode = message.ReadInteger();
    platform::TracePacketsEvent("client rows in");
    context.rows.HeadArrived(objectId, packetCode);
    std::string rows = message.ReadText();
    int compressed = socket.ServerVersionNumber() >= 0.0 ? message.ReadInteger() : 0;
    // The rows text is the bulk of the message: hold it once, not twice.
    message.ReleaseData();
    if (socket.Compression() == acRdaCompress || socket.Compression() == acUserDefined)
        compressed = 0;
    if (compressed != 0) rows = rda::ZLibDecompress(rows);
    IRdaDataSetLink* dataSet = socket.FindDataSet(objectId);
    bool expectsParams = false;
    if (dataSet) {
        try {
            dataSet->ReceiveRows(packetCode, rows);
        } catch (...) {
            // Rows the dataset cannot take end a reading ahead: nothing more is appended.
            if (context.rows.Ahead().ReadsFor(objectId)) context.rows.Ahead().Stop();
            throw;
        }
        expectsParams = dataSet->ExpectsOutputParams();
        if (context.connection.Carrier()->RepliesOutliveConnection())
            dataSet->SetSuitCaseActive(true);
    }
    context.rows.Ahead().PacketHandled(objectId);
    platform::TracePacketsEvent("client rows taken");
    if (!dataSet || !expectsParams) socket.EndWait(false);
}

void rda::replies::SerialisedDataSet(TRdaReplyContext& context, TRdaStringLine& message) {
    if (auto* dataSet = context.socket.FindDataSet(message.ObjectId()))
        dataSet->ReceiveSerialisedDataSet(message.ReadText());
}

void rda::replies::CursorNotice(TRdaReplyContext& context, TRdaStringLine& message) {
    const int cursor = message.ReadInteger();
    if (auto* dataSet = context.socket.FindDataSet(message.ObjectId()))
        dataSet->ReceiveCursorId(cursor);
}

void rda::replies::RefetchedValues(TRdaReplyContext& context, TRdaStringLine& message) {
    if (auto* dataSet = context.socket.FindDataSet(message.ObjectId())) {
        TRdaParamList values;
        values.LoadFromString(message.ReadText());
        dataSet->ReceiveRefetchedValues(values);
    }
}

void rda::replies::StreamStart(TRdaReplyContext& context, TRdaStringLine& message) {
    if (auto* dataSet = context.socket.FindDataSet(message.ObjectId()))
        dataSet->ReceiveStreamStart();
}

void rda::replies::ProviderBroadcast(TRdaReplyContext& context, TRdaStringLine& message) {
    if (auto* dataSet = context.socket.FindDataSet(message.ObjectId())) {
        dataSet->ReceiveBroadcast(message.ReadText());
    }
}

void rda::replies::ProviderBroadcasts(TRdaReplyContext& context, TRdaStringLine& message) {
    // One item per dataset, named by its id.
    TRdaParamList list;
    list.LoadFromString(message.ReadText());
    for (int i = 0; i < list.Count(); ++i) {
        if (auto* dataSet = context.socket.FindDataSet(platform::StrToIntDef(list[i].Name(), -1))) {
            dataSet->ReceiveBroadcast(list[i].AsString());
        }
    }
}
