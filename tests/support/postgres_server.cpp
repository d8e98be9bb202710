/*
 * Runs a throwaway PostgreSQL cluster for tests. The constructor finds the highest-numbered
 * installed server, runs initdb into a temporary folder, picks a free loopback port and starts the
 * server with pg_ctl; the destructor stops it if it is still running. Every external program goes
 * through Run, which starts it with QProcess under a time bound and turns a timeout or a failed
 * exit into an exception carrying the end of the server log. When the test runs as root, Command
 * prefixes runuser so the PostgreSQL tools run as the user postgres. SuitePostgres keeps a
 * construction failure as a message instead of throwing.
 */
#include "support/postgres_server.h"

#include <pwd.h>
#include <unistd.h>

#include <QProcess>
#include <QStringList>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/child_process.h"

namespace testsupport {
namespace {

// initdb on a slow, shared machine takes a few seconds; starting and stopping a fresh cluster
// far less. The bounds are for a machine under load, not for the usual case.
constexpr int kInitBoundMs = 120000;
// These bounds exceed the waits pg_ctl is given with -t (50 s to start or stop, 30 s in the
// destructor), so pg_ctl reports its own timeout before Run kills it.
constexpr int kStartStopBoundMs = 60000;
constexpr int kPsqlBoundMs = 60000;

std::string NewestBinFolder() {
    std::string newest;
    int newest_version = -1;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
        const std::string name = entry.path().filename().string();
        // atoi reads the leading digits of the folder name: "16" gives 16, "9.6" gives 9, a name
        // without digits gives 0. A folder without bin/pg_ctl is skipped, and an unreadable or
        // absent directory leaves the result empty.
        const int version = std::atoi(name.c_str());
        if (version > newest_version &&
            std::filesystem::exists(entry.path() / "bin" / "pg_ctl", ec)) {
            newest_version = version;
            newest = (entry.path() / "bin").string();
        }
    }
    return newest;
}

}  // namespace

PostgresServer::PostgresServer() {
    bin_ = NewestBinFolder();
    if (bin_.empty()) {
        throw std::runtime_error(
            "PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/pg_ctl): run "
            "scripts/setup.sh");
    }
    if (!folder_.isValid()) throw std::runtime_error("cannot make a temporary folder");
    const std::string root = folder_.path().toStdString();
    data_ = root + "/data";
    // As root, the temporary folder is handed to postgres, because initdb runs as that user and
    // must create the data folder inside it.
    if (getuid() == 0) {
        const passwd* user = getpwnam("postgres");
        if (!user) throw std::runtime_error("running as root and there is no user postgres");
        if (chown(root.c_str(), user->pw_uid, user->pw_gid) != 0) {
            throw std::runtime_error("cannot hand " + root + " to the user postgres");
        }
    }
    std::vector<std::string> init = Command("initdb");
    // Trust authentication with superuser postgres, so later connections need no password; -N
    // skips syncing the new files to disk.
    for (const char* arg : {"-A", "trust", "-U", "postgres", "-E", "UTF8", "--locale=C", "-N"}) {
        init.push_back(arg);
    }
    init.push_back("-D");
    init.push_back(data_);
    Run(init, kInitBoundMs);
    port_ = FreeLoopbackPort();
    Start();
}

PostgresServer::~PostgresServer() {
    // After Stop() there is nothing left to stop.
    if (!running_) return;
    std::vector<std::string> stop = Command("pg_ctl");
    for (const std::string& arg :
         {std::string("stop"), std::string("-D"), data_, std::string("-m"),
          std::string("immediate"), std::string("-w"), std::string("-t"), std::string("30")}) {
        stop.push_back(arg);
    }
    // A destructor must not throw, so a failed stop is swallowed.
    try {
        Run(stop, kStartStopBoundMs);
    } catch (const std::exception&) {
        // Nothing more can be done; the folder goes anyway.
    }
}

std::vector<std::string> PostgresServer::Command(const std::string& program) const {
    std::vector<std::string> argv;
    // runuser runs the tool as the user postgres; "--" ends runuser's own options.
    if (getuid() == 0) argv = {"/usr/sbin/runuser", "-u", "postgres", "--"};
    argv.push_back(bin_ + "/" + program);
    return argv;
}

std::string PostgresServer::Run(const std::vector<std::string>& argv, int boundMs) const {
    QProcess process;
    QStringList arguments;
    for (std::size_t i = 1; i < argv.size(); ++i) arguments << QString::fromStdString(argv[i]);
    // Standard input is the null device, so a tool that asks for input sees end of file rather
    // than waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    // The user postgres cannot enter root's working folder.
    process.setWorkingDirectory(folder_.path());
    process.start(QString::fromStdString(argv[0]), arguments);
    // Under root, Command puts the tool at index 4, after runuser, -u, postgres and --, so that
    // index gives the name used in error messages.
    std::string command = argv[argv.size() > 4 && getuid() == 0 ? 4 : 0];
    if (!process.waitForFinished(boundMs)) {
        process.kill();
        // After kill, a short wait lets QProcess collect the ended process.
        process.waitForFinished(5000);
        throw std::runtime_error(command + " did not end within " + std::to_string(boundMs) +
                                 " ms\n" + LogTail());
    }
    const std::string out = process.readAllStandardOutput().toStdString();
    const std::string err = process.readAllStandardError().toStdString();
    // A crash and a non-zero exit code both count as failure; stderr comes before stdout in the
    // message.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        throw std::runtime_error(command + " failed (exit " + std::to_string(process.exitCode()) +
                                 "): " + err + out + "\n" + LogTail());
    }
    return out;
}

std::string PostgresServer::LogTail() const {
    std::ifstream in(folder_.path().toStdString() + "/server.log");
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    // Only the last 4000 characters are kept; the text is empty when no log exists yet, as when
    // initdb fails.
    return "server log: " + (all.size() > 4000 ? all.substr(all.size() - 4000) : all);
}

void PostgresServer::Start() {
    std::vector<std::string> start = Command("pg_ctl");
    const std::string root = folder_.path().toStdString();
    // -k puts the Unix socket in the temporary folder, listening is limited to loopback, and
    // durability settings are off for speed since the data is thrown away.
    const std::string options = "-p " + std::to_string(port_) + " -k " + root +
                                " -c listen_addresses=127.0.0.1 -c fsync=off"
                                " -c full_page_writes=off -c synchronous_commit=off";
    for (const std::string& arg :
         {std::string("start"), std::string("-D"), data_, std::string("-l"), root + "/server.log",
          std::string("-w"), std::string("-t"), std::string("50"), std::string("-o"), options}) {
        start.push_back(arg);
    }
    Run(start, kStartStopBoundMs);
    // Set only after pg_ctl succeeded; a failed start throws first and leaves running_ as it was.
    running_ = true;
}

void PostgresServer::Stop() {
    std::vector<std::string> stop = Command("pg_ctl");
    for (const std::string& arg :
         {std::string("stop"), std::string("-D"), data_, std::string("-m"), std::string("fast"),
          std::string("-w"), std::string("-t"), std::string("50")}) {
        stop.push_back(arg);
    }
    Run(stop, kStartStopBoundMs);
    // Clearing running_ keeps the destructor from stopping again; Start can later restart the same
    // data folder on the same port.
    running_ = false;
}

std::string PostgresServer::Uri(const std::string& database) const {
    return "postgresql://postgres@127.0.0.1:" + std::to_string(port_) + "/" + database;
}

std::string PostgresServer::CreateDatabase(const std::string& name) {
    Psql("postgres", "CREATE DATABASE " + name);
    return Uri(name);
}

std::string PostgresServer::Psql(const std::string& database, const std::string& sql) const {
    // -X skips the psqlrc file, -q -A -t print bare unaligned rows only, and ON_ERROR_STOP makes
    // an SQL error exit non-zero so Run throws.
    return Run({"/usr/bin/psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", "127.0.0.1",
                "-p", std::to_string(port_), "-U", "postgres", "-d", database, "-c", sql},
               kPsqlBoundMs);
}

void SuitePostgres::Start(const std::function<void(PostgresServer&)>& prepare) {
    // Cleared on each call, so a message left by an earlier failed start does not persist.
    error_.clear();
    try {
        server_ = std::make_unique<PostgresServer>();
        if (prepare) prepare(*server_);
    } catch (const std::exception& e) {
        // The failure is kept as text; if prepare threw, server_ still holds the started server.
        error_ = e.what();
    }
}

}  // namespace testsupport
