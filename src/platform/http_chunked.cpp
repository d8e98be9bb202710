/*
 * Undoes chunked transfer coding as a state machine that Feed drives over each arriving piece: the
 * size line, the data, the empty line after the data, and then the trailer lines after a zero
 * size. TakeLine gathers a line in line_ across pieces, so a line split between two Feed calls is
 * joined. EndSizeLine turns a finished size line into remaining_ and the next state. Fail records
 * the fault and parks the decoder in kBroken, which ends Feed's loop.
 */
#include "platform/http_chunked.h"

#include <algorithm>

#include "platform/ascii.h"

namespace platform {

void HttpChunkedDecoder::Fail(Fault fault) {
    fault_ = fault;
    state_ = State::kBroken;
}

bool HttpChunkedDecoder::TakeLine(std::string_view& bytes, std::size_t& used) {
    const std::size_t lf = bytes.find('\n');
    const std::size_t take = lf == std::string_view::npos ? bytes.size() : lf;
    // Checked before appending, so line_ never grows past kMaxLine. With 4000 bytes held and 100
    // more before the LF, 4100 > 4096 fails.
    if (line_.size() + take > kMaxLine) {
        Fail(Fault::kLineTooLong);
        return false;
    }
    line_.append(bytes.substr(0, take));
    const std::size_t consumed = lf == std::string_view::npos ? take : take + 1;
    bytes.remove_prefix(consumed);
    used += consumed;
    // No LF yet: the partial line stays in line_ and the next Feed goes on with it.
    if (lf == std::string_view::npos) return false;
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    return true;
}

void HttpChunkedDecoder::EndSizeLine() {
    // chunk-size [ ";" extensions ], blanks allowed before the extensions
    std::string_view text(line_);
    // Cuts off any extensions, then drops only the blanks after the digits, so "1a ;x=1" gives 26.
    text = text.substr(0, text.find(';'));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (text.empty() || text.size() > kMaxSizeDigits) {
        faultLine_ = line_;
        Fail(Fault::kBadSizeLine);
        return;
    }
    std::int64_t size = 0;
    for (char c : text) {
        const int v = HexDigit(c);
        if (v < 0) {
            faultLine_ = line_.substr(0, 80);
            Fail(Fault::kBadSizeLine);
            return;
        }
        size = size * 16 + v;
    }
    line_.clear();
    remaining_ = size;
    // A zero size is the last chunk; the empty line after "0" is read in the trailer state as the
    // end of the trailer.
    state_ = size == 0 ? State::kTrailer : State::kData;
}

std::size_t HttpChunkedDecoder::Feed(std::string_view bytes, const Sink& sink) {
    std::size_t used = 0;
    while (!bytes.empty() && state_ != State::kDone && state_ != State::kBroken) {
        switch (state_) {
            case State::kSizeLine:
                if (TakeLine(bytes, used)) EndSizeLine();
                break;
            case State::kData: {
                // Hands on only what this piece holds of the chunk, so a chunk split across Feed
                // calls reaches sink in several calls.
                const std::size_t n = static_cast<std::size_t>(
                    std::min<std::int64_t>(remaining_, static_cast<std::int64_t>(bytes.size())));
                sink(bytes.substr(0, n));
                bytes.remove_prefix(n);
                used += n;
                remaining_ -= static_cast<std::int64_t>(n);
                dataSize_ += static_cast<std::int64_t>(n);
                if (remaining_ == 0) state_ = State::kDataEnd;
                break;
            }
            case State::kDataEnd:
                if (TakeLine(bytes, used)) {
                    // The line right after the data must be empty; any byte before its LF means
                    // the chunk held more than its size said.
                    if (!line_.empty()) {
                        Fail(Fault::kDataTooLong);
                        break;
                    }
                    state_ = State::kSizeLine;
                }
                break;
            case State::kTrailer:
                if (TakeLine(bytes, used)) {
                    // Each trailer line counts as if it ended in CR LF, including the empty line
                    // that ends the trailer.
                    trailerBytes_ += line_.size() + 2;
                    if (trailerBytes_ > kMaxTrailer) {
                        Fail(Fault::kTrailerTooLong);
                        break;
                    }
                    if (line_.empty()) state_ = State::kDone;
                    line_.clear();
                }
                break;
            case State::kDone:
            case State::kBroken:
                break;
        }
    }
    // Falls short of bytes.size() only on kDone or kBroken, which leaves the bytes after the
    // trailer to the caller.
    return used;
}

}  // namespace platform
