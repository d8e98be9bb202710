#pragma once
// The SQLite engine behind the query seam (query_backend.h).
#include <memory>
#include <string>

#include "dataserver/query_backend.h"
#include "dataserver/sqlite_db.h"

namespace server {

// A prepared statement being stepped. A declared column type decides a field's type; without
// one, the storage class of the first row's value does.
class SqliteQueryRows : public QueryRows {
  public:
    explicit SqliteQueryRows(std::unique_ptr<SqliteStatement> statement);

    bool Next(const std::atomic<bool>* stop) override;
    std::vector<FieldSpec> Fields(bool has_row) override;
    void WriteRow(RowsTextWriter& out, const std::vector<FieldSpec>& fields) override;
    // The connection's mutex for the batch: each engine call would otherwise lock and unlock it.
    void BeginBatch() override;
    void EndBatch() override;

  private:
    std::unique_ptr<SqliteStatement> statement_;
};

// One connection that every session of a server may share (SQLite serialises it itself).
class SqliteQueryConnection : public QueryConnection {
  public:
    explicit SqliteQueryConnection(std::shared_ptr<SqliteDb> db) : db_(std::move(db)) {}
    std::unique_ptr<QueryRows> Start(const std::string& sql,
                                     const std::vector<BindParam>& params) override;

  private:
    std::shared_ptr<SqliteDb> db_;
};

// A read-only connection with the users table hidden (OpenQueryConnection) for each session.
class SqliteQuerySource : public QuerySource {
  public:
    SqliteQuerySource(std::string path, std::chrono::milliseconds time_limit)
        : path_(std::move(path)), time_limit_(time_limit) {}
    std::shared_ptr<QueryConnection> Connect() override;

  private:
    std::string path_;
    std::chrono::milliseconds time_limit_;
};

}  // namespace server
