#pragma once
// The database the reference server answers from: made on first start with the tables the
// installer reads (company and version record, the server directory) and the users who may log
// in; an existing file is used as it stands.
#include <memory>
#include <string>
#include <vector>

#include "dataclient/default_settings.h"
#include "dataserver/sqlite_db.h"
#include "serverbase/demo_user.h"

namespace server {

// The table of users who may log in. Client queries cannot read it (see OpenQueryConnection).
inline constexpr char kUsersTable[] = "RDA_USERS";

// One row of the directory table QVVYNHOSTS: where a company's data server is.
struct DirectoryRow {
    std::string company_code;
    std::string host;
    int port = 0;
    std::string lan_address;  // may be empty: the installer then never probes the LAN
};

struct DemoDatabaseSettings {
    std::string company_code = "DEMO";
    std::string company_name = "Demo Company";
    // Read by the installer to choose the module's folder; a text not starting with "5" makes
    // it read the second master table as well.
    std::string version = "6.251";
    // Where the directory entry of company_code sends the installer: this server.
    std::string host = "localhost";
    std::string lan_address = "127.0.0.1";
    int port = rda::kDefaultDataPort;
    // The directory's rows; empty: the one row {company_code, host, port, lan_address}.
    std::vector<DirectoryRow> directory_rows;
    std::vector<DemoUser> users = {{rda::kDemoUserName, rda::kDemoPassword}};

    // The rows the directory table gets.
    std::vector<DirectoryRow> DirectoryRows() const;
};

// Creates the database at `path` unless a file is already there; returns true when it created
// it. The file is built under a temporary name in the same folder and renamed into place, so a
// failed or interrupted start never leaves a half-made database behind. Throws ESqlError (or
// Exception for file-system failures) with the reason.
//
// Tables (company codes and user names compare without regard to case):
//   SY_MASTR   ("Comp_Name" VARCHAR(60), "Version Number" VARCHAR(20))           one row
//   SYMASTER   (CompanyCode VARCHAR(20), CompanyName VARCHAR(60),
//               VersionNumber VARCHAR(20))                                        one row
//   QVVYNHOSTS (VynCompanyCode VARCHAR(20) primary key, VynHost VARCHAR(100),
//               VynPort INTEGER, VynLANIPAddress VARCHAR(40))                     DirectoryRows()
//   RDA_USERS  (UserName VARCHAR(30) primary key, Password VARCHAR(30))           users
bool EnsureDemoDatabase(const std::string& path, const DemoDatabaseSettings& settings = {});

// Removes what an interrupted creation of the database at `path` left behind: the temporary
// files EnsureDemoDatabase names PATH.new-PID-N (and SQLite's -journal, -wal and -shm files
// beside them) whose process PID no longer runs. Returns the names removed. A creation that is
// still running in another process keeps its files. Called before EnsureDemoDatabase at start.
std::vector<std::string> RemoveStaleTemporaries(const std::string& path);

// A read-only connection for client queries, with the users table hidden from it.
std::shared_ptr<SqliteDb> OpenQueryConnection(const std::string& path);

// Whether `name` (any letter case) is a user with exactly this password. `db` must be a
// connection that can read the users table, e.g. SqliteDb::Open(path, kReadOnly).
bool CheckUserLogin(const std::shared_ptr<SqliteDb>& db, const std::string& name,
                    const std::string& password);

}  // namespace server
