/*
 * Puts the fault switches in front of a connection's reply writer. FrameSpans cuts the outgoing
 * bytes into length-prefixed frames, and FalsifiedFrames rewrites each one. FaultyReplies holds
 * the one piece of per-connection state, whether the first answer has gone out, and adds the delay
 * and the cut around the writer. WithFaults shares one FaultyReplies among all copies of the
 * returned writer.
 */
#include "dataserver/fault_replies.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "dataclient/byte_order.h"

namespace server {
namespace {

// Where each frame of `frames` starts and how long it is with its length field.
std::vector<std::pair<std::size_t, std::size_t>> FrameSpans(std::string_view frames) {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    std::size_t at = 0;
    while (at < frames.size()) {
        std::size_t size = frames.size() - at;
        // A negative length field, or one past the end, makes the frame the rest of the bytes. Ten
        // bytes with length 100 give the single span (0, 10), and a tail under 4 bytes is a span
        // of its own.
        if (size >= 4) {
            const std::int32_t length = rda::GetInt32LE(frames.data() + at);
            if (length >= 0 && static_cast<std::size_t>(length) <= size - 4) {
                size = 4 + static_cast<std::size_t>(length);
            }
        }
        spans.emplace_back(at, size);
        at += size;
    }
    return spans;
}

// Deterministic bytes that are no frame: a length field far beyond any limit first.
std::string Garbage(std::int64_t size) {
    std::string garbage(static_cast<std::size_t>(size), '\0');
    // Built only from size, so a test sees the same bytes each run.
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>(0xF7 ^ (i * 37));
    return garbage;
}

class FaultyReplies {
  public:
    FaultyReplies(const FaultSwitches& faults, ReplyWriter next, StopAwareSleep sleep)
        : faults_(faults), next_(std::move(next)), sleep_(std::move(sleep)) {}

    WriteOutcome Write(std::string_view frames) {
        // A stop during the delay returns without writing, and first_ stays set.
        if (faults_.reply_delay.count() > 0 && !sleep_(faults_.reply_delay)) {
            return {"server stopping", false};
        }
        const std::string bytes = FalsifiedFrames(faults_, frames);
        // first_ is cleared on every answer that gets past the delay, so only the first such
        // answer is cut.
        const bool cut = first_ && faults_.cut_reply_after > 0;
        first_ = false;
        std::string_view sent(bytes);
        // A cut past the end sends the whole reply, since substr clamps.
        if (cut) sent = sent.substr(0, static_cast<std::size_t>(faults_.cut_reply_after));
        WriteOutcome outcome = next_(sent);
        // When the writer has not closed already, its outcome is replaced by the cut's reason.
        if (!outcome.Closes() && cut) outcome = {"reply cut short on purpose", false};
        return outcome;
    }

  private:
    const FaultSwitches faults_;
    ReplyWriter next_;
    StopAwareSleep sleep_;
    bool first_ = true;
};

}  // namespace

std::string FalsifiedFrames(const FaultSwitches& faults, std::string_view frames) {
    // With neither byte switch on, the frames go out unchanged.
    if (faults.garbage_reply <= 0 && faults.lie_length == 0) return std::string(frames);
    std::string out;
    for (const auto& [at, size] : FrameSpans(frames)) {
        // Each frame becomes garbage_reply bytes whatever its own size, and garbage wins over
        // lie_length.
        if (faults.garbage_reply > 0) {
            out += Garbage(faults.garbage_reply);
            continue;
        }
        const std::size_t start = out.size();
        out.append(frames.substr(at, size));
        // A tail under 4 bytes has no length field to overwrite and is copied as it is.
        if (size >= 4) rda::PutInt32LE(out.data() + start, faults.lie_length);
    }
    return out;
}

ReplyWriter WithFaults(const FaultSwitches& faults, ReplyWriter next, StopAwareSleep sleep) {
    // With no switch on, the writer is returned itself and nothing is wrapped.
    if (!faults.Any()) return next;
    auto filter = std::make_shared<FaultyReplies>(faults, std::move(next), std::move(sleep));
    // Copies of this function share the one filter and so share first_.
    return [filter](std::string_view frames) { return filter->Write(frames); };
}

}  // namespace server
