#pragma once
// What OnReadProgress is told while a reply arrives over several read events (ProgressBar on
// the direct route): the first piece of a frame announces its size from the length field, every
// later piece reports the count so far. Pure bookkeeping; the socket reports what it returns.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "dataclient/byte_order.h"

class TRdaReceiveProgress {
  public:
    // (expected total, received so far)
    using Figures = std::pair<std::int64_t, std::int64_t>;

    // Told the expected total whenever a frame's size becomes known (a program update's window
    // shows it); empty: nobody is told.
    std::function<void(std::int64_t expected)> OnExpected;

    // A frame was taken out whole, or a connection opened: the next piece starts a frame.
    void Restart() {
        firstPiece_ = true;
        total_ = 0;
        head_.clear();
    }

    // The receive assembler already holds `frameStart`, the first bytes of the frame under way
    // (its length field first). Later pieces continue that frame instead of being read as the
    // start of one: a frame need not begin where a read event begins (the rest of a read that
    // also held the previous frame, or bytes read before progress was switched on).
    void Continue(std::string_view frameStart) {
        if (frameStart.size() < 4) {
            Restart();
            head_ = std::string(frameStart);
            total_ = static_cast<std::int64_t>(head_.size());
            return;
        }
        const std::int64_t expected =
            static_cast<std::int64_t>(rda::GetInt32LE(frameStart.data())) + 4;
        const bool known = !firstPiece_ && expected == expected_;
        firstPiece_ = false;
        head_.clear();
        expected_ = expected;
        total_ = static_cast<std::int64_t>(frameStart.size());
        if (!known && OnExpected) OnExpected(expected_);
    }

    // One piece read by the current event, which has read `readInEvent` bytes before it. The
    // first piece of a frame (4 bytes at least, with what Continue kept of its length field)
    // sets the expected total from its little-endian length field and reports nothing; any other
    // piece gives the figures to report.
    std::optional<Figures> Piece(std::string_view piece, std::int64_t readInEvent) {
        const auto n = static_cast<std::int64_t>(piece.size());
        if (firstPiece_ && head_.size() + piece.size() >= 4) {
            const std::string length = head_ + std::string(piece.substr(0, 4 - head_.size()));
            expected_ = static_cast<std::int64_t>(rda::GetInt32LE(length.data())) + 4;
            firstPiece_ = false;
            head_.clear();
            if (OnExpected) OnExpected(expected_);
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
    // The start of a length field that Continue found cut short.
    std::string head_;
};
