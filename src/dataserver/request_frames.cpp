/*
 * Splits one connection's incoming bytes into length-prefixed frames. Feed collects the four
 * length bytes one at a time, checks the length, then appends body bytes until the frame is whole
 * and moves it to the queue. Every change in held bytes goes through ChargeFor, which keeps
 * charged_ equal to the bytes held beyond the own allowance, taking or giving back only the
 * difference; the destructor returns whatever is still charged. Once an error is set Feed takes
 * nothing more and drops the partial frame.
 */
#include "dataserver/request_frames.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "dataclient/byte_order.h"
#include "dataclient/message_stack.h"

namespace server {
namespace {

// The length is shown signed, so a negative field reads as such in the message.
std::string InvalidBlockSize(std::int32_t n) {
    char text[48];
    std::snprintf(text, sizeof text, "Invalid block size (%d)!", static_cast<int>(n));
    return text;
}

}  // namespace

RequestFrameReader::RequestFrameReader(std::int64_t max_frame_bytes,
                                       std::shared_ptr<RequestBufferPool> pool,
                                       std::size_t own_allowance)
    : max_frame_bytes_(max_frame_bytes), pool_(std::move(pool)), own_allowance_(own_allowance) {}

RequestFrameReader::~RequestFrameReader() {
    if (pool_ && charged_ > 0) pool_->Give(charged_);
}

// Example: allowance 64 KiB, held 70 KiB gives wanted 6 KiB; with 4 KiB charged it takes 2 KiB
// more. If held later falls to 60 KiB, all 6 KiB go back. On refusal charged_ stays as it was.
bool RequestFrameReader::ChargeFor(std::size_t held) {
    if (!pool_) return true;
    const std::size_t wanted = held > own_allowance_ ? held - own_allowance_ : 0;
    if (wanted > charged_) {
        if (!pool_->Take(wanted - charged_)) return false;
    } else if (wanted < charged_) {
        pool_->Give(charged_ - wanted);
    }
    charged_ = wanted;
    return true;
}

// With head_size_ reset, the four length bytes leave Held(), so the recharge may give them back to
// the pool.
void RequestFrameReader::FinishFrame() {
    queued_bytes_ += body_.size();
    frames_.push_back(std::move(body_));
    // A fresh string after the move, so body_ is surely empty and has no capacity for the next
    // frame.
    body_ = std::string();
    body_length_ = -1;
    head_size_ = 0;
    ChargeFor(Held());  // the length field is no longer held
}

void RequestFrameReader::Feed(std::string_view bytes) {
    while (!bytes.empty() && error_.empty()) {
        if (body_length_ < 0) {
            // The length field; it counts as held while it arrives, like any byte.
            if (!ChargeFor(Held() + 1)) break;
            head_[head_size_++] = bytes.front();
            bytes.remove_prefix(1);
            if (head_size_ < 4) continue;
            const std::int32_t n = rda::GetInt32LE(head_);
            // The field is signed, so a high top bit shows up as a negative length and is refused
            // here.
            if (n < 0 || n > TRdaMessageStack::kMaxBlockSize) {
                error_ = InvalidBlockSize(n);
                break;
            }
            if (n > max_frame_bytes_) {
                error_ = "Frame of " + std::to_string(n) + " bytes is larger than the limit of " +
                         std::to_string(max_frame_bytes_) + " bytes";
                break;
            }
            body_length_ = n;
            // Reserved, not written: the pages of a large frame are touched only as its bytes
            // arrive, and each of those bytes has been taken from the pool first.
            body_.reserve(static_cast<std::size_t>(n));
            // A zero-length frame is complete at once, with an empty body.
            if (n == 0) FinishFrame();
            continue;
        }
        // Only the rest of this frame is taken; what follows loops round as the next frame's
        // length field.
        const std::size_t take =
            std::min(bytes.size(), static_cast<std::size_t>(body_length_) - body_.size());
        if (!ChargeFor(Held() + take)) break;
        body_.append(bytes.data(), take);
        bytes.remove_prefix(take);
        if (body_.size() == static_cast<std::size_t>(body_length_)) FinishFrame();
    }
    // Bytes left over without an error can only mean ChargeFor refused them.
    if (error_.empty() && !bytes.empty()) {
        const std::size_t in_use = pool_ ? pool_->InUse() : 0;
        error_ = "The server holds " + std::to_string(in_use) +
                 " bytes of unfinished requests, its limit of " +
                 std::to_string(pool_ ? pool_->Capacity() : 0) +
                 "; this connection's request is refused";
    }
    if (!error_.empty()) {
        // Nothing of the frame that failed is kept.
        head_size_ = 0;
        body_length_ = -1;
        body_ = std::string();
        // Returns the pool bytes of the dropped frame; complete frames still queued stay charged.
        ChargeFor(Held());
    }
}

std::string RequestFrameReader::TakeFrame() {
    if (frames_.empty()) throw std::logic_error("RequestFrameReader::TakeFrame without a frame");
    std::string frame = std::move(frames_.front());
    frames_.pop_front();
    queued_bytes_ -= frame.size();
    // The frame leaves Held(), so its share beyond the allowance goes back to the pool.
    ChargeFor(Held());
    return frame;
}

void RequestFrameReader::Clear() {
    frames_.clear();
    queued_bytes_ = 0;
    head_size_ = 0;
    body_length_ = -1;
    body_ = std::string();
    // Nothing is held now, so every byte taken from the pool is given back.
    ChargeFor(0);
}

}  // namespace server
