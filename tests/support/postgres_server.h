#pragma once
// A real PostgreSQL server for a test: a cluster made in a temporary folder and started on a
// free loopback port, with trust authentication for the user postgres, stopped (bounded) when
// the object goes. PostgreSQL refuses to run as root, so under root its programs run as the
// user postgres (which the package makes), the folder handed to that user. Every wait is
// bounded. Construction throws std::runtime_error, with the server's log, when the server
// cannot be made or started: a test must fail then, not skip.
#include <QTemporaryDir>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class PostgresServer {
  public:
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    std::uint16_t Port() const { return port_; }
    // postgresql://postgres@127.0.0.1:PORT/DATABASE
    std::string Uri(const std::string& database = "postgres") const;
    // Creates an empty database and returns its URI.
    std::string CreateDatabase(const std::string& name);
    // Runs sql (one or more statements) through psql on the database and returns what it
    // printed (unaligned, tuples only, '|' between values). Throws std::runtime_error with
    // psql's message when a statement fails.
    std::string Psql(const std::string& database, const std::string& sql) const;

    // Fast shutdown (open sessions are ended), then start again on the same port.
    void Stop();
    void Start();

  private:
    // The program from PostgreSQL's own folder, as the user postgres when this process is root.
    std::vector<std::string> Command(const std::string& program) const;
    // Runs it, at most boundMs; throws with its output and the server's log when it fails.
    std::string Run(const std::vector<std::string>& argv, int boundMs) const;
    std::string LogTail() const;

    QTemporaryDir folder_;
    std::string bin_;
    std::string data_;
    std::uint16_t port_ = 0;
    bool running_ = false;
};

// One PostgreSQL for a test suite, made in SetUpTestSuite and gone in TearDownTestSuite. A
// server that cannot be started, or prepared, is remembered: every test of the suite then fails
// with why (a test must not skip).
class SuitePostgres {
  public:
    // Starts the server and runs `prepare` on it (databases, tables); a failure is kept.
    void Start(const std::function<void(PostgresServer&)>& prepare = {});
    void Stop() { server_.reset(); }
    // Empty when the server runs, else why it does not.
    const std::string& Error() const { return error_; }
    PostgresServer* operator->() const { return server_.get(); }

  private:
    std::unique_ptr<PostgresServer> server_;
    std::string error_;
};

}  // namespace testsupport
