#include "dataserver/result_cursor.h"

#include <optional>
#include <string>

#include "dataserver/column_values.h"

namespace server {
namespace {

// Rows read under one hold of the connection's mutex. Each engine call would otherwise lock and
// unlock it; between batches other threads sharing the connection get their turn.
constexpr int kRowsPerLock = 512;

}  // namespace

ResultCursor::ResultCursor(std::unique_ptr<SqliteStatement> statement)
    : statement_(std::move(statement)) {
    has_row_ = statement_->Step();
    sqlite3_stmt* stmt = statement_->Handle();
    int count = sqlite3_column_count(stmt);
    fields_.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(stmt, i);
        const char* declared = sqlite3_column_decltype(stmt, i);
        std::optional<ColumnType> type =
            declared ? ColumnTypeFromDeclaration(declared) : std::nullopt;
        if (!type) {
            type =
                ColumnTypeFromStorageClass(has_row_ ? sqlite3_column_type(stmt, i) : SQLITE_NULL);
        }
        fields_.push_back(FieldSpec{name ? name : "", *type});
    }
}

bool ResultCursor::ReadRows(RowsTextWriter& out, int max_rows, std::size_t max_text_bytes,
                            const std::atomic<bool>* stop) {
    sqlite3_stmt* stmt = statement_->Handle();
    int written = 0;
    const int field_count = static_cast<int>(fields_.size());
    failed_at_row_ = 0;
    stopped_at_byte_limit_ = false;
    while (has_row_ && (max_rows <= 0 || written < max_rows)) {
        if (stop && stop->load(std::memory_order_relaxed)) break;
        DbLock lock(statement_->Db().Handle());
        const int batch_end = written + kRowsPerLock;
        while (has_row_ && written < batch_end && (max_rows <= 0 || written < max_rows)) {
            const std::size_t row_start = out.Size();
            const int rows_before = out.RowCount();
            try {
                for (int i = 0; i < field_count; ++i) {
                    WriteColumnValue(out, fields_[static_cast<size_t>(i)], stmt, i);
                }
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
                has_row_ = statement_->Step(stop);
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
