#pragma once
// Thin owners of an SQLite connection and of one prepared statement. Every failure becomes an
// ESqlError whose message is the engine's own text, because that text is what the client shows
// its user after the error prefix.
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "dataserver/sql_error.h"

namespace server {

class SqliteDb {
  public:
    enum class Mode { kReadOnly, kReadWriteCreate };

    // Opens the file at path. kReadOnly never creates the file and refuses every write at the
    // engine level, whatever a statement asks for; it also refuses to attach other files and to
    // set pragmas (reading them is allowed). The connection is serialised by SQLite
    // itself, so one SqliteDb may be shared between threads.
    static std::shared_ptr<SqliteDb> Open(const std::string& path, Mode mode);

    ~SqliteDb();
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    sqlite3* Handle() const { return db_; }
    const std::string& Path() const { return path_; }
    Mode OpenMode() const { return mode_; }

    // Runs one or more statements that return nothing worth keeping (schema scripts).
    void Execute(const std::string& sql);

    // Makes every table whose name matches (without regard to case) unreadable through this
    // connection: preparing a statement that reads it fails with the engine's "access to ...
    // is prohibited" text. Used to keep the login table out of clients' reach.
    void HideTable(std::string name);

    // While a limit is set, a statement that runs longer is interrupted and fails. 0 disables.
    void SetStatementTimeLimit(std::chrono::milliseconds limit) { time_limit_ms_ = limit.count(); }
    std::chrono::milliseconds StatementTimeLimit() const {
        return std::chrono::milliseconds(time_limit_ms_.load());
    }

  private:
    SqliteDb(sqlite3* db, std::string path, Mode mode);
    static int Authorize(void* self, int action, const char* a, const char* b, const char* c,
                         const char* d);
    static int Progress(void* self);

    friend class SqliteStatement;

    sqlite3* db_;
    std::string path_;
    Mode mode_;
    std::string hidden_table_;
    std::atomic<long long> time_limit_ms_{0};
    // Start of the statement step now running, in coarse monotonic milliseconds; 0 when none
    // runs.
    std::atomic<long long> step_started_ms_{0};
    // What ends the step now running early, if anything (see SqliteStatement::Step).
    std::atomic<const std::atomic<bool>*> step_stop_{nullptr};
};

// Holds a connection's own recursive mutex. The connection is opened fully serialised, so every
// engine call takes this mutex anyway; holding it across many calls (a step and the reading of its
// error text, or a batch of rows) turns those inner takes into cheap re-entries and keeps another
// thread from slipping in between them.
class DbLock {
  public:
    explicit DbLock(sqlite3* db) : mutex_(sqlite3_db_mutex(db)) { sqlite3_mutex_enter(mutex_); }
    ~DbLock() { sqlite3_mutex_leave(mutex_); }
    DbLock(const DbLock&) = delete;
    DbLock& operator=(const DbLock&) = delete;

  private:
    sqlite3_mutex* mutex_;
};

// One prepared statement of a connection; keeps the connection alive as long as it lives.
class SqliteStatement {
  public:
    // Prepares exactly one statement. Text that holds no statement, or more than one, is refused:
    // a second statement would otherwise be dropped without anyone noticing.
    SqliteStatement(std::shared_ptr<SqliteDb> db, std::string_view sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    sqlite3_stmt* Handle() const { return stmt_; }
    SqliteDb& Db() const { return *db_; }

    // Advances to the next row: true when a row is there, false when the result is exhausted.
    // With `stop`, a step still running when it is set is interrupted (and fails).
    bool Step(const std::atomic<bool>* stop = nullptr);

    // Throws ESqlError with the connection's current message for a failed bind/column call.
    void Check(int rc) const;

  private:
    std::shared_ptr<SqliteDb> db_;
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace server
