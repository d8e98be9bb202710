// Coded messages from the server, and the replies of coded requests: a coded param list (the
// reply list of SendCodedParamList, a pushed file segment, a rows-affected count, a stored
// procedure's output parameters), a custom object, a plain reply text.
#include <algorithm>
#include <iterator>

#include "dataclient/client_socket.h"
#include "dataclient/dataset_link.h"
#include "dataclient/param_list.h"
#include "dataclient/reply_context.h"

namespace {

std::string FirstItemText(const TRdaParamList& list) {
    // An empty list gives an empty text, so an error reply without items still raises, with no
    // message.
    return list.Count() > 0 ? list[0].AsString() : std::string();
}

bool IsMessagingNotice(int code) {
    return std::find(std::begin(rda::coded::kMessagingNotices),
                     std::end(rda::coded::kMessagingNotices),
                     code) != std::end(rda::coded::kMessagingNotices);
}

// A pushed file segment is written; the socket's event hears of it, and of the file's end.
void TakeFileSegment(TRdaClientSocket& socket, TRdaFileSegments& segments,
                     const TRdaParamList& segment) {
    // The segment is written before the event check, so it is stored even when no one listens.
    const TRdaFileSegments::Progress progress = segments.Write(segment);
    if (!socket.OnFileSegmentArrive) return;
    socket.OnFileSegmentArrive(&socket, progress.localFileName, progress.segmentSize,
                               progress.receivedSize, progress.fileSize);
    // A second call with -1 for all three sizes tells the listener that the file is complete.
    if (progress.finished) socket.OnFileSegmentArrive(&socket, progress.localFileName, -1, -1, -1);
}

}  // namespace

void rda::replies::CodedMessage(TRdaReplyContext& context, TRdaStringLine& message) {
    TRdaClientSocket& socket = context.socket;
    const int code = message.ReadInteger();
    std::string text = message.ReadText();
    if (socket.OnCodedMessage) socket.OnCodedMessage(&socket, code, text);
}

void rda::replies::CodedStream(TRdaReplyContext& context, TRdaStringLine& message) {
    TRdaClientSocket& socket = context.socket;
    // Without a handler the code and stream are never read from the message.
    if (!socket.OnCodedStream) return;
    const int code = message.ReadInteger();
    socket.OnCodedStream(&socket, code, message.ReadStream());
}

void rda::replies::CodedParamList(TRdaReplyContext& context, TRdaStringLine& message) {
    TRdaClientSocket& socket = context.socket;
    const int code = message.ReadInteger();
    TRdaParamList list;
    list.LoadFromString(message.ReadText());
    const int resultFlag = message.ReadInteger();
    // These two codes never reach OnCodedParamList, even when resultFlag is zero or less.
    const bool fixedMeaning = code == rda::coded::kFileSegment || code == rda::coded::kRowsAffected;
    if (code == rda::coded::kFileSegment) {
        TakeFileSegment(context.socket, context.fileSegments, list);
    } else if (code == rda::coded::kRowsAffected) {
        auto* id = list.FindParam("DatasetId");
        auto* rows = list.FindParam("RowsAffected");
        if (id && rows) {
            if (auto* dataSet = socket.FindDataSet(id->AsInteger()))
                dataSet->ReceiveRowsAffected(rows->AsInteger());
        }
    } else if (IsMessagingNotice(code)) {
        // Not used by this client.
    } else if ((message.Token() & rda::token::kLowBits) == rda::token::kCodedParamListReply) {
        // Any other code on this token: the output parameters of a stored procedure.
        auto* dataSet = socket.FindDataSet(message.ObjectId());
        // When no data set matches, or it expects no output parameters, control falls through to
        // the resultFlag handling below.
        if (dataSet && dataSet->ExpectsOutputParams()) {
            // The wait is ended and the return skips the reply text, so the list goes only to the
            // data set.
            socket.EndWait(false);
            dataSet->ReceiveOutputParams(list);
            return;
        }
    }
    // A positive flag marks the reply to a waiting request: the wait ends and the whole list
    // becomes the reply text, whatever the code.
    if (resultFlag > 0) {
        socket.EndWait(false);
        context.outcome.SetReplyText(list.SaveToString(true));
    } else if (!fixedMeaning) {
        if (socket.OnCodedParamList) socket.OnCodedParamList(&socket, code, list);
    }
}

void rda::replies::CustomObject(TRdaReplyContext& context, TRdaStringLine& message) {
    TRdaClientSocket& socket = context.socket;
    const int code = message.ReadInteger();
    TRdaParamList list;
    list.LoadFromString(message.ReadText());
    std::string objectName = message.ReadText();
    const int result = message.ReadInteger();
    // A result below 1 is an object the server pushed: it goes to the event, and no wait is ended.
    if (result < 1) {
        if (socket.OnCustomObject) socket.OnCustomObject(&socket, code, objectName, list);
        return;
    }
    // The wait is ended before the error check, so a waiting request is released even when an
    // exception follows.
    socket.EndWait(false);
    if (result == rda::kCustomObjectError) throw Exception(FirstItemText(list));
    context.outcome.SetReplyText(list.SaveToString(false));
}

void rda::replies::ReplyText(TRdaReplyContext& context, TRdaStringLine& message) {
    // Unlike the coded replies, this ends no wait; it only sets the reply text.
    context.outcome.SetReplyText(message.ReadText());
}
