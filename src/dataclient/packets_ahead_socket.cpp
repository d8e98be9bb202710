// A dataset's whole result read one packet request ahead (TRdaPacketsAhead keeps the books): the
// request for packet k + 1 leaves as soon as the head of packet k is in, seen in the frame still
// arriving where the transforms allow, otherwise when the frame is dispatched.
#include <string>

#include "dataclient/client_socket.h"
#include "dataclient/rows_reply_stream.h"
#include "platform/event_trace.h"

void TRdaClientSocket::BeginPacketsAhead(IRdaDataSetLink* dataSet, int rowsToReturn,
                                         unsigned options) {
    if (!CanReadPacketsAhead() || rowsToReturn <= 0) return;
    packetsAhead_.BeginWithSelect(DataSetId(dataSet), rowsToReturn, options);
    packetsAheadDataSet_ = dataSet;
}

void TRdaClientSocket::RequestPacketsAhead(IRdaDataSetLink* dataSet, int cursorId, int rowsToReturn,
                                           unsigned options) {
    if (!CanReadPacketsAhead() || rowsToReturn <= 0 || cursorId <= 0 || !IsConnected()) return;
    packetsAheadDataSet_ = dataSet;
    SendPacketAhead(packetsAhead_.BeginAfter(DataSetId(dataSet), cursorId, rowsToReturn, options));
}

std::string TRdaClientSocket::EndPacketsAhead() {
    packetsAhead_.Stop();
    const bool failed = packetsAhead_.Ended() == TRdaPacketsAhead::End::kFailed;
    const std::string text = packetsAhead_.ErrorText();
    packetsAhead_.Reset();
    packetsAheadDataSet_ = nullptr;
    return failed && !text.empty() ? "[RDA SERVER ERROR]" + text : std::string();
}

std::string TRdaClientSocket::PacketsCutShortText() {
    if (!IsConnected()) {
        return "The connection to the " + PeerText() +
               " ended before the last packet of the result arrived; run the query again.";
    }
    return "The last packet of the result did not arrive from the " + PeerText() +
           "; run the query again.";
}

void TRdaClientSocket::SendPacketAhead(const TRdaPacketsAhead::Request& request) {
    TRdaStringLine message = NextPacketMessage(request.objectId, request.cursorId,
                                               request.rowsToReturn, request.options);
    // Not through SendMessage, which drops what a reply handler sends: this request is meant to
    // go while the reply before it is still arriving. Its reply queues behind that one on the
    // connection, and the books above route it.
    platform::TracePacketsEvent("client request ahead");
    std::string data = message.Serialize();
    TransformOutgoing(data);
    const std::shared_ptr<TRdaCarrier> carrier = carrier_;
    carrier->Send(FrameOutgoing(data), false);
}

void TRdaClientSocket::PacketHeadArrived(int objectId, int packetCode) {
    if (platform::PacketsTraceOn() && packetsAhead_.ReadsFor(objectId) &&
        packetsAhead_.AwaitingHead()) {
        platform::TracePacketsEvent("client head");
    }
    if (const auto request = packetsAhead_.HeadArrived(objectId, packetCode)) {
        SendPacketAhead(*request);
    }
}

void TRdaClientSocket::LookAtArrivingHead() {
    if (!packetsAhead_.AwaitingHead() || rowsStream_ || !transforms_.IncomingIsBytewise()) return;
    const std::optional<TRdaMessageStack::PartialFrame> partial = assembler_.Partial();
    if (!partial) return;
    // The packet code stands in the first bytes; a message that puts it further in is seen when
    // it is dispatched.
    constexpr std::size_t kLook = 4096;
    std::string head(partial->body.substr(0, kLook));
    transforms_.DecodeIncomingPiece(head.data(), head.size());
    TRdaRowsReplyStream::Head info;
    if (TRdaRowsReplyStream::Inspect(head, static_cast<std::size_t>(partial->length),
                                     serverVersionNumber_ >= 0.0,
                                     info) != TRdaRowsReplyStream::Verdict::kYes) {
        return;
    }
    PacketHeadArrived(info.objectId, info.packetCode);
}
