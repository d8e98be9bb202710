#include "dataserver/pg_connection.h"

#include <cctype>

#include "platform/ascii.h"

namespace server {
namespace {

// libpq's messages run over several lines with tabs; a client shows one line.
std::string OneLine(std::string_view text) {
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

}  // namespace

bool IsPostgresUri(std::string_view db) {
    return platform::StartsWithNoCase(db, "postgresql://") ||
           platform::StartsWithNoCase(db, "postgres://");
}

std::string PgErrorText(const PGconn* conn, const PGresult* result) {
    const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    std::string text = OneLine(primary ? primary : conn ? PQerrorMessage(conn) : "");
    return text.empty() ? std::string("unknown database error") : text;
}

PgConnection::PgConnection(std::string uri, Access access,
                           std::chrono::milliseconds statement_limit)
    : uri_(std::move(uri)), access_(access), statement_limit_(statement_limit) {}

PgConnection::~PgConnection() {
    PQfinish(conn_);
}

std::unique_ptr<PgConnection> PgConnection::Connect(const std::string& uri, Access access,
                                                    std::chrono::milliseconds statement_limit) {
    std::unique_ptr<PgConnection> connection(new PgConnection(uri, access, statement_limit));
    connection->Open();
    return connection;
}

void PgConnection::Open() {
    PQfinish(conn_);
    const std::string timeout = std::to_string(kConnectTimeoutSeconds);
    // Defaults first: the URI's own settings, processed after them, win. A database host
    // that stops answering (a cut link, a frozen machine) is found by TCP keepalives within
    // about a minute, and data it never acknowledges fails the connection after
    // kUnacknowledgedMs, instead of a session waiting on it for the system's quarter hour.
    const std::string unacknowledged = std::to_string(kUnacknowledgedMs);
    const char* keywords[] = {"connect_timeout",
                              "application_name",
                              "keepalives",
                              "keepalives_idle",
                              "keepalives_interval",
                              "keepalives_count",
                              "tcp_user_timeout",
                              "dbname",
                              nullptr};
    const char* values[] = {timeout.c_str(),        "rda-server", "1",    "30", "10", "3",
                            unacknowledged.c_str(), uri_.c_str(), nullptr};
    conn_ = PQconnectdbParams(keywords, values, 1);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
        throw ESqlError("Cannot connect to the database: " + PgErrorText(conn_, nullptr));
    }
    // What the value readers expect (pg_column_values.h), whatever the database's defaults.
    Execute(
        "SET client_encoding = 'UTF8'; SET DateStyle = 'ISO, YMD'; "
        "SET extra_float_digits = 3; SET bytea_output = 'hex'; "
        "SET statement_timeout = " +
        std::to_string(statement_limit_.count()) +
        "; SET default_transaction_read_only = " + (access_ == Access::kReadOnly ? "on" : "off"));
}

void PgConnection::CheckResult(const PGresult* result) const {
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
    // The server's statement limit ends a statement with "query_canceled"; the client is told
    // what SQLite's limit tells it.
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    if (state && std::string_view(state) == "57014" && statement_limit_.count() > 0) {
        throw ESqlError("The statement ran longer than " +
                        std::to_string(statement_limit_.count()) +
                        " ms and was stopped by the server");
    }
    throw ESqlError(PgErrorText(conn_, result));
}

void PgConnection::Execute(const std::string& sql) {
    PgResult result(PQexec(conn_, sql.c_str()));
    CheckResult(result.get());
}

PgResult PgConnection::Run(const std::string& sql, const std::vector<PgParam>& params,
                           bool binary) {
    std::vector<Oid> types;
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    for (const PgParam& param : params) {
        types.push_back(param.type_oid);
        values.push_back(param.is_null ? nullptr : param.value.c_str());
        lengths.push_back(static_cast<int>(param.value.size()));
        formats.push_back(param.binary ? 1 : 0);
    }
    PgResult result(PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), types.data(),
                                 values.data(), lengths.data(), formats.data(), 0));
    CheckResult(result.get());
    return result;
}

void PgConnection::Send(const std::string& sql, bool binary) {
    if (!PQsendQueryParams(conn_, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr,
                           binary ? 1 : 0)) {
        throw ESqlError(PgErrorText(conn_, nullptr));
    }
}

PgResult PgConnection::Receive() {
    PgResult first(PQgetResult(conn_));
    // The statement's result is followed by a null one, which ends it.
    while (PgResult(PQgetResult(conn_))) {
    }
    CheckResult(first.get());
    return first;
}

bool PgConnection::Broken() const {
    return !conn_ || PQstatus(conn_) == CONNECTION_BAD;
}

void PgConnection::Reconnect() {
    Open();
}

}  // namespace server
