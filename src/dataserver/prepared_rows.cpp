#include "dataserver/prepared_rows.h"

#include <string>
#include <utility>

#include "dataserver/result_texts.h"

namespace server {

PreparedRows PreparedRows::Read(ResultCursor& cursor, int rows, std::size_t max_text_bytes,
                                const std::atomic<bool>* stop) {
    PreparedRows prepared;
    RowsTextWriter writer;
    try {
        cursor.ReadRows(writer, rows, max_text_bytes, stop);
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

PreparedRows::Packet PreparedRows::Take(int max_rows, std::size_t max_text_bytes) {
    // A read stopped by the byte limit before the failing row never meets the failure.
    if (failure_ && (max_rows <= 0 || max_rows >= fail_at_) && Bytes() <= max_text_bytes) {
        // The rows before the failure go with it, as a read that fails sends none of them.
        std::exception_ptr failure = std::exchange(failure_, nullptr);
        *this = PreparedRows();
        std::rethrow_exception(failure);
    }
    Packet packet;
    const std::string_view held = text_.View().substr(begin_, end_ - begin_);
    int rows = max_rows > 0 && max_rows < rows_ ? max_rows : rows_;
    std::size_t split = rows < rows_ ? RowsTextEnd(held, rows) : held.size();
    if (split > max_text_bytes) {
        // Row by row up to the limit, as a read at request time stops.
        split = 0;
        int fitting = 0;
        while (fitting < rows) {
            const std::size_t next = split + RowsTextEnd(held.substr(split), 1);
            if (next > max_text_bytes) break;
            split = next;
            ++fitting;
        }
        if (fitting == 0) {
            *this = PreparedRows();
            throw ESqlError("A row of the result is larger than the " +
                            std::to_string(max_text_bytes) + " bytes one reply may carry");
        }
        rows = fitting;
    }
    if (rows < rows_) {
        packet.text = GrowingBuffer(held.substr(0, split));
        packet.rows = rows;
        begin_ += split;
        rows_ -= rows;
        fail_at_ -= rows;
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
