#pragma once
// Rows of an open result read before the client asked for them, and how a packet request of any
// size is answered from them with exactly the bytes a read at request time would give: the rows
// split where the request ends, the rest kept for the next one, and a failure met by the packet
// that would have met it.
#include <atomic>
#include <cstddef>
#include <exception>

#include "dataserver/result_cursor.h"
#include "serverbase/growing_buffer.h"

namespace server {

class PreparedRows {
  public:
    // Reads up to `rows` rows of `cursor` within max_text_bytes (fewer when `stop` is set
    // meanwhile). A failure is kept, not thrown: it belongs to the packet that reaches it.
    static PreparedRows Read(ResultCursor& cursor, int rows, std::size_t max_text_bytes,
                             const std::atomic<bool>* stop);

    struct Packet {
        GrowingBuffer text;
        int rows = 0;
    };
    // The rows of a packet of max_rows rows (every row held when max_rows <= 0 or when fewer
    // are held), no more than fit in max_text_bytes. Rethrows the failure when the packet
    // reaches it; throws ESqlError, as a read would, when not even the first row fits.
    Packet Take(int max_rows, std::size_t max_text_bytes);

    // Nothing is left to hand out: the next packet starts at the cursor's current row.
    bool Empty() const { return rows_ == 0 && !failure_; }
    int Rows() const { return rows_; }
    std::size_t Bytes() const { return end_ - begin_; }

  private:
    GrowingBuffer text_;
    std::size_t begin_ = 0;  // first byte not handed out yet
    std::size_t end_ = 0;    // end of the last whole row (a failed read may leave part of one)
    int rows_ = 0;
    std::exception_ptr failure_;
    int fail_at_ = 0;  // a packet of at least this many of the rows left meets the failure
};

}  // namespace server
