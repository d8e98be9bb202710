/*
 * Runs client queries on SQLite: SqliteQuerySource::Connect opens a connection carrying the
 * statement time limit, Start prepares, checks and binds one read-only statement, and
 * SqliteQueryRows steps it, describes its columns and writes each row. BeginBatch and EndBatch
 * bracket a run of rows with the connection's mutex.
 */
#include "dataserver/sqlite_query.h"

#include <optional>

#include "dataserver/column_values.h"
#include "dataserver/demo_database.h"
#include "dataserver/param_binding.h"

namespace server {

SqliteQueryRows::SqliteQueryRows(std::unique_ptr<SqliteStatement> statement)
    : statement_(std::move(statement)) {}

bool SqliteQueryRows::Next(const std::atomic<bool>* stop) {
    return statement_->Step(stop);
}

std::vector<FieldSpec> SqliteQueryRows::Fields(bool has_row) {
    sqlite3_stmt* stmt = statement_->Handle();
    int count = sqlite3_column_count(stmt);
    std::vector<FieldSpec> fields;
    fields.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(stmt, i);
        const char* declared = sqlite3_column_decltype(stmt, i);
        // The declared type wins; when it is missing or not recognised, the type comes from the
        // current row's storage class, or counts as NULL when no row has been read yet.
        std::optional<ColumnType> type =
            declared ? ColumnTypeFromDeclaration(declared) : std::nullopt;
        if (!type) {
            type = ColumnTypeFromStorageClass(has_row ? sqlite3_column_type(stmt, i) : SQLITE_NULL);
        }
        fields.push_back(FieldSpec{name ? name : "", *type});
    }
    return fields;
}

void SqliteQueryRows::WriteRow(RowsTextWriter& out, const std::vector<FieldSpec>& fields) {
    sqlite3_stmt* stmt = statement_->Handle();
    const int count = static_cast<int>(fields.size());
    for (int i = 0; i < count; ++i) WriteColumnValue(out, fields[static_cast<size_t>(i)], stmt, i);
}

void SqliteQueryRows::BeginBatch() {
    // Takes the connection's recursive mutex and keeps it; EndBatch must follow on the same
    // thread, and the Step calls in between re-enter it cheaply.
    sqlite3_mutex_enter(sqlite3_db_mutex(statement_->Db().Handle()));
}

void SqliteQueryRows::EndBatch() {
    sqlite3_mutex_leave(sqlite3_db_mutex(statement_->Db().Handle()));
}

std::unique_ptr<QueryRows> SqliteQueryConnection::Start(const std::string& sql,
                                                        const std::vector<BindParam>& params) {
    auto statement = std::make_unique<SqliteStatement>(db_, sql);
    sqlite3_stmt* stmt = statement->Handle();
    // Both checks run before binding, so a writing or row-less statement fails with the server's
    // own text.
    if (!sqlite3_stmt_readonly(stmt)) {
        throw ESqlError("Only queries can be run here; the statement would change the database");
    }
    if (sqlite3_column_count(stmt) == 0) {
        throw ESqlError("Only queries can be run here; the statement returns no rows");
    }
    BindParams(*statement, params);
    return std::make_unique<SqliteQueryRows>(std::move(statement));
}

std::shared_ptr<QueryConnection> SqliteQuerySource::Connect() {
    auto db = OpenQueryConnection(path_);
    db->SetStatementTimeLimit(time_limit_);
    return std::make_shared<SqliteQueryConnection>(std::move(db));
}

}  // namespace server
