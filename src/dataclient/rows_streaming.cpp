// Large rows replies read while they arrive: once the head of a big enough rows frame is in,
// its rows text goes to the dataset piece by piece as it comes off the connection, instead of
// being held whole first (TRdaRowsReplyStream holds the pure part).
#include <string_view>

#include "dataclient/dataset_link.h"
#include "dataclient/dataset_registry.h"
#include "dataclient/message_stack.h"
#include "dataclient/rows_intake.h"
#include "dataclient/rows_reply_stream.h"
#include "platform/event_trace.h"

TRdaRowsIntake::TRdaRowsIntake(Context context) : context_(std::move(context)) {}

TRdaRowsIntake::~TRdaRowsIntake() {
    AbandonStream();
}

void TRdaRowsIntake::StartStream(const FailureNote& note) {
    TRdaTransforms& transforms = context_.transforms;
    if (!transforms.IncomingIsBytewise()) return;
    // No partial frame when replies may come with an HTTP head: those are read whole.
    const std::optional<TRdaMessageStack::PartialFrame> partial = context_.assembler.Partial();
    if (!partial || static_cast<std::size_t>(partial->length) < context_.streamThreshold()) return;
    // The head (header, packet code, first rows bytes) is in the first few bytes; a message
    // that puts its rows text further in is read whole.
    constexpr std::size_t kLook = 4096;
    std::string head(partial->body.substr(0, kLook));
    transforms.DecodeIncomingPiece(head.data(), head.size());
    const bool readsFlag = context_.readsCompressedFlag();
    TRdaRowsReplyStream::Head info;
    if (TRdaRowsReplyStream::Inspect(head, static_cast<std::size_t>(partial->length), readsFlag,
                                     info) != TRdaRowsReplyStream::Verdict::kYes) {
        return;
    }
    // The answer to a request sent ahead of a reading that has given up is dropped whole.
    if (ahead_.Discards(info.objectId)) return;
    IRdaDataSetLink* dataSet = context_.dataSets.Find(info.objectId);
    if (!dataSet) return;
    std::unique_ptr<IRdaRowsReceiver> receiver;
    try {
        receiver = dataSet->BeginRows(info.packetCode);
    } catch (...) {
        note(std::current_exception());
        return;
    }
    if (!receiver) return;
    stream_ = std::make_unique<TRdaRowsReplyStream>(info, static_cast<std::size_t>(partial->length),
                                                    readsFlag, std::move(receiver));
    streamDataSet_ = dataSet;
    ++streamedReplies_;
    platform::TracePacketsEvent("client rows in (streamed)");
    std::string buffered(partial->body);
    context_.assembler.DropPartial();
    FeedStream(buffered.data(), buffered.size(), note);
}

std::size_t TRdaRowsIntake::FeedStream(char* bytes, std::size_t size, const FailureNote& note) {
    const std::size_t n = std::min(size, stream_->Remaining());
    context_.transforms.DecodeIncomingPiece(bytes, n);
    { stream_->Feed(std::string_view(bytes, n)); }
    if (stream_->Complete()) FinishStream(note);
    return n;
}

void TRdaRowsIntake::FinishStream(const FailureNote& note) {
    std::unique_ptr<TRdaRowsReplyStream> stream = std::move(stream_);
    IRdaDataSetLink* dataSet = stream->HasReceiver() ? streamDataSet_ : nullptr;
    streamDataSet_ = nullptr;
    context_.transforms.CountIncomingBody(stream->BodyLength());
    context_.replyTaken();
    bool expectsParams = false;
    const int objectId = stream->HeadInfo().objectId;
    try {
        const TRdaCompression compression = context_.transforms.Compression();
        const bool flagApplies = compression != acRdaCompress && compression != acUserDefined;
        stream->Finish(flagApplies);
        if (dataSet) expectsParams = dataSet->ExpectsOutputParams();
    } catch (...) {
        if (ahead_.ReadsFor(objectId)) ahead_.Stop();
        note(std::current_exception());
        return;
    }
    ahead_.PacketHandled(objectId);
    platform::TracePacketsEvent("client rows taken (streamed)");
    if (!dataSet || !expectsParams) context_.endWait();
}

void TRdaRowsIntake::AbandonStream() {
    if (!stream_) return;
    std::unique_ptr<TRdaRowsReplyStream> stream = std::move(stream_);
    streamDataSet_ = nullptr;
    try {
        stream->Abandon();
    } catch (const std::exception&) {
        // Called on disconnect, reconnect and destruction, where no one could act on it: the
        // dataset is left with whatever part of the rows it could not give back.
    }
}

void TRdaRowsIntake::ForgetDataSet(IRdaDataSetLink* dataSet) {
    if (stream_ && streamDataSet_ == dataSet) {
        // The rest of the reply is still read off the connection, into nothing.
        stream_->DetachReceiver();
        streamDataSet_ = nullptr;
    }
    if (aheadDataSet_ == dataSet) ahead_.Stop();
}
