#include "server/prepared_rows.h"

#include <utility>

#include "server/result_texts.h"

namespace server {

PreparedRows PreparedRows::Read(ResultCursor& cursor, int rows, const std::atomic<bool>* stop) {
    PreparedRows prepared;
    RowsTextWriter writer;
    try {
        cursor.ReadRows(writer, rows, stop);
    } catch (...) {
        prepared.failure_ = std::current_exception();
        // A failure outside the row loop (none is known) is met by any packet.
        prepared.fail_at_ = cursor.FailedAtRow() > 0 ? cursor.FailedAtRow() : 1;
    }
    prepared.rows_ = writer.RowCount();
    prepared.text_ = writer.Take();
    // A value that could not be written leaves the start of its row behind the whole ones.
    prepared.end_ = prepared.failure_ ? RowsTextEnd(prepared.text_.View(), prepared.rows_)
                                      : prepared.text_.size();
    return prepared;
}

PreparedRows::Packet PreparedRows::Take(int max_rows) {
    if (failure_ && (max_rows <= 0 || max_rows >= fail_at_)) {
        // The rows before the failure go with it, as a read that fails sends none of them.
        std::exception_ptr failure = std::exchange(failure_, nullptr);
        *this = PreparedRows();
        std::rethrow_exception(failure);
    }
    Packet packet;
    const std::string_view held = text_.View().substr(begin_, end_ - begin_);
    if (max_rows > 0 && max_rows < rows_) {
        const std::size_t split = RowsTextEnd(held, max_rows);
        packet.text = GrowingBuffer(held.substr(0, split));
        packet.rows = max_rows;
        begin_ += split;
        rows_ -= max_rows;
        fail_at_ -= max_rows;
        return packet;
    }
    packet.rows = rows_;
    if (begin_ == 0) {
        // The usual case: the request asks for the rows prepared, which leave without a copy.
        text_.Shrink(text_.size() - end_);
        packet.text = std::move(text_);
    } else {
        packet.text = GrowingBuffer(held);
    }
    fail_at_ -= rows_;
    rows_ = 0;
    text_ = GrowingBuffer();
    begin_ = end_ = 0;
    return packet;
}

}  // namespace server
