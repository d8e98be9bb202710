#pragma once
// The rows of a PostgreSQL cursor of a session (PgSession), fetched a batch at a time. The
// fields come from the result's column types (PgColumnFromType), not from the values.
#include <memory>
#include <string>
#include <vector>

#include "dataserver/pg_column_types.h"
#include "dataserver/pg_connection.h"
#include "dataserver/query_backend.h"

namespace server {

class PgSession;

class PgCursorRows : public QueryRows {
  public:
    // `first` is the cursor's first batch; fewer than batch_rows rows means there is no more.
    // With `binary`, the later batches are asked for in binary form (see PgSession::Fetch).
    PgCursorRows(std::shared_ptr<PgSession> session, std::string cursor, int generation,
                 PgResult first, int batch_rows, bool binary);
    // Closes the cursor if it is still open.
    ~PgCursorRows() override;

    bool Next(const std::atomic<bool>* stop) override;
    std::vector<FieldSpec> Fields(bool has_row) override;
    void WriteRow(RowsTextWriter& out, const std::vector<FieldSpec>& fields) override;

  private:
    void CloseCursor();

    std::shared_ptr<PgSession> session_;
    std::string cursor_;
    int generation_;
    PgResult batch_;
    int batch_rows_;
    bool binary_;
    bool batch_binary_ = false;
    int rows_in_batch_ = 0;
    int row_ = -1;
    bool open_ = true;
    std::vector<PgValueKind> kinds_;
};

}  // namespace server
