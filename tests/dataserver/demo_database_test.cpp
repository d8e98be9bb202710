// The demo database: made once, reused after, and answering the installer's own queries.
#include "dataserver/demo_database.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "dataserver/rda_server.h"
#include "dataserver/select_runner.h"
#include "temp_database.h"

namespace server {
namespace {

using namespace std::string_literals;
using testing::DefinitionText;
using testing::TempDatabase;

// The installer's queries, each line followed by CR LF as the client sends SQL text.
constexpr char kVersionQuery[] = "Select T.\"Comp_Name\", T.\"Version Number\" From SY_MASTR T\r\n";
// Pastes the company code between single quotes with no escaping, so a caller must double any
// quote itself. Both lines end in CR LF, like kVersionQuery.
std::string DirectoryQuery(const std::string& code) {
    return "Select * From QVVYNHOSTS\r\nWhere VynCompanyCode = '" + code + "'\r\n";
}

// Collects only the plain names directly inside the folder and sorts them, so the comparisons do
// not depend on the directory's iteration order.
std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Each test gets a fresh temporary folder that already holds test.db, as the folder listings below
// expect. folder_ is declared before path_ because members are built in declaration order and
// path_'s initializer reads folder_.
class DemoDatabaseTest : public ::testing::Test {
  protected:
    // Opens a new query connection on every call, so each select sees the file as it is now,
    // including writes made through other connections.
    SelectReply Run(const std::string& sql) {
        return RunSelect(OpenQueryConnection(path_), cursors_, 1, SelectRequest{sql, -1, 0, {}});
    }

    TempDatabase folder_;
    std::string path_ = folder_.Folder() + "/rda-demo.db";
    CursorTable cursors_;
};

// EnsureDemoDatabase returns true when it made the file. The listing shows that the creation
// leaves no temporary files beside the database.
TEST_F(DemoDatabaseTest, CreatedOnFirstStartAndReusedAfter) {
    ASSERT_TRUE(EnsureDemoDatabase(path_));
    EXPECT_EQ(FolderEntries(folder_.Folder()),
              (std::vector<std::string>{"rda-demo.db", "test.db"}));

    // A change made since must survive the next start.
    SqliteDb::Open(path_, SqliteDb::Mode::kReadWriteCreate)
        ->Execute("UPDATE SY_MASTR SET \"Comp_Name\" = 'Changed'");
    // The database exists, so these settings are ignored: the call returns false, and the company
    // name stays 'Changed' rather than 'Other'.
    DemoDatabaseSettings other;
    other.company_name = "Other";
    EXPECT_FALSE(EnsureDemoDatabase(path_, other));
    // Each field is followed by \x02 and the row ends with \x04. The literal is split after \x02
    // because "\x026" would be read as one longer hex escape.
    EXPECT_EQ(Run(kVersionQuery).rows.rows_text,
              "Changed\x02"
              "6.251\x02\x04"s);
}

TEST_F(DemoDatabaseTest, AnswersTheInstallersQueries) {
    DemoDatabaseSettings settings;
    // The configured port comes back in the directory row as the text 9555.
    settings.port = 9555;
    ASSERT_TRUE(EnsureDemoDatabase(path_, settings));

    SelectReply version = Run(kVersionQuery);
    ASSERT_FALSE(version.failed) << version.error_text;
    EXPECT_EQ(version.field_definitions,
              DefinitionText({{"Comp_Name", 1, 60}, {"Version Number", 1, 20}}));
    EXPECT_EQ(version.rows.rows_text,
              "Demo Company\x02"
              "6.251\x02\x04"s);
    EXPECT_EQ(version.rows.row_count, 1);

    SelectReply master = Run("Select CompanyCode,CompanyName,VersionNumber From SYMASTER\r\n");
    ASSERT_FALSE(master.failed) << master.error_text;
    EXPECT_EQ(master.rows.rows_text,
              "DEMO\x02"
              "Demo Company\x02"
              "6.251\x02\x04"s);

    const std::string directory_fields = DefinitionText({{"VynCompanyCode", 1, 20},
                                                         {"VynHost", 1, 100},
                                                         {"VynPort", 3, 0},
                                                         {"VynLANIPAddress", 1, 40}});
    // The directory lookup ignores the case of the code: 'demo' finds the stored 'DEMO'.
    for (const char* code : {"DEMO", "demo"}) {
        SelectReply directory = Run(DirectoryQuery(code));
        ASSERT_FALSE(directory.failed) << directory.error_text;
        EXPECT_EQ(directory.field_definitions, directory_fields);
        EXPECT_EQ(directory.rows.rows_text,
                  "DEMO\x02"
                  "localhost\x02"
                  "9555\x02"
                  "127.0.0.1\x02\x04"s)
            << code;
    }
    // An unknown code is not an error: it returns the same field definitions with zero rows.
    SelectReply unknown = Run(DirectoryQuery("NOBODY"));
    ASSERT_FALSE(unknown.failed);
    EXPECT_EQ(unknown.field_definitions, directory_fields);
    EXPECT_EQ(unknown.rows.row_count, 0);
    // A company code with a quote and a colon in it: doubled by the caller, never a parameter.
    EXPECT_FALSE(Run(DirectoryQuery("O''BRIEN:1")).failed);
}

TEST_F(DemoDatabaseTest, UsersAreConfigurableAndCheckedAtLogin) {
    ASSERT_TRUE(EnsureDemoDatabase(path_));
    auto db = SqliteDb::Open(path_, SqliteDb::Mode::kReadOnly);
    // In the default user table, the name is matched without regard to case, but the password must
    // match exactly and must not be empty.
    EXPECT_TRUE(CheckUserLogin(db, "QORVA", "GATEPASS"));
    EXPECT_TRUE(CheckUserLogin(db, "qorva", "GATEPASS"));
    EXPECT_FALSE(CheckUserLogin(db, "QORVA", "gatepass"));
    EXPECT_FALSE(CheckUserLogin(db, "QORVA", ""));
    EXPECT_FALSE(CheckUserLogin(db, "NOBODY", "GATEPASS"));

    // A second file with its own user list: the default user is absent there, and an empty
    // password is accepted where it was configured.
    std::string other = folder_.Folder() + "/other.db";
    DemoDatabaseSettings settings;
    settings.users = {{"ALICE", "secret"}, {"BOB", ""}};
    ASSERT_TRUE(EnsureDemoDatabase(other, settings));
    auto other_db = SqliteDb::Open(other, SqliteDb::Mode::kReadOnly);
    EXPECT_TRUE(CheckUserLogin(other_db, "alice", "secret"));
    EXPECT_TRUE(CheckUserLogin(other_db, "BOB", ""));
    EXPECT_FALSE(CheckUserLogin(other_db, "QORVA", "GATEPASS"));
}

TEST_F(DemoDatabaseTest, AFailedCreationLeavesNothingBehind) {
    DemoDatabaseSettings settings;
    // Two names that differ only in case break the unique key, so creation throws ESqlError and
    // the listing shows nothing left behind.
    settings.users = {{"SAME", "a"}, {"same", "b"}};  // the second breaks the user name key
    EXPECT_THROW(EnsureDemoDatabase(path_, settings), ESqlError);
    EXPECT_EQ(FolderEntries(folder_.Folder()), std::vector<std::string>{"test.db"});

    std::string missing_folder = folder_.Folder() + "/no/such/folder/demo.db";
    // A missing parent folder also throws, and the later successful call shows that no state is
    // left to block the next start.
    EXPECT_THROW(EnsureDemoDatabase(missing_folder), Exception);
    EXPECT_EQ(FolderEntries(folder_.Folder()), std::vector<std::string>{"test.db"});
    // The next start with good settings succeeds.
    EXPECT_TRUE(EnsureDemoDatabase(path_));
}

// The PID of a process that has ended.
pid_t EndedProcess() {
    // _exit skips the atexit handlers and stdio flushing the parent set up. waitpid reaps the
    // child, so its PID belongs to no running process.
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// Temporary names have the form <database>.new-<pid>-<n>, optionally with -journal or -wal. Only
// names whose PID is dead and whose prefix is this database's are removed.
TEST_F(DemoDatabaseTest, TemporariesOfAKilledFirstStartAreRemovedAtTheNextStart) {
    const std::string dead = std::to_string(EndedProcess());
    const std::string alive = "1";  // init runs as long as the machine
    const std::vector<std::string> stale = {"rda-demo.db.new-" + dead + "-0",
                                            "rda-demo.db.new-" + dead + "-0-journal",
                                            "rda-demo.db.new-" + dead + "-3-wal"};
    const std::vector<std::string> kept = {
        "rda-demo.db.new-" + alive + "-7",  // a creation still running
        "rda-demo.db.new-x-1",              // not a name the server makes
        "other.db.new-" + dead + "-0",      // another database's
    };
    for (const auto& name : stale) std::ofstream(folder_.Folder() + "/" + name) << "half made";
    for (const auto& name : kept) std::ofstream(folder_.Folder() + "/" + name) << "keep";

    // Starting the server sweeps the stale temporaries and creates the database. Stop follows at
    // once because only the files matter here.
    RdaServer server(ServerLog::Silent());
    ServerOptions options;
    options.database_path = path_;
    options.echo_probe = false;
    server.Start(0, options);
    server.Stop();
    std::vector<std::string> expected = kept;
    expected.push_back("rda-demo.db");
    expected.push_back("test.db");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FolderEntries(folder_.Folder()), expected);
    // A second sweep finds nothing left to remove.
    EXPECT_TRUE(RemoveStaleTemporaries(path_).empty());
}

// Query connections refuse writes, so the row survives the DELETE. Opening a missing file throws
// and does not create it.
TEST_F(DemoDatabaseTest, QueryConnectionsCannotWrite) {
    ASSERT_TRUE(EnsureDemoDatabase(path_));
    auto db = OpenQueryConnection(path_);
    EXPECT_THROW(db->Execute("DELETE FROM SY_MASTR"), ESqlError);
    EXPECT_EQ(Run(kVersionQuery).rows.row_count, 1);
    EXPECT_THROW(OpenQueryConnection(folder_.Folder() + "/absent.db"), ESqlError);
    EXPECT_FALSE(std::filesystem::exists(folder_.Folder() + "/absent.db"));
}

}  // namespace
}  // namespace server
