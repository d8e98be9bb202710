#pragma once
// One connection to a PostgreSQL server, set up as the data server reads: UTF-8, ISO dates,
// floats written exactly, bytea in hex, and every transaction read-only unless it says
// otherwise. Not safe to share between threads: a session serialises its users (PgSession).
#include <libpq-fe.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataserver/sql_error.h"

namespace server {

// Whether a --db value is a libpq connection URI rather than an SQLite file's path.
bool IsPostgresUri(std::string_view db);

struct PgResultFree {
    void operator()(PGresult* result) const { PQclear(result); }
};
using PgResult = std::unique_ptr<PGresult, PgResultFree>;

// One parameter as libpq takes it: a type (0: let the server infer it), and the value as text,
// or as bytes for bytea. Null when is_null.
struct PgParam {
    unsigned type_oid = 0;
    bool is_null = false;
    bool binary = false;
    std::string value;
};

class PgConnection {
  public:
    // How long a connection attempt may take before it fails, so that a request made while the
    // database is unreachable gets its error instead of waiting on a dead address.
    static constexpr int kConnectTimeoutSeconds = 5;
    // How long bytes sent to the database may stay unacknowledged before the connection fails
    // (TCP_USER_TIMEOUT): a minute, far beyond any retransmission a working link needs.
    static constexpr int kUnacknowledgedMs = 60000;

    enum class Access { kReadOnly, kReadWrite };

    // Connects to `uri`. With kReadOnly, every transaction is read-only unless it asks to write,
    // and the statements of this server's sessions never ask. A statement running longer than
    // statement_limit is cancelled by the server (0: no limit). Throws ESqlError "Cannot
    // connect to the database ..." with libpq's reason.
    static std::unique_ptr<PgConnection> Connect(const std::string& uri, Access access,
                                                 std::chrono::milliseconds statement_limit);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Runs sql (no parameters, any number of statements); throws ESqlError with the server's
    // message when it fails.
    void Execute(const std::string& sql);
    // Runs one statement with parameters; the result in text form, or binary when asked.
    // Throws ESqlError.
    PgResult Run(const std::string& sql, const std::vector<PgParam>& params = {},
                 bool binary = false);

    // Sends one statement without waiting for its result, which Receive then takes: the server
    // works on it meanwhile. No other statement may run in between. Throws ESqlError.
    void Send(const std::string& sql, bool binary = false);
    PgResult Receive();

    // The connection is gone (the server restarted or went away).
    bool Broken() const;
    // Connects again after Broken, with the same settings. Throws ESqlError when it cannot.
    void Reconnect();

  private:
    PgConnection(std::string uri, Access access, std::chrono::milliseconds statement_limit);
    void Open();
    // Throws ESqlError for a result that is no success.
    void CheckResult(const PGresult* result) const;

    std::string uri_;
    Access access_;
    std::chrono::milliseconds statement_limit_;
    PGconn* conn_ = nullptr;
};

// The server's primary message of a failed result, or the connection's message, on one line.
std::string PgErrorText(const PGconn* conn, const PGresult* result);

}  // namespace server
