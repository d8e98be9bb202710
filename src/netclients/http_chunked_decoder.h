#pragma once
// Undoes the chunked transfer coding of an HTTP body as its bytes arrive: hex size lines (with
// optional extensions), data, and the trailer after the last (zero) chunk. Pure code over
// bytes; the data goes to a sink piece by piece, so nothing grows with the body.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace netclients {

class HttpChunkedDecoder {
  public:
    using Sink = std::function<void(std::string_view data)>;

    // A size line or trailer line longer than this, or trailers longer in all than
    // kMaxTrailer, are refused.
    static constexpr std::size_t kMaxLine = 4096;
    static constexpr std::size_t kMaxTrailer = 64 * 1024;

    // Decodes bytes, handing the data in them to sink. Returns how many bytes it took: all of
    // them, unless the body ends within them (what follows is not part of it). Raises
    // EHttpProtocolError for a broken coding.
    std::size_t Feed(std::string_view bytes, const Sink& sink);

    // The last chunk and the trailer have arrived.
    bool Done() const { return state_ == State::kDone; }
    // Data bytes decoded so far.
    std::int64_t DataSize() const { return dataSize_; }

  private:
    enum class State { kSizeLine, kData, kDataEnd, kTrailer, kDone };

    // Collects a line up to its LF from bytes; true once complete (line_ then holds it without
    // LF and CR).
    bool TakeLine(std::string_view& bytes, std::size_t& used);
    void EndSizeLine();

    State state_ = State::kSizeLine;
    std::string line_;
    std::int64_t remaining_ = 0;
    std::int64_t dataSize_ = 0;
    std::size_t trailerBytes_ = 0;
};

}  // namespace netclients
