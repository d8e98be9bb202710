#pragma once
// A bounded pool of PostgreSQL connections, one lent to each client session (--db-pool N): the
// database serves as many sessions as it has connections for, and no client can make the server
// open more. A returned connection is kept for the next session.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dataserver/pg_connection.h"
#include "dataserver/query_backend.h"

namespace server {

class PgPool;

// A connection lent by the pool; it goes back when the lease goes.
class PgLease {
  public:
    PgLease(std::shared_ptr<PgPool> pool, std::unique_ptr<PgConnection> connection);
    ~PgLease();
    PgLease(const PgLease&) = delete;
    PgLease& operator=(const PgLease&) = delete;

    PgConnection& Connection() { return *connection_; }

  private:
    std::shared_ptr<PgPool> pool_;
    std::unique_ptr<PgConnection> connection_;
};

class PgPool : public QuerySource, public std::enable_shared_from_this<PgPool> {
  public:
    // How long a new session waits for a connection another session gives back before it is
    // told the server is busy: long enough to ride out a burst of short installer sessions,
    // short enough that the client's own request time-out is not what ends it.
    static constexpr std::chrono::milliseconds kLeaseWait{5000};

    // Connections are opened as sessions need them, read-only, at most `size` at a time.
    static std::shared_ptr<PgPool> Create(std::string uri, int size,
                                          std::chrono::milliseconds statement_limit,
                                          std::chrono::milliseconds lease_wait = kLeaseWait);

    // A session (PgSession) on a lent connection. Throws ESqlError when every connection stays
    // lent for the lease wait, or when a new one cannot be opened.
    std::shared_ptr<QueryConnection> Connect() override;
    std::unique_ptr<PgLease> Lease();

    int Size() const { return size_; }
    int Lent() const;

  private:
    PgPool(std::string uri, int size, std::chrono::milliseconds statement_limit,
           std::chrono::milliseconds lease_wait);
    friend class PgLease;
    void GiveBack(std::unique_ptr<PgConnection> connection);

    const std::string uri_;
    const int size_;
    const std::chrono::milliseconds statement_limit_;
    const std::chrono::milliseconds lease_wait_;
    mutable std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<std::unique_ptr<PgConnection>> idle_;
    int lent_ = 0;
};

}  // namespace server
