// Large rows replies read while they arrive: once the head of a big enough rows frame is in,
// its rows text goes to the dataset piece by piece as it comes off the connection, instead of
// being held whole first (TRdaRowsReplyStream holds the pure part).
#include <string_view>

#include "dataclient/client_socket.h"
#include "dataclient/dataset_link.h"
#include "dataclient/rows_reply_stream.h"
#include "platform/event_trace.h"

void TRdaClientSocket::StartRowsStream(const FailureNote& note) {
    if (!transforms_.IncomingIsBytewise()) return;
    // No partial frame when replies may come with an HTTP head: those are read whole.
    const std::optional<TRdaMessageStack::PartialFrame> partial = assembler_.Partial();
    if (!partial || static_cast<std::size_t>(partial->length) < RowsStreamThreshold) return;
    // The head (header, packet code, first rows bytes) is in the first few bytes; a message
    // that puts its rows text further in is read whole.
    constexpr std::size_t kLook = 4096;
    std::string head(partial->body.substr(0, kLook));
    transforms_.DecodeIncomingPiece(head.data(), head.size());
    const bool readsFlag = serverVersionNumber_ >= 0.0;
    TRdaRowsReplyStream::Head info;
    if (TRdaRowsReplyStream::Inspect(head, static_cast<std::size_t>(partial->length), readsFlag,
                                     info) != TRdaRowsReplyStream::Verdict::kYes) {
        return;
    }
    // The answer to a request sent ahead of a reading that has given up is dropped whole.
    if (packetsAhead_.Discards(info.objectId)) return;
    IRdaDataSetLink* dataSet = FindDataSet(info.objectId);
    if (!dataSet) return;
    std::unique_ptr<IRdaRowsReceiver> receiver;
    try {
        receiver = dataSet->BeginRows(info.packetCode);
    } catch (...) {
        note(std::current_exception());
        return;
    }
    if (!receiver) return;
    rowsStream_ = std::make_unique<TRdaRowsReplyStream>(
        info, static_cast<std::size_t>(partial->length), readsFlag, std::move(receiver));
    rowsStreamDataSet_ = dataSet;
    ++streamedRowsReplies_;
    platform::TracePacketsEvent("client rows in (streamed)");
    std::string buffered(partial->body);
    assembler_.DropPartial();
    FeedRowsStream(buffered.data(), buffered.size(), note);
}

std::size_t TRdaClientSocket::FeedRowsStream(char* bytes, std::size_t size,
                                             const FailureNote& note) {
    const std::size_t n = std::min(size, rowsStream_->Remaining());
    transforms_.DecodeIncomingPiece(bytes, n);
    { rowsStream_->Feed(std::string_view(bytes, n)); }
    if (rowsStream_->Complete()) FinishRowsStream(note);
    return n;
}

void TRdaClientSocket::FinishRowsStream(const FailureNote& note) {
    std::unique_ptr<TRdaRowsReplyStream> stream = std::move(rowsStream_);
    IRdaDataSetLink* dataSet = stream->HasReceiver() ? rowsStreamDataSet_ : nullptr;
    rowsStreamDataSet_ = nullptr;
    transforms_.CountIncomingBody(stream->BodyLength());
    receiveProgress_.Restart();
    if (ProgressBar) ReportProgress(0, 0);
    bool expectsParams = false;
    const int objectId = stream->HeadInfo().objectId;
    try {
        const bool flagApplies = Compression() != acRdaCompress && Compression() != acUserDefined;
        stream->Finish(flagApplies);
        if (dataSet) expectsParams = dataSet->ExpectsOutputParams();
    } catch (...) {
        if (packetsAhead_.ReadsFor(objectId)) packetsAhead_.Stop();
        note(std::current_exception());
        return;
    }
    packetsAhead_.PacketHandled(objectId);
    platform::TracePacketsEvent("client rows taken (streamed)");
    if (!dataSet || !expectsParams) EndWait(false);
}

void TRdaClientSocket::AbandonRowsStream() {
    if (!rowsStream_) return;
    std::unique_ptr<TRdaRowsReplyStream> stream = std::move(rowsStream_);
    rowsStreamDataSet_ = nullptr;
    try {
        stream->Abandon();
    } catch (const std::exception&) {
        // Called on disconnect, reconnect and destruction, where no one could act on it: the
        // dataset is left with whatever part of the rows it could not give back.
    }
}
