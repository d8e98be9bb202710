#include "dataclient/message_stack.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "dataclient/byte_order.h"
#include "platform/ascii.h"
#include "platform/exception.h"

namespace {

constexpr std::string_view kContentMarker = "Content:\r\n\r\n";
constexpr std::string_view kHeadEnd = "\r\n\r\n";

bool StartsWithHttp(const char* p, std::size_t n) {
    return platform::StartsWithNoCase(std::string_view(p, n), "HTTP/");
}

std::string InvalidBlockSize(std::int32_t n) {
    char text[48];
    std::snprintf(text, sizeof text, "Invalid block size (%d)!", static_cast<int>(n));
    return text;
}

}  // namespace

void TRdaMessageStack::Reserve(std::size_t needed) {
    if (needed <= capacity_) return;
    // Grow at least geometrically: a large frame arriving in 4 KiB reads would otherwise be
    // copied once per read. The capacity stays a multiple of the allocation step.
    std::size_t wanted = std::max(needed, capacity_ + capacity_ / 2);
    wanted = (wanted + kAllocationStep - 1) / kAllocationStep * kAllocationStep;
    // Not value-initialised: zeroing would touch every page of the room a long frame announced
    // before its bytes arrive.
    std::unique_ptr<char[]> grown(new char[wanted]);
    if (size_ > 0) std::memcpy(grown.get(), buffer_.get(), size_);
    buffer_ = std::move(grown);
    capacity_ = wanted;
}

void TRdaMessageStack::Append(std::string_view bytes) {
    if (!bytes.empty()) {
        Reserve(size_ + bytes.size());
        std::memcpy(buffer_.get() + size_, bytes.data(), bytes.size());
        size_ += bytes.size();
    }
    Extract();
}

void TRdaMessageStack::Extract() {
    const char* base = buffer_.get();
    std::size_t pos = 0;         // start of the unconsumed bytes
    std::size_t pendingEnd = 0;  // where the frame under way ends, counted from pos, once known
    try {
        for (;;) {
            const char* p = base + pos;
            const std::size_t avail = size_ - pos;
            if (avail < 5) break;
            std::size_t lengthAt = 0;
            if (httpHeads_ && StartsWithHttp(p, avail)) {
                const std::string_view view(p, avail);
                const std::size_t marker = view.find(kContentMarker);
                if (marker != std::string_view::npos) {
                    lengthAt = marker + kContentMarker.size();
                } else if (view.find(kHeadEnd) == std::string_view::npos && avail < kMaxHttpHead) {
                    // The response head is still arriving; reading its first bytes as a
                    // length would only report a damaged block.
                    break;
                }
            }
            if (avail < lengthAt + 4) break;
            const std::int32_t n = rda::GetInt32LE(p + lengthAt);
            if (n < 0 || n > kMaxBlockSize) throw Exception(InvalidBlockSize(n));
            const std::size_t frameEnd = lengthAt + 4 + static_cast<std::size_t>(n);
            if (avail < frameEnd) {
                pendingEnd = frameEnd;
                break;
            }
            messages_.emplace_back(p + lengthAt + 4, static_cast<std::size_t>(n));
            pos += frameEnd;
        }
    } catch (...) {
        size_ = 0;
        throw;
    }
    if (pos > 0) {
        size_ -= pos;
        if (size_ > 0) std::memmove(buffer_.get(), base + pos, size_);
        // A large frame has been cut out; its buffer is not kept for the rest of the session,
        // unless the next frame needs it as well (packets of a result, one after the other).
        if (capacity_ > kKeepCapacity && size_ <= kKeepCapacity / 2 &&
            pendingEnd <= kKeepCapacity / 2) {
            const std::size_t smaller = std::max<std::size_t>(
                kAllocationStep, (size_ + kAllocationStep - 1) / kAllocationStep * kAllocationStep);
            std::unique_ptr<char[]> fresh(new char[smaller]);
            if (size_ > 0) std::memcpy(fresh.get(), buffer_.get(), size_);
            buffer_ = std::move(fresh);
            capacity_ = smaller;
        }
    }
    // The announced length (already checked against the limit) is the room the frame needs:
    // taken at once, a large frame is not copied again at every step of growth.
    if (pendingEnd > capacity_) Reserve(pendingEnd);
}

std::optional<TRdaMessageStack::PartialFrame> TRdaMessageStack::Partial() const {
    // Extract has checked the length field of whatever is left, once a body byte follows it.
    if (httpHeads_ || size_ < 5) return std::nullopt;
    PartialFrame frame;
    frame.length = rda::GetInt32LE(buffer_.get());
    frame.body = std::string_view(buffer_.get() + 4, size_ - 4);
    return frame;
}

std::string TRdaMessageStack::TakeMessage() {
    if (messages_.empty()) throw std::logic_error("TRdaMessageStack::TakeMessage on empty list");
    std::string m = std::move(messages_.front());
    messages_.pop_front();
    return m;
}

std::vector<std::string> TRdaMessageStack::AppendAndTake(std::string_view bytes) {
    Append(bytes);
    std::vector<std::string> out;
    out.reserve(messages_.size());
    while (!messages_.empty()) out.push_back(TakeMessage());
    return out;
}

void TRdaMessageStack::Clear() {
    size_ = 0;
    messages_.clear();
}
