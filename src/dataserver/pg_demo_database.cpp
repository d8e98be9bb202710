/*
 * Creates the demo tables on PostgreSQL in one read-write transaction, unless the directory table
 * already exists. EnsurePgDemoDatabase first takes a lock that lasts as long as the transaction,
 * then checks for the table. It either rolls back or has Fill make the schema and insert the
 * settings' rows through parameterised statements.
 */
#include "dataserver/pg_demo_database.h"

#include "dataserver/pg_column_types.h"
#include "dataserver/pg_connection.h"

namespace server {
namespace {

// Any fixed number does; every server that makes the tables takes the same one.
constexpr char kCreationLock[] = "SELECT pg_advisory_xact_lock(742519)";

// Execute runs these several statements in one call, inside the caller's open transaction, so a
// failure part way leaves none of them behind.
constexpr char kSchema[] = R"sql(
CREATE COLLATION IF NOT EXISTS rda_nocase (provider = icu, locale = 'und-u-ks-level2',
                                           deterministic = false);
CREATE TABLE SY_MASTR ("Comp_Name" VARCHAR(60), "Version Number" VARCHAR(20));
CREATE TABLE SYMASTER (CompanyCode VARCHAR(20) COLLATE rda_nocase, CompanyName VARCHAR(60),
                       VersionNumber VARCHAR(20));
CREATE TABLE QVVYNHOSTS (VynCompanyCode VARCHAR(20) COLLATE rda_nocase PRIMARY KEY,
                         VynHost VARCHAR(100), VynPort INTEGER, VynLANIPAddress VARCHAR(40));
)sql";

// Type 0 lets the server type each value from the column it is inserted into.
PgParam Text(const std::string& text) {
    return PgParam{0, false, false, text};
}

void Fill(PgConnection& db, const DemoDatabaseSettings& s) {
    db.Execute(kSchema);
    db.Run(R"(INSERT INTO SY_MASTR ("Comp_Name", "Version Number") VALUES ($1, $2))",
           {Text(s.company_name), Text(s.version)});
    db.Run("INSERT INTO SYMASTER VALUES ($1, $2, $3)",
           {Text(s.company_code), Text(s.company_name), Text(s.version)});
    // The port goes as decimal text typed int4, matching the INTEGER column.
    for (const DirectoryRow& row : s.DirectoryRows()) {
        db.Run(
            "INSERT INTO QVVYNHOSTS (VynCompanyCode, VynHost, VynLANIPAddress, VynPort) "
            "VALUES ($1, $2, $3, $4)",
            {Text(row.company_code), Text(row.host), Text(row.lan_address),
             PgParam{pg_oid::kInt4, false, false, std::to_string(row.port)}});
    }
}

}  // namespace

bool EnsurePgDemoDatabase(const std::string& uri, const DemoDatabaseSettings& settings) {
    // Read-write because it creates tables; a limit of 0 sets no statement timeout.
    auto db =
        PgConnection::Connect(uri, PgConnection::Access::kReadWrite, std::chrono::milliseconds(0));
    db->Execute("BEGIN");
    try {
        // A second server blocks here until the first commits. It then finds the table and returns
        // false.
        db->Execute(kCreationLock);
        // The unquoted name matches the lower-case name the table was created under.
        PgResult found = db->Run("SELECT to_regclass('qvvynhosts') IS NOT NULL");
        if (std::string(PQgetvalue(found.get(), 0, 0)) == "t") {
            db->Execute("ROLLBACK");
            return false;
        }
        Fill(*db, settings);
        db->Execute("COMMIT");
    } catch (const ESqlError& e) {
        throw ESqlError("Cannot create the demo tables: " + e.Message());
    }
    return true;
}

}  // namespace server
