#pragma once
// An open result: the statement positioned on its next unread row, and the fields it announced.
// Rows are read from it in packets; it never holds more than the row it looked ahead to.
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "dataserver/column_types.h"
#include "dataserver/query_backend.h"
#include "dataserver/result_texts.h"

namespace server {

// One rows reply: the packet code (0 for a whole result, a positive cursor id for the first of
// several packets, -1 for a further packet, -2 for the last one), the rows text, and whether the
// text has been deflated.
struct RowsPacket {
    int packet_code = 0;
    GrowingBuffer rows_text;
    int row_count = 0;
    bool compressed = false;
};

class ResultCursor {
  public:
    // Runs the query up to its first row and fixes the fields (QueryRows::Fields).
    // Throws ESqlError when the first step fails.
    explicit ResultCursor(std::unique_ptr<QueryRows> rows);

    const std::vector<FieldSpec>& Fields() const { return fields_; }

    // Appends up to max_rows rows (every remaining row when max_rows <= 0) and tells whether
    // rows remain after them. The text is not let grow past max_text_bytes: the row that would
    // pass it is left for the next read (see StoppedAtByteLimit); rows `out` already holds count
    // towards that limit. Throws ESqlError when a step fails, a value cannot be written or a
    // single row does not fit in max_text_bytes; the cursor is exhausted then. With `stop`,
    // reading ends early (between batches of rows) once it is set; the rows written so far are
    // whole.
    bool ReadRows(RowsTextWriter& out, int max_rows, std::size_t max_text_bytes = kUnlimitedText,
                  const std::atomic<bool>* stop = nullptr);

    bool HasRow() const { return has_row_; }
    // Whether the last ReadRows ended because the next row would not fit in its byte limit.
    bool StoppedAtByteLimit() const { return stopped_at_byte_limit_; }

    static constexpr std::size_t kUnlimitedText = static_cast<std::size_t>(-1);

    // After ReadRows threw: the smallest packet, counted from the start of that call, that meets
    // the failure. The step that looks past a packet's last row belongs to that packet, so a step
    // failing after row n fails a packet of n rows; a value of row n + 1 that cannot be written
    // fails only a packet that reaches that row.
    int FailedAtRow() const { return failed_at_row_; }

  private:
    std::unique_ptr<QueryRows> rows_;
    std::vector<FieldSpec> fields_;
    bool has_row_ = false;
    int failed_at_row_ = 0;
    bool stopped_at_byte_limit_ = false;
};

}  // namespace server
