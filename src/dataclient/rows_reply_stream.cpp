/*
 * Decides from a frame body's first decoded bytes whether a rows reply can be streamed, then sorts
 * each fed piece by its body offset: head bytes are skipped, rows bytes go to the receiver, and
 * the flag bytes are kept. The calls run in order: Inspect, construct, Feed until Complete, then
 * either Finish or Abandon. received_ tracks the body offset across Feed calls. A receiver error
 * is held in failure_ until Finish. ended_ lets only the first of Finish and Abandon reach the
 * receiver.
 */
#include "dataclient/rows_reply_stream.h"

#include <algorithm>
#include <utility>

#include "dataclient/byte_order.h"
#include "dataclient/protocol_codes.h"
#include "dataclient/string_line.h"
#include "dataclient/zlib_codec.h"
#include "platform/exception.h"

namespace {

// How many bytes of the rows text are kept for the error of a text wrongly flagged compressed.
constexpr std::size_t kKeptRowsStart = 16;

// A field spans data bytes start-1 up to end-1, exclusive; start 1 and end 4 cover data bytes 0, 1
// and 2.
struct Descriptor {
    std::int64_t start = 0;  // 1-based position in the data area, 0 = no field
    std::int64_t end = 0;
};

// Descriptors follow the token byte and the four-byte object id. Each one's start and end are read
// little-endian at its own bytes 1 and 5. Index 0 is the packet code, 1 the rows text and 2 the
// flag.
Descriptor DescriptorAt(std::string_view body, int index) {
    const char* p = body.data() + 5 + index * TRdaStringLine::kDescriptorSize;
    return {rda::GetInt32LE(p + 1), rda::GetInt32LE(p + 5)};
}

// The same test the message's reader applies before it hands out a field.
bool InsideData(const Descriptor& d, std::size_t dataSize) {
    // Start 1 and end 4 need dataSize of at least 3; a field with start equal to end is empty and
    // still passes.
    return d.start >= 1 && d.end >= d.start && d.end - 1 <= static_cast<std::int64_t>(dataSize);
}

// The zlib header test: compression method 8, window field at most 7, and CMF*256+FLG a multiple
// of 31.
bool LooksLikeZlibStream(unsigned char cmf, unsigned char flg) {
    return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && ((cmf << 8) | flg) % 31 == 0;
}

}  // namespace

TRdaRowsReplyStream::Verdict TRdaRowsReplyStream::Inspect(std::string_view start,
                                                          std::size_t bodyLength, bool readsFlag,
                                                          Head& head) {
    constexpr std::size_t kHeader = TRdaStringLine::kHeaderSize;
    // A body shorter than the header can never hold the descriptors, so the answer is kNo; too few
    // bytes seen yet gives kNeedMore.
    if (bodyLength < kHeader) return Verdict::kNo;
    if (start.size() < kHeader) return Verdict::kNeedMore;
    const int token = static_cast<unsigned char>(start[0]) & rda::token::kLowBits;
    if (token != rda::token::kRows && token != rda::token::kRowsAlt) return Verdict::kNo;

    const std::size_t dataSize = bodyLength - kHeader;
    const Descriptor code = DescriptorAt(start, 0);
    const Descriptor rows = DescriptorAt(start, 1);
    const Descriptor flag = DescriptorAt(start, 2);
    if (!InsideData(code, dataSize) || !InsideData(rows, dataSize) || rows.start < code.end) {
        return Verdict::kNo;
    }
    if (readsFlag && (!InsideData(flag, dataSize) || flag.start < rows.end)) return Verdict::kNo;

    const std::size_t rowsBegin = kHeader + static_cast<std::size_t>(rows.start - 1);
    const std::size_t rowsEnd = kHeader + static_cast<std::size_t>(rows.end - 1);
    // Two rows bytes are needed for the zlib test; a shorter rows text is read whole.
    if (rowsEnd - rowsBegin < 2) return Verdict::kNo;
    if (start.size() < rowsBegin + 2) return Verdict::kNeedMore;

    const std::string_view codeText =
        start.substr(kHeader + static_cast<std::size_t>(code.start - 1),
                     static_cast<std::size_t>(code.end - code.start));
    std::int32_t packetCode = 0;
    try {
        packetCode = StrToIntStrict(codeText);
    } catch (const std::exception&) {
        return Verdict::kNo;  // read whole, the message raises its own conversion error
    }
    if (LooksLikeZlibStream(static_cast<unsigned char>(start[rowsBegin]),
                            static_cast<unsigned char>(start[rowsBegin + 1]))) {
        return Verdict::kNo;
    }

    head.token = static_cast<unsigned char>(start[0]);
    head.objectId = rda::GetInt32LE(start.data() + 1);
    head.packetCode = packetCode;
    head.rowsBegin = rowsBegin;
    head.rowsEnd = rowsEnd;
    // Without a flag the flag range is empty at rowsEnd, so Feed keeps no tail.
    head.flagBegin = readsFlag ? kHeader + static_cast<std::size_t>(flag.start - 1) : rowsEnd;
    head.flagEnd = readsFlag ? kHeader + static_cast<std::size_t>(flag.end - 1) : rowsEnd;
    return Verdict::kYes;
}

TRdaRowsReplyStream::TRdaRowsReplyStream(const Head& head, std::size_t bodyLength, bool readsFlag,
                                         std::unique_ptr<IRdaRowsReceiver> receiver)
    : head_(head), bodyLength_(bodyLength), readsFlag_(readsFlag), receiver_(std::move(receiver)) {}

TRdaRowsReplyStream::~TRdaRowsReplyStream() = default;

std::size_t TRdaRowsReplyStream::Feed(std::string_view decoded) {
    // Bytes past Remaining belong to the next frame and are not counted. With rowsBegin 40, a
    // first piece of 100 bytes skips 40 and hands 60 to the receiver.
    const std::size_t taken = std::min(decoded.size(), Remaining());
    std::size_t at = received_;  // body offset of decoded[0]
    std::string_view bytes = decoded.substr(0, taken);
    received_ += taken;

    // The head was read by Inspect.
    if (at < head_.rowsBegin) {
        const std::size_t skip = std::min(bytes.size(), head_.rowsBegin - at);
        bytes.remove_prefix(skip);
        at += skip;
    }
    if (!bytes.empty() && at < head_.rowsEnd) {
        const std::size_t n = std::min(bytes.size(), head_.rowsEnd - at);
        const std::string_view rows = bytes.substr(0, n);
        // At most 16 bytes are kept, even after a receiver error, so that Finish can inflate them.
        if (rowsStart_.size() < kKeptRowsStart) {
            rowsStart_.append(rows.substr(0, kKeptRowsStart - rowsStart_.size()));
        }
        // After the first receiver error the rest of the rows is still consumed but no longer
        // delivered.
        if (!failure_ && receiver_) {
            try {
                receiver_->Feed(rows);
            } catch (...) {
                failure_ = std::current_exception();
            }
        }
        bytes.remove_prefix(n);
        at += n;
    }
    // After the rows only the flag matters; nothing past it is kept.
    if (!bytes.empty() && at < head_.flagEnd) {
        const std::size_t n = std::min(bytes.size(), head_.flagEnd - at);
        tail_.append(bytes.substr(0, n));
    }
    return taken;
}

void TRdaRowsReplyStream::Finish(bool flagApplies) {
    // A detached receiver means the dataset is gone: the frame ends without reading the flag or
    // raising anything.
    if (ended_ || !receiver_) return;
    ended_ = true;
    std::int32_t flag = 0;
    if (readsFlag_) {
        // tail_ begins at body offset rowsEnd, so the flag's offsets are taken relative to it.
        const std::size_t from = head_.flagBegin - head_.rowsEnd;
        const std::size_t size = head_.flagEnd - head_.flagBegin;
        try {
            flag = StrToIntStrict(std::string_view(tail_).substr(from, size));
        } catch (...) {
            receiver_->Abandon();
            throw;
        }
    }
    // When the socket's own scheme compresses whole messages, the rows flag is ignored, as the
    // whole-message reader does.
    if (!flagApplies) flag = 0;
    if (flag != 0) {
        // The whole text would have been inflated, and a text that does not start like a zlib
        // stream fails there.
        receiver_->Abandon();
        rda::ZLibDecompress(rowsStart_);
        throw Exception("Decompression error: data error");
    }
    // The receiver's error comes only after the flag checks, which take precedence over it.
    if (failure_) std::rethrow_exception(failure_);
    receiver_->Finish();
}

void TRdaRowsReplyStream::Abandon() {
    if (ended_ || !receiver_) return;
    ended_ = true;
    receiver_->Abandon();
}
