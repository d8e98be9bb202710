#pragma once
// A client session's PostgreSQL connection. Its queries run as cursors inside one read-only
// transaction, opened with the first query and ended when the last open result is released, so
// that a client can hold several results at once and fetch each in packets; each cursor is read
// a batch of rows at a time, never the whole result at once. The next batch of a cursor is asked
// for as soon as one arrives, so that the database makes it while the rows before are written.
//
// After the database restarts, the next query connects again; a result that was open then fails
// with a text that says to run the query again, and a request made while the database cannot be
// reached fails within the connect time-out (PgConnection::kConnectTimeoutSeconds).
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dataserver/pg_connection.h"
#include "dataserver/pg_pool.h"
#include "dataserver/query_backend.h"

namespace server {

class PgSession : public QueryConnection, public std::enable_shared_from_this<PgSession> {
  public:
    // Rows fetched from a cursor per round trip: a few hundred kilobytes of a wide result, and
    // few enough round trips that a large result is not held up by them.
    static constexpr int kFetchRows = 4000;

    explicit PgSession(std::unique_ptr<PgLease> lease);
    // Ends the transaction, if one is open, before the connection goes back to the pool.
    ~PgSession() override;

    // Refuses text that is no query (SELECT, WITH, VALUES, TABLE) before the database sees it,
    // binds the ":NAME" markers (see NumberMarkers) and fetches the first batch of rows.
    std::unique_ptr<QueryRows> Start(const std::string& sql,
                                     const std::vector<BindParam>& params) override;

    // For the cursor's rows (PgCursorRows). `generation` is the session's generation when the
    // cursor was declared: a cursor from before a reconnection or a failed transaction is gone.
    // The first batch comes as text; the later ones in binary form when every column's type
    // can be read so (PgBinaryReadable), which spares the database and this server writing and
    // reading every value as text.
    PgResult Fetch(const std::string& cursor, int generation, bool binary);
    void Close(const std::string& cursor, int generation);

  private:
    // Connects again when the connection broke; the transaction and its cursors are gone then.
    void ReconnectIfBrokenLocked();
    void BeginLocked();
    // Ends the transaction after a failure (its cursors with it) and says why, for the client.
    [[noreturn]] void FailLocked(const ESqlError& error);
    void RollBackLocked(const std::string& why);
    // Asks for the cursor's next batch without waiting for it.
    void FetchAheadLocked(const std::string& cursor, bool binary);
    // Takes the batch asked for ahead, if any, before the connection is used for anything else;
    // it waits in early_batches_ for its cursor.
    void DrainLocked();
    // Starts a new generation: the cursors of the one before are gone, for this reason.
    void EndGenerationLocked(std::string why);

    std::mutex mutex_;
    std::unique_ptr<PgLease> lease_;
    PgConnection& connection_;
    bool in_transaction_ = false;
    int open_cursors_ = 0;
    int generation_ = 0;
    std::string generation_ended_why_;
    // The cursor whose next batch was asked for and not yet taken; empty when none.
    std::string fetching_ahead_;
    std::map<std::string, PgResult> early_batches_;
    long long cursors_declared_ = 0;
};

}  // namespace server
