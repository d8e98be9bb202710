// A dataset's whole result read one packet request ahead (TRdaPacketsAhead keeps the books): the
// request for packet k + 1 leaves as soon as the head of packet k is in, seen in the frame still
// arriving where the transforms allow, otherwise when the frame is dispatched.
#include <string>

#include "dataclient/dataset_registry.h"
#include "dataclient/message_stack.h"
#include "dataclient/protocol_codes.h"
#include "dataclient/rows_intake.h"
#include "dataclient/rows_reply_stream.h"
#include "platform/event_trace.h"

unsigned RowsRequestOptions(unsigned options, TRdaCompression compression) {
    if (compression == acRdaCompress || compression == acUserDefined) options &= ~soCompress;
    return options;
}

TRdaStringLine NextPacketMessage(int objectId, int cursorId, int rowsToReturn, unsigned options,
                                 TRdaCompression compression) {
    TRdaStringLine message;
    message.SetToken(rda::token::kNextPacket);
    message.SetObjectId(objectId);
    message.AddInteger(cursorId);
    message.AddInteger(rowsToReturn);
    message.AddInteger(static_cast<std::int32_t>(RowsRequestOptions(options, compression)));
    return message;
}

void TRdaRowsIntake::BeginAhead(IRdaDataSetLink* dataSet, int rowsToReturn, unsigned options) {
    ahead_.BeginWithSelect(context_.dataSets.Id(dataSet), rowsToReturn, options);
    aheadDataSet_ = dataSet;
}

void TRdaRowsIntake::RequestAhead(IRdaDataSetLink* dataSet, int cursorId, int rowsToReturn,
                                  unsigned options) {
    aheadDataSet_ = dataSet;
    SendAhead(ahead_.BeginAfter(context_.dataSets.Id(dataSet), cursorId, rowsToReturn, options));
}

std::string TRdaRowsIntake::EndAhead() {
    ahead_.Stop();
    const bool failed = ahead_.Ended() == TRdaPacketsAhead::End::kFailed;
    const std::string text = ahead_.ErrorText();
    ahead_.Reset();
    aheadDataSet_ = nullptr;
    return failed && !text.empty() ? "[RDA SERVER ERROR]" + text : std::string();
}

void TRdaRowsIntake::SendAhead(const TRdaPacketsAhead::Request& request) {
    TRdaStringLine message =
        NextPacketMessage(request.objectId, request.cursorId, request.rowsToReturn, request.options,
                          context_.transforms.Compression());
    // Not through SendMessage, which drops what a reply handler sends: this request is meant to
    // go while the reply before it is still arriving. Its reply queues behind that one on the
    // connection, and the books above route it.
    platform::TracePacketsEvent("client request ahead");
    context_.sendNow(message);
}

void TRdaRowsIntake::HeadArrived(int objectId, int packetCode) {
    if (platform::PacketsTraceOn() && ahead_.ReadsFor(objectId) && ahead_.AwaitingHead()) {
        platform::TracePacketsEvent("client head");
    }
    if (const auto request = ahead_.HeadArrived(objectId, packetCode)) SendAhead(*request);
}

void TRdaRowsIntake::LookAtArrivingHead() {
    TRdaTransforms& transforms = context_.transforms;
    if (!ahead_.AwaitingHead() || stream_ || !transforms.IncomingIsBytewise()) return;
    const std::optional<TRdaMessageStack::PartialFrame> partial = context_.assembler.Partial();
    if (!partial) return;
    // The packet code stands in the first bytes; a message that puts it further in is seen when
    // it is dispatched.
    constexpr std::size_t kLook = 4096;
    std::string head(partial->body.substr(0, kLook));
    transforms.DecodeIncomingPiece(head.data(), head.size());
    TRdaRowsReplyStream::Head info;
    if (TRdaRowsReplyStream::Inspect(head, static_cast<std::size_t>(partial->length),
                                     context_.readsCompressedFlag(),
                                     info) != TRdaRowsReplyStream::Verdict::kYes) {
        return;
    }
    HeadArrived(info.objectId, info.packetCode);
}
