#pragma once
// Undoes the chunked transfer coding of an HTTP body as its bytes arrive: hex size lines (with
// optional extensions), data, and the trailer after the last (zero) chunk. Pure code over bytes;
// the data goes to a sink piece by piece, so nothing grows with the body. A broken coding comes
// back as a fault value; the reader's user turns it into its own error.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/http_head.h"

namespace platform {

class HttpChunkedDecoder {
  public:
    using Sink = std::function<void(std::string_view data)>;

    // Limits, beside those of platform/http_head.h. A size line or a trailer line longer than
    // kMaxLine is refused: a size needs 15 digits and an extension a few words, so only a peer
    // that never ends its line comes near it. The trailer as a whole has the cap of a head, as
    // it is one more list of header fields.
    static constexpr std::size_t kMaxLine = 4096;
    static constexpr std::size_t kMaxTrailer = kHttpMaxHeadBytes;
    // 15 hex digits stay below 2^63, so a size never overflows.
    static constexpr std::size_t kMaxSizeDigits = 15;

    enum class Fault {
        kNone,
        kLineTooLong,     // a size or trailer line past kMaxLine
        kBadSizeLine,     // no hex size, or one of more than kMaxSizeDigits digits
        kDataTooLong,     // no line end right after a chunk's data
        kTrailerTooLong,  // the trailer past kMaxTrailer
    };

    // Decodes bytes, handing the data in them to sink. Returns how many bytes it took: all of
    // them, unless the body ends within them (what follows is not part of it) or the coding
    // breaks (Broken() then says how; nothing more is taken).
    std::size_t Feed(std::string_view bytes, const Sink& sink);

    // The last chunk and the trailer have arrived.
    bool Done() const { return state_ == State::kDone; }
    bool Broken() const { return fault_ != Fault::kNone; }
    Fault GetFault() const { return fault_; }
    // kBadSizeLine: the size line as it came (its first 80 bytes when it holds a non-hex byte).
    const std::string& FaultLine() const { return faultLine_; }
    // Data bytes decoded so far.
    std::int64_t DataSize() const { return dataSize_; }

  private:
    enum class State { kSizeLine, kData, kDataEnd, kTrailer, kDone, kBroken };

    // Collects a line up to its LF from bytes; true once complete (line_ then holds it without
    // LF and CR). False also when the line grows past kMaxLine (the decoder is then broken).
    bool TakeLine(std::string_view& bytes, std::size_t& used);
    void EndSizeLine();
    void Fail(Fault fault);

    State state_ = State::kSizeLine;
    Fault fault_ = Fault::kNone;
    std::string faultLine_;
    std::string line_;
    std::int64_t remaining_ = 0;
    std::int64_t dataSize_ = 0;
    std::size_t trailerBytes_ = 0;
};

}  // namespace platform
