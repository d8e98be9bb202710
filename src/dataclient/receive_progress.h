#pragma once
// What OnReadProgress is told while a reply arrives over several read events (ProgressBar on
// the direct route): the first piece of a frame announces its size from the length field, every
// later piece reports the count so far. Pure bookkeeping; the socket reports what it returns.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "dataclient/byte_order.h"

class TRdaReceiveProgress {
  public:
    // (expected total, received so far)
    using Figures = std::pair<std::int64_t, std::int64_t>;

    // A frame was taken out whole, or a connection opened: the next piece starts a frame.
    void Restart() {
        firstPiece_ = true;
        total_ = 0;
    }

    // One piece read by the current event, which has read `readInEvent` bytes before it. The
    // first piece of a frame (4 bytes at least) sets the expected total from its little-endian
    // length field and reports nothing; any other piece gives the figures to report.
    std::optional<Figures> Piece(std::string_view piece, std::int64_t readInEvent) {
        const auto n = static_cast<std::int64_t>(piece.size());
        if (firstPiece_ && piece.size() >= 4) {
            expected_ = static_cast<std::int64_t>(rda::GetInt32LE(piece.data())) + 4;
            firstPiece_ = false;
            return std::nullopt;
        }
        return Figures{expected_, readInEvent + n + total_};
    }

    // The event read `readInEvent` bytes in all.
    void EventDone(std::int64_t readInEvent) { total_ += readInEvent; }

  private:
    bool firstPiece_ = true;
    std::int64_t expected_ = 0;
    std::int64_t total_ = 0;
};
