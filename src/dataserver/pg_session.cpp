/*
 * Runs a client session's queries over one leased connection. Each query is a cursor in a shared
 * read-only transaction that commits when the last cursor closes. Start checks the text, declares
 * a cursor and fetches its first batch; PgCursorRows then calls Fetch for more and Close at the
 * end. After a full batch the next FETCH is sent ahead, and any other call first drains that reply
 * into early_batches_. An error or a lost connection ends the transaction and advances
 * generation_, so older cursors get the reason instead of reading a cursor that is gone.
 */
#include "dataserver/pg_session.h"

#include <array>
#include <string_view>
#include <utility>

#include "dataserver/pg_binary_values.h"
#include "dataserver/pg_cursor_rows.h"
#include "dataserver/pg_params.h"
#include "dataserver/pg_sql_text.h"

namespace server {
namespace {

// The first keyword decides. A statement starting with neither kind of keyword, such as EXPLAIN,
// gets the general error.
constexpr std::array<std::string_view, 4> kQueryKeywords = {"SELECT", "WITH", "VALUES", "TABLE"};
constexpr std::array<std::string_view, 20> kWritingKeywords = {
    "INSERT",   "UPDATE", "DELETE",  "MERGE",  "CREATE",  "DROP",    "ALTER",
    "TRUNCATE", "GRANT",  "REVOKE",  "COPY",   "COMMENT", "REINDEX", "VACUUM",
    "CLUSTER",  "LOCK",   "REFRESH", "IMPORT", "CALL",    "DO"};

template <std::size_t N>
bool OneOf(const std::string& word, const std::array<std::string_view, N>& words) {
    for (std::string_view w : words) {
        if (word == w) return true;
    }
    return false;
}

// The server's own check, before the database sees the text; the read-only transaction is
// what makes a query that writes anyway (a function that does) fail.
void RequireQuery(const std::string& sql) {
    const std::string keyword = FirstKeyword(sql);
    if (OneOf(keyword, kQueryKeywords)) return;
    if (OneOf(keyword, kWritingKeywords)) {
        throw ESqlError("Only queries can be run here; the statement would change the database");
    }
    throw ESqlError("Only queries (SELECT, WITH, VALUES or TABLE) can be run here");
}

// The result format covers all columns, so a single column without a binary reader keeps the whole
// cursor in text.
bool AllBinaryReadable(const PGresult* result) {
    for (int i = 0; i < PQnfields(result); ++i) {
        if (!PgBinaryReadable(PQftype(result, i))) return false;
    }
    return true;
}

std::string LostText(const std::string& why) {
    return "The connection to the database was lost (" + why + "); run the query again";
}

}  // namespace

// connection_ refers to the leased connection and stays valid while lease_ is held.
PgSession::PgSession(std::unique_ptr<PgLease> lease)
    : lease_(std::move(lease)), connection_(lease_->Connection()) {}

// Cursors hold the session through shared_ptr, so none is left to read the empty reason.
PgSession::~PgSession() {
    std::lock_guard lock(mutex_);
    if (in_transaction_) RollBackLocked({});
}

// A broken connection will not deliver a pending reply, so it is forgotten. On a live connection
// it stays set, and DrainLocked still reads it before the next statement.
void PgSession::EndGenerationLocked(std::string why) {
    early_batches_.clear();
    if (connection_.Broken()) fetching_ahead_.clear();
    in_transaction_ = false;
    open_cursors_ = 0;
    ++generation_;
    generation_ended_why_ = std::move(why);
}

// If the send fails, fetching_ahead_ stays empty.
void PgSession::FetchAheadLocked(const std::string& cursor, bool binary) {
    try {
        connection_.Send("FETCH FORWARD " + std::to_string(kFetchRows) + " FROM " + cursor, binary);
        fetching_ahead_ = cursor;
    } catch (const ESqlError&) {
        // The batch is then fetched when it is asked for, and meets the failure itself.
    }
}

// libpq allows one statement in flight at a time, so every statement is preceded by this; the
// reply is stored under its cursor's name.
void PgSession::DrainLocked() {
    if (fetching_ahead_.empty()) return;
    // Cleared before Receive, so after a failure the DrainLocked inside RollBackLocked returns at
    // once.
    const std::string cursor = std::exchange(fetching_ahead_, {});
    try {
        early_batches_[cursor] = connection_.Receive();
    } catch (const ESqlError& e) {
        // The transaction ended with the error; the cursor learns why when it asks.
        if (connection_.Broken()) {
            EndGenerationLocked(LostText(e.Message()));
        } else {
            RollBackLocked("The result failed: " + e.Message());
        }
    }
}

// Draining first keeps ROLLBACK from being sent while a FETCH reply is pending.
void PgSession::RollBackLocked(const std::string& why) {
    DrainLocked();
    EndGenerationLocked(why);
    if (connection_.Broken()) return;
    try {
        connection_.Execute("ROLLBACK");
    } catch (const ESqlError&) {
        // A connection that cannot roll back is broken; the next query connects again.
    }
}

// Cursors belong to the old connection, so their generation ends before the new one is opened.
void PgSession::ReconnectIfBrokenLocked() {
    if (!connection_.Broken()) return;
    EndGenerationLocked(LostText("the database closed it"));
    connection_.Reconnect();
}

// Every cursor of the session shares one transaction, begun by the first Start.
void PgSession::BeginLocked() {
    if (in_transaction_) return;
    try {
        connection_.Execute("BEGIN READ ONLY");
    } catch (const ESqlError&) {
        // The database restarted since this connection's last statement: that is found out
        // only now, and a new connection serves the request.
        if (!connection_.Broken()) throw;
        ReconnectIfBrokenLocked();
        connection_.Execute("BEGIN READ ONLY");
    }
    in_transaction_ = true;
}

// Always throws. A lost connection only ends the generation, since there is nothing to roll back.
void PgSession::FailLocked(const ESqlError& error) {
    if (connection_.Broken()) {
        EndGenerationLocked(LostText(error.Message()));
        throw ESqlError(LostText(error.Message()));
    }
    // An error aborts the whole transaction; the session's other open results go with it.
    RollBackLocked("The result was ended by an error in another query of this session (" +
                   error.Message() + "); run the query again");
    throw error;
}

std::unique_ptr<QueryRows> PgSession::Start(const std::string& sql,
                                            const std::vector<BindParam>& params) {
    // libpq reads the text up to a zero byte, so whatever followed it would go unseen.
    if (sql.find('\0') != std::string::npos) throw ESqlError("The SQL text holds a zero byte");
    // These checks run before the lock is taken, so a bad text never waits on other users of the
    // session.
    RequireQuery(sql);
    const PgStatementText text = NumberMarkers(sql);
    const std::vector<PgParam> values = PgParamsFor(text.markers, params);

    std::lock_guard lock(mutex_);
    // The order matters: read any pending reply, replace a broken connection, then make sure a
    // transaction is open.
    DrainLocked();
    ReconnectIfBrokenLocked();
    BeginLocked();
    // cursors_declared_ never resets, so names stay unique across transactions on this connection.
    const std::string cursor = "rda_cursor_" + std::to_string(++cursors_declared_);
    // A failure with other results open goes back to the savepoint, so that they live on.
    const bool others_open = open_cursors_ > 0;
    PgResult first;
    try {
        if (others_open) connection_.Execute("SAVEPOINT rda_start");
        connection_.Run("DECLARE " + cursor + " NO SCROLL CURSOR FOR " + text.sql, values);
        first = connection_.Run("FETCH FORWARD " + std::to_string(kFetchRows) + " FROM " + cursor);
        if (others_open) connection_.Execute("RELEASE SAVEPOINT rda_start");
    } catch (const ESqlError& e) {
        // With no other cursor open, FailLocked rolls back and throws; past this line, other
        // cursors are open.
        if (!others_open || connection_.Broken()) FailLocked(e);
        try {
            connection_.Execute("ROLLBACK TO SAVEPOINT rda_start; RELEASE SAVEPOINT rda_start");
        } catch (const ESqlError&) {
            FailLocked(e);
        }
        // The savepoint undid only this statement, so the transaction and the other cursors go on.
        throw;
    }
    ++open_cursors_;
    // No columns means the statement yields no rows; the cursor is closed and the count undone.
    if (PQnfields(first.get()) == 0) {
        --open_cursors_;
        connection_.Execute("CLOSE " + cursor);
        throw ESqlError("Only queries can be run here; the statement returns no rows");
    }
    const bool binary = AllBinaryReadable(first.get());
    // A batch of exactly kFetchRows may have more behind it, so the next FETCH is sent now. A
    // shorter batch ends the cursor in PgCursorRows::Next.
    if (PQntuples(first.get()) == kFetchRows) FetchAheadLocked(cursor, binary);
    return std::make_unique<PgCursorRows>(shared_from_this(), cursor, generation_, std::move(first),
                                          kFetchRows, binary);
}

PgResult PgSession::Fetch(const std::string& cursor, int generation, bool binary) {
    std::lock_guard lock(mutex_);
    // Another generation means this cursor's transaction has ended and the cursor with it.
    if (generation != generation_) {
        throw ESqlError(connection_.Broken() ? LostText("the database closed it")
                                             : generation_ended_why_);
    }
    PgResult batch;
    if (auto early = early_batches_.find(cursor); early != early_batches_.end()) {
        batch = std::move(early->second);
        early_batches_.erase(early);
    } else {
        // When the pending reply is this cursor's own, it is received directly instead of being
        // drained into early_batches_.
        const bool asked = fetching_ahead_ == cursor;
        if (!asked) DrainLocked();
        // DrainLocked can end the generation when another cursor's pending reply failed.
        if (generation != generation_) throw ESqlError(generation_ended_why_);
        try {
            // Cleared before Receive, so a failure cannot leave a stale pending cursor behind.
            if (asked) fetching_ahead_.clear();
            batch = asked ? connection_.Receive()
                          : connection_.Run(
                                "FETCH FORWARD " + std::to_string(kFetchRows) + " FROM " + cursor,
                                {}, binary);
        } catch (const ESqlError& e) {
            FailLocked(e);
        }
    }
    if (PQntuples(batch.get()) == kFetchRows) FetchAheadLocked(cursor, binary);
    return batch;
}

// Draining first keeps CLOSE from going out while a reply is pending; a batch drained for this
// cursor is dropped.
void PgSession::Close(const std::string& cursor, int generation) {
    std::lock_guard lock(mutex_);
    DrainLocked();
    early_batches_.erase(cursor);
    // After the generation changes, the cursor went away with its transaction and there is nothing
    // to close.
    if (generation != generation_ || !in_transaction_) return;
    try {
        connection_.Execute("CLOSE " + cursor);
        // When the last cursor closes, the read-only transaction is committed; the next Start
        // begins a new one.
        if (--open_cursors_ == 0) {
            connection_.Execute("COMMIT");
            in_transaction_ = false;
        }
    } catch (const ESqlError& e) {
        // A failed CLOSE aborts the transaction, so the other cursors end with it.
        RollBackLocked("The result was ended by a failure to close another (" + e.Message() +
                       "); run the query again");
    }
}

}  // namespace server
