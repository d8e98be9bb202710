/*
 * Creates a small SQLite database holding the demo company, its directory rows and its login
 * users, and checks logins against it. EnsureDemoDatabase builds the whole file under a temporary
 * name, filling it in one transaction through Fill, Insert and BindText, and only then renames it
 * to the requested path. OpenQueryConnection opens that file read-only for queries, and
 * CheckUserLogin reads the stored password of a user name through a connection that can read
 * RDA_USERS.
 */
#include "server/demo_database.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <system_error>

namespace server {
namespace {

constexpr char kSchema[] = R"sql(
CREATE TABLE SY_MASTR ("Comp_Name" VARCHAR(60), "Version Number" VARCHAR(20));
CREATE TABLE SYMASTER (CompanyCode VARCHAR(20) COLLATE NOCASE, CompanyName VARCHAR(60),
                       VersionNumber VARCHAR(20));
CREATE TABLE QVVYNHOSTS (VynCompanyCode VARCHAR(20) COLLATE NOCASE PRIMARY KEY,
                         VynHost VARCHAR(100), VynPort INTEGER, VynLANIPAddress VARCHAR(40));
CREATE TABLE RDA_USERS (UserName VARCHAR(30) COLLATE NOCASE PRIMARY KEY, Password VARCHAR(30));
)sql";

// SQLITE_TRANSIENT makes SQLite take its own copy of the bytes, so the string need not outlive the
// bind; the explicit size keeps the text exact without relying on a terminator.
void BindText(SqliteStatement& statement, int index, const std::string& text) {
    statement.Check(sqlite3_bind_text64(statement.Handle(), index, text.data(), text.size(),
                                        SQLITE_TRANSIENT, SQLITE_UTF8));
}

// Texts go to ?1, ?2, … in order and the optional number to the next index after them: for a
// directory row three texts fill ?1 to ?3 and the port goes to ?4, so each SQL column list must
// follow that order.
void Insert(const std::shared_ptr<SqliteDb>& db, const std::string& sql,
            const std::vector<std::string>& texts, std::optional<int> number = std::nullopt) {
    SqliteStatement statement(db, sql);
    int index = 1;
    for (const std::string& text : texts) BindText(statement, index++, text);
    if (number) statement.Check(sqlite3_bind_int(statement.Handle(), index, *number));
    statement.Step();
}

// BEGIN and COMMIT make schema and rows one transaction; an exception from any insert skips COMMIT
// and leaves removing the temporary file to EnsureDemoDatabase.
void Fill(const std::shared_ptr<SqliteDb>& db, const DemoDatabaseSettings& s) {
    db->Execute("BEGIN");
    db->Execute(kSchema);
    Insert(db, R"(INSERT INTO SY_MASTR ("Comp_Name", "Version Number") VALUES (?1, ?2))",
           {s.company_name, s.version});
    Insert(db, "INSERT INTO SYMASTER VALUES (?1, ?2, ?3)",
           {s.company_code, s.company_name, s.version});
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

}  // namespace

// An explicit directory list wins; when it is empty, one row is built from the single
// company_code, host, port and lan_address fields.
std::vector<DirectoryRow> DemoDatabaseSettings::DirectoryRows() const {
    if (!directory_rows.empty()) return directory_rows;
    return {DirectoryRow{company_code, host, port, lan_address}};
}

bool EnsureDemoDatabase(const std::string& path, const DemoDatabaseSettings& settings) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(path, ec)) return false;

    // The process id and a per-process counter give each call its own temporary name, so
    // concurrent calls never write into the same file.
    static std::atomic<int> counter{0};
    std::string temporary =
        path + ".new-" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
    try {
        {
            auto db = SqliteDb::Open(temporary, SqliteDb::Mode::kReadWriteCreate);
            Fill(db, settings);
        }  // closed before it is moved into place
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
    // UserName is declared COLLATE NOCASE, so the name matches in any letter case, while the
    // password comparison below is exact.
    SqliteStatement statement(db, "SELECT Password FROM RDA_USERS WHERE UserName = ?1");
    BindText(statement, 1, name);
    while (statement.Step()) {
        const auto* stored =
            reinterpret_cast<const char*>(sqlite3_column_text(statement.Handle(), 0));
        int size = sqlite3_column_bytes(statement.Handle(), 0);
        // A NULL stored password gives a null pointer and never matches, not even an empty
        // password.
        if (stored && std::string(stored, static_cast<size_t>(size)) == password) return true;
    }
    return false;
}

}  // namespace server
