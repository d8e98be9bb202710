#include "dataserver/result_cursor.h"

#include <optional>
#include <string>

#include "dataserver/sql_error.h"

namespace server {
namespace {

// Rows read under one BatchHold. An engine whose calls each take a lock takes it once per batch;
// between batches other threads sharing the connection get their turn.
constexpr int kRowsPerLock = 512;

}  // namespace

ResultCursor::ResultCursor(std::unique_ptr<QueryRows> rows) : rows_(std::move(rows)) {
    has_row_ = rows_->Next(nullptr);
    fields_ = rows_->Fields(has_row_);
}

bool ResultCursor::ReadRows(RowsTextWriter& out, int max_rows, std::size_t max_text_bytes,
                            const std::atomic<bool>* stop) {
    int written = 0;
    failed_at_row_ = 0;
    stopped_at_byte_limit_ = false;
    while (has_row_ && (max_rows <= 0 || written < max_rows)) {
        if (stop && stop->load(std::memory_order_relaxed)) break;
        BatchHold hold(*rows_);
        const int batch_end = written + kRowsPerLock;
        while (has_row_ && written < batch_end && (max_rows <= 0 || written < max_rows)) {
            const std::size_t row_start = out.Size();
            const int rows_before = out.RowCount();
            try {
                rows_->WriteRow(out, fields_);
            } catch (...) {
                has_row_ = false;
                failed_at_row_ = written + 1;
                throw;
            }
            out.EndRow();
            if (out.Size() > max_text_bytes) {
                // The statement stays on this row, so the next packet starts with it.
                out.Rewind(row_start, rows_before);
                // Rows the writer held before this call (read ahead) count as the packet's own.
                if (rows_before == 0) {
                    has_row_ = false;
                    failed_at_row_ = written + 1;
                    throw ESqlError("A row of the result is larger than the " +
                                    std::to_string(max_text_bytes) + " bytes one reply may carry");
                }
                stopped_at_byte_limit_ = true;
                return true;
            }
            ++written;
            try {
                has_row_ = rows_->Next(stop);
            } catch (...) {
                has_row_ = false;
                failed_at_row_ = written;
                throw;
            }
        }
    }
    return has_row_;
}

}  // namespace server
