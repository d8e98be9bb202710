/*
 * Builds the demo database in a temporary file next to the target, fills schema and rows in one
 * transaction and renames it into place. Temporary names carry the creating PID, so
 * RemoveStaleTemporaries can tell leftovers of dead processes from a creation still running. The
 * schema's NOCASE columns make company codes and user names match without regard to case.
 * OpenQueryConnection and CheckUserLogin are the read side: one for client queries with the users
 * table hidden, one for the password lookup.
 */
#include "dataserver/demo_database.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

namespace server {
namespace {

// NOCASE on the key columns makes the primary keys and the login lookup ignore ASCII letter case.
constexpr char kSchema[] = R"sql(
CREATE TABLE SY_MASTR ("Comp_Name" VARCHAR(60), "Version Number" VARCHAR(20));
CREATE TABLE SYMASTER (CompanyCode VARCHAR(20) COLLATE NOCASE, CompanyName VARCHAR(60),
                       VersionNumber VARCHAR(20));
CREATE TABLE QVVYNHOSTS (VynCompanyCode VARCHAR(20) COLLATE NOCASE PRIMARY KEY,
                         VynHost VARCHAR(100), VynPort INTEGER, VynLANIPAddress VARCHAR(40));
CREATE TABLE RDA_USERS (UserName VARCHAR(30) COLLATE NOCASE PRIMARY KEY, Password VARCHAR(30));
)sql";

void BindText(SqliteStatement& statement, int index, const std::string& text) {
    // SQLITE_TRANSIENT has SQLite copy the bytes, so the string may go away as soon as binding
    // returns.
    statement.Check(sqlite3_bind_text64(statement.Handle(), index, text.data(), text.size(),
                                        SQLITE_TRANSIENT, SQLITE_UTF8));
}

void Insert(const std::shared_ptr<SqliteDb>& db, const std::string& sql,
            const std::vector<std::string>& texts, std::optional<int> number = std::nullopt) {
    SqliteStatement statement(db, sql);
    int index = 1;
    for (const std::string& text : texts) BindText(statement, index++, text);
    // The number is bound after all the texts, which is why the directory insert lists VynPort
    // fourth.
    if (number) statement.Check(sqlite3_bind_int(statement.Handle(), index, *number));
    statement.Step();
}

void Fill(const std::shared_ptr<SqliteDb>& db, const DemoDatabaseSettings& s) {
    // Schema and rows go in one transaction, so SQLite has the whole file written by the single
    // COMMIT.
    db->Execute("BEGIN");
    db->Execute(kSchema);
    Insert(db, R"(INSERT INTO SY_MASTR ("Comp_Name", "Version Number") VALUES (?1, ?2))",
           {s.company_name, s.version});
    Insert(db, "INSERT INTO SYMASTER VALUES (?1, ?2, ?3)",
           {s.company_code, s.company_name, s.version});
    // Rows whose company codes differ only in letter case collide on the NOCASE primary key.
    for (const DirectoryRow& row : s.DirectoryRows()) {
        Insert(db,
               "INSERT INTO QVVYNHOSTS (VynCompanyCode, VynHost, VynLANIPAddress, VynPort) "
               "VALUES (?1, ?2, ?3, ?4)",
               {row.company_code, row.host, row.lan_address}, row.port);
    }
    for (const DemoUser& user : s.users) {
        Insert(db, "INSERT INTO RDA_USERS VALUES (?1, ?2)", {user.name, user.password});
    }
    db->Execute("COMMIT");
}

constexpr char kTemporaryInfix[] = ".new-";

// The PID in a temporary file's name NAME.new-PID-N[-journal|-wal|-shm], or -1 when `file`
// is not one for `name`.
long TemporaryOwner(const std::string& file, const std::string& name) {
    const std::string prefix = name + kTemporaryInfix;
    // For path "demo.db" and the file "demo.db.new-4321-0-wal", the -wal is stripped and "4321-0"
    // remains, which gives 4321.
    if (file.compare(0, prefix.size(), prefix) != 0) return -1;
    std::string rest = file.substr(prefix.size());
    // At most one suffix comes off, and only when something comes before it.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        const std::string s(suffix);
        if (rest.size() > s.size() && rest.compare(rest.size() - s.size(), s.size(), s) == 0) {
            rest.resize(rest.size() - s.size());
            break;
        }
    }
    const auto dash = rest.find('-');
    // Both the PID and the counter need at least one digit.
    if (dash == std::string::npos || dash == 0 || dash + 1 == rest.size()) return -1;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // Every character except the single dash must be a digit, so a second dash or any letter
        // refuses the name.
        if (i != dash && (rest[i] < '0' || rest[i] > '9')) return -1;
    }
    if (dash > 9) return -1;  // no PID has that many digits
    return std::stol(rest.substr(0, dash));
}

// A PID of 0 would send to the caller's own process group, so the pid > 0 test comes before the
// kill. Signal 0 only asks whether the process exists.
bool ProcessRuns(long pid) {
    // EPERM: it runs, under another user.
    return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH);
}

}  // namespace

std::vector<std::string> RemoveStaleTemporaries(const std::string& path) {
    namespace fs = std::filesystem;
    std::vector<std::string> removed;
    const fs::path target(path);
    // A bare file name is looked for in the current folder.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string name = target.filename().string();
    std::error_code ec;
    // An error while listing ends the scan, and the files removed up to then are still returned.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string file = it->path().filename().string();
        const long pid = TemporaryOwner(file, name);
        // Files of a running process and anything that is not a regular file are left alone, as is
        // a file whose type cannot be read.
        if (pid < 0 || ProcessRuns(pid) || !it->is_regular_file(ec)) continue;
        std::error_code remove_error;
        // A file that cannot be removed is neither reported nor treated as an error.
        if (fs::remove(it->path(), remove_error)) removed.push_back(it->path().string());
    }
    return removed;
}

std::vector<DirectoryRow> DemoDatabaseSettings::DirectoryRows() const {
    // Rows given explicitly replace the default row entirely rather than adding to it.
    if (!directory_rows.empty()) return directory_rows;
    return {DirectoryRow{company_code, host, port, lan_address}};
}

bool EnsureDemoDatabase(const std::string& path, const DemoDatabaseSettings& settings) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Any file already at the path is used as it stands, whatever it holds.
    if (fs::exists(path, ec)) return false;

    // The PID keeps names apart between processes and the counter between calls in one process,
    // for example "demo.db.new-4321-0".
    static std::atomic<int> counter{0};
    std::string temporary = path + kTemporaryInfix + std::to_string(getpid()) + "-" +
                            std::to_string(counter.fetch_add(1));
    // No process made a file of this name before: a PID reused since a killed start may meet
    // one.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(temporary + suffix, ec);
    // Only the temporary name is ever written; the real path appears only through the rename.
    try {
        {
            auto db = SqliteDb::Open(temporary, SqliteDb::Mode::kReadWriteCreate);
            Fill(db, settings);
        }  // closed before it is moved into place
        // Kept in the same folder, the move is a rename on one file system rather than a copy.
        fs::rename(temporary, path);
    } catch (const fs::filesystem_error& e) {
        fs::remove(temporary, ec);
        throw Exception("Cannot create the database " + path + ": " + e.code().message());
    } catch (...) {
        fs::remove(temporary, ec);
        throw;
    }
    return true;
}

std::shared_ptr<SqliteDb> OpenQueryConnection(const std::string& path) {
    auto db = SqliteDb::Open(path, SqliteDb::Mode::kReadOnly);
    db->HideTable(kUsersTable);
    return db;
}

bool CheckUserLogin(const std::shared_ptr<SqliteDb>& db, const std::string& name,
                    const std::string& password) {
    // The NOCASE column matches the name in any letter case, while the password is compared byte
    // for byte in C++ below, so its case counts. A NULL password never matches.
    SqliteStatement statement(db, "SELECT Password FROM RDA_USERS WHERE UserName = ?1");
    BindText(statement, 1, name);
    while (statement.Step()) {
        const auto* stored =
            reinterpret_cast<const char*>(sqlite3_column_text(statement.Handle(), 0));
        int size = sqlite3_column_bytes(statement.Handle(), 0);
        if (stored && std::string(stored, static_cast<size_t>(size)) == password) return true;
    }
    return false;
}

}  // namespace server
