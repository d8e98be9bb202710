/*
 * Lends a bounded number of read-only PostgreSQL connections to sessions. Lease waits until fewer
 * than size_ are lent, counts the loan, and reuses an idle connection or opens one outside the
 * lock. PgLease's destructor hands the connection back through GiveBack, which uncounts it, keeps
 * it if it is still working, and wakes one waiter. lent_ also counts loans that are still
 * connecting, so the bound holds while connects are slow.
 */
#include "dataserver/pg_pool.h"

#include "dataserver/pg_session.h"

namespace server {

// The lease holds the pool through shared_ptr, so the pool outlives every connection it lent.
PgLease::PgLease(std::shared_ptr<PgPool> pool, std::unique_ptr<PgConnection> connection)
    : pool_(std::move(pool)), connection_(std::move(connection)) {}

PgLease::~PgLease() {
    pool_->GiveBack(std::move(connection_));
}

// A size below 1 becomes 1; with 0, no lease could ever succeed.
PgPool::PgPool(std::string uri, int size, std::chrono::milliseconds statement_limit,
               std::chrono::milliseconds lease_wait)
    : uri_(std::move(uri)),
      size_(size < 1 ? 1 : size),
      statement_limit_(statement_limit),
      lease_wait_(lease_wait) {}

std::shared_ptr<PgPool> PgPool::Create(std::string uri, int size,
                                       std::chrono::milliseconds statement_limit,
                                       std::chrono::milliseconds lease_wait) {
    // The constructor is private, so every pool is owned by a shared_ptr, which shared_from_this
    // in Lease needs.
    return std::shared_ptr<PgPool>(new PgPool(std::move(uri), size, statement_limit, lease_wait));
}

std::shared_ptr<QueryConnection> PgPool::Connect() {
    return std::make_shared<PgSession>(Lease());
}

std::unique_ptr<PgLease> PgPool::Lease() {
    std::unique_ptr<PgConnection> connection;
    {
        std::unique_lock lock(mutex_);
        // The predicate is checked again after each wake-up; false means the pool was still full
        // when lease_wait_ ran out.
        if (!returned_.wait_for(lock, lease_wait_, [this] { return lent_ < size_; })) {
            throw ESqlError("All " + std::to_string(size_) +
                            " database connections of the server are in use (--db-pool); try "
                            "again later");
        }
        // The loan is counted before connecting, so concurrent leases cannot go past size_.
        ++lent_;
        if (!idle_.empty()) {
            connection = std::move(idle_.back());
            idle_.pop_back();
        }
    }
    if (!connection) {
        // Opened outside the lock: a slow connect holds up no other session.
        try {
            connection =
                PgConnection::Connect(uri_, PgConnection::Access::kReadOnly, statement_limit_);
        } catch (...) {
            // Undoes the count and wakes a waiter, keeping nothing.
            GiveBack(nullptr);
            throw;
        }
    }
    return std::make_unique<PgLease>(shared_from_this(), std::move(connection));
}

void PgPool::GiveBack(std::unique_ptr<PgConnection> connection) {
    {
        std::lock_guard lock(mutex_);
        --lent_;
        // A broken one would only fail its next session's first request.
        if (connection && !connection->Broken()) idle_.push_back(std::move(connection));
    }
    // The notify comes after the unlock, so the woken thread does not block on the mutex straight
    // away; one slot freed wakes one waiter.
    returned_.notify_one();
}

int PgPool::Lent() const {
    std::lock_guard lock(mutex_);
    return lent_;
}

}  // namespace server
