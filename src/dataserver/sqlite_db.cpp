#include "dataserver/sqlite_db.h"

#include <time.h>

#include <utility>

namespace server {
namespace {

// How long a statement waits for a lock held by another process before it fails.
constexpr int kBusyTimeoutMs = 2000;
// Virtual-machine steps between two looks at the clock while a statement runs.
constexpr int kProgressInterval = 10000;

// The step's start is stamped twice per row, so the clock must be cheap: the coarse monotonic
// clock is read without a system call and is precise to a few milliseconds, plenty for a limit
// counted in hundreds of them. Never 0, which means "no step running".
long long NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000 + 1;
}

std::string MessageOf(sqlite3* db) {
    const char* text = db ? sqlite3_errmsg(db) : nullptr;
    return text && *text ? std::string(text) : std::string("unknown database error");
}

}  // namespace

std::shared_ptr<SqliteDb> SqliteDb::Open(const std::string& path, Mode mode) {
    int flags = SQLITE_OPEN_FULLMUTEX;
    flags |=
        mode == Mode::kReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = "Cannot open the database " + path + ": " + MessageOf(db);
        sqlite3_close_v2(db);
        throw ESqlError(message);
    }
    sqlite3_extended_result_codes(db, 0);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // Pages are read through a mapping of the file instead of being copied out of the page
    // cache one read at a time: a large result's reading costs a good part less.
    sqlite3_exec(db, "PRAGMA mmap_size=268435456", nullptr, nullptr, nullptr);
    if (mode == Mode::kReadOnly) {
        // A client must not reach other database files through this connection.
        sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    }
    std::shared_ptr<SqliteDb> result(new SqliteDb(db, path, mode));
    sqlite3_set_authorizer(db, &SqliteDb::Authorize, result.get());
    sqlite3_progress_handler(db, kProgressInterval, &SqliteDb::Progress, result.get());
    return result;
}

SqliteDb::SqliteDb(sqlite3* db, std::string path, Mode mode)
    : db_(db), path_(std::move(path)), mode_(mode) {}

SqliteDb::~SqliteDb() {
    sqlite3_close_v2(db_);
}

void SqliteDb::Execute(const std::string& sql) {
    char* error = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        std::string message = error ? error : MessageOf(db_);
        sqlite3_free(error);
        throw ESqlError(message);
    }
}

void SqliteDb::HideTable(std::string name) {
    DbLock lock(db_);
    hidden_table_ = std::move(name);
}

int SqliteDb::Authorize(void* self, int action, const char* a, const char* b, const char*,
                        const char*) {
    auto* db = static_cast<SqliteDb*>(self);
    if (action == SQLITE_READ && a && !db->hidden_table_.empty() &&
        sqlite3_stricmp(a, db->hidden_table_.c_str()) == 0) {
        return SQLITE_DENY;
    }
    // A pragma given a value mostly changes the connection (time-outs, query_only ...), which
    // every other client sharing it would then live with. Reading a pragma is harmless, and so
    // are the schema pragmas whose value only names a table or index.
    if (action == SQLITE_PRAGMA && a && b && db->mode_ == Mode::kReadOnly) {
        for (const char* lookup : {"table_info", "table_xinfo", "index_list", "index_info",
                                   "index_xinfo", "foreign_key_list"}) {
            if (sqlite3_stricmp(a, lookup) == 0) return SQLITE_OK;
        }
        return SQLITE_DENY;
    }
    return SQLITE_OK;
}

int SqliteDb::Progress(void* self) {
    auto* db = static_cast<SqliteDb*>(self);
    const std::atomic<bool>* stop = db->step_stop_.load(std::memory_order_relaxed);
    if (stop && stop->load(std::memory_order_relaxed)) return 1;
    long long limit = db->time_limit_ms_.load();
    long long started = db->step_started_ms_.load(std::memory_order_relaxed);
    return limit > 0 && started > 0 && NowMs() - started > limit ? 1 : 0;
}

SqliteStatement::SqliteStatement(std::shared_ptr<SqliteDb> db, std::string_view sql)
    : db_(std::move(db)) {
    // The engine stops reading at a zero byte, so whatever followed it would go unseen.
    if (sql.find('\0') != std::string_view::npos) throw ESqlError("The SQL text holds a zero byte");
    sqlite3* handle = db_->Handle();
    DbLock lock(handle);
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(handle, sql.data(), static_cast<int>(sql.size()), &stmt_, &tail);
    if (rc != SQLITE_OK) throw ESqlError(MessageOf(handle));
    if (!stmt_) throw ESqlError("The SQL text holds no statement");
    // Whatever follows the first statement must be blanks, comments or semicolons only.
    const char* end = sql.data() + sql.size();
    while (tail && tail < end) {
        sqlite3_stmt* next = nullptr;
        const char* rest = nullptr;
        rc = sqlite3_prepare_v2(handle, tail, static_cast<int>(end - tail), &next, &rest);
        if (next || rc != SQLITE_OK) {
            sqlite3_finalize(next);
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
            throw ESqlError("Only one SQL statement can be run per request");
        }
        if (rest == tail) break;
        tail = rest;
    }
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(stmt_);
}

bool SqliteStatement::Step(const std::atomic<bool>* stop) {
    sqlite3* handle = db_->Handle();
    DbLock lock(handle);
    // Only this thread reads the stamp (the progress handler runs inside sqlite3_step), and the
    // connection lock orders it against other threads: no fence is needed per row.
    db_->step_started_ms_.store(NowMs(), std::memory_order_relaxed);
    if (stop) db_->step_stop_.store(stop, std::memory_order_relaxed);
    int rc = sqlite3_step(stmt_);
    db_->step_started_ms_.store(0, std::memory_order_relaxed);
    if (stop) db_->step_stop_.store(nullptr, std::memory_order_relaxed);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    if (rc == SQLITE_INTERRUPT && stop && stop->load()) {
        throw ESqlError("The statement was stopped: its result was released");
    }
    if (rc == SQLITE_INTERRUPT && db_->time_limit_ms_.load() > 0) {
        throw ESqlError("The statement ran longer than " +
                        std::to_string(db_->time_limit_ms_.load()) +
                        " ms and was stopped by the server");
    }
    throw ESqlError(MessageOf(handle));
}

void SqliteStatement::Check(int rc) const {
    if (rc != SQLITE_OK) throw ESqlError(MessageOf(db_->Handle()));
}

}  // namespace server
