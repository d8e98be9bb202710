#pragma once
// What a select needs from the engine behind the server, whichever it is: a client session's
// connection that starts one query with its parameters, and the rows of a started query. The
// row loop stays in ResultCursor; an engine is called once per row, never once per value, so
// that the seam costs nothing a large result would notice.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "dataserver/column_types.h"
#include "dataserver/param_values.h"
#include "dataserver/result_texts.h"
#include "dataserver/sql_error.h"

namespace server {

// A started query, positioned before its first row.
class QueryRows {
  public:
    virtual ~QueryRows() = default;

    // Moves to the next row: false once the result is exhausted. Throws ESqlError when the
    // engine fails. With `stop`, a step still running when it is set may end early and fail.
    virtual bool Next(const std::atomic<bool>* stop) = 0;
    // The fields, asked once after the first Next (has_row: whether it found a row, for an
    // engine that decides a type from the first value).
    virtual std::vector<FieldSpec> Fields(bool has_row) = 0;
    // Writes every field of the current row (not the row end). Throws ESqlError naming the
    // column for a value that cannot be represented.
    virtual void WriteRow(RowsTextWriter& out, const std::vector<FieldSpec>& fields) = 0;

    // Brackets a batch of rows read by one thread (see BatchHold): an engine whose calls each
    // take a lock takes it once for the batch.
    virtual void BeginBatch() {}
    virtual void EndBatch() {}
};

class BatchHold {
  public:
    explicit BatchHold(QueryRows& rows) : rows_(rows) { rows_.BeginBatch(); }
    ~BatchHold() { rows_.EndBatch(); }
    BatchHold(const BatchHold&) = delete;
    BatchHold& operator=(const BatchHold&) = delete;

  private:
    QueryRows& rows_;
};

// The database connection of one client session. Its results may be read on other threads
// (packets read ahead) while it starts another query: an engine serialises that itself.
class QueryConnection {
  public:
    virtual ~QueryConnection() = default;
    // Starts `sql` with its parameters. Only a statement that reads and returns rows is run;
    // anything else fails with ESqlError saying so, as does every engine error.
    virtual std::unique_ptr<QueryRows> Start(const std::string& sql,
                                             const std::vector<BindParam>& params) = 0;
};

// Where a server's sessions get their connections from.
class QuerySource {
  public:
    virtual ~QuerySource() = default;
    // A connection for a new client session. Throws ESqlError, with a text a user can act on,
    // when the database cannot be reached or the server has no connection to spare.
    virtual std::shared_ptr<QueryConnection> Connect() = 0;
};

}  // namespace server
