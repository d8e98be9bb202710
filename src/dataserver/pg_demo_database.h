#pragma once
// The demo tables on PostgreSQL: the same tables and rows EnsureDemoDatabase makes in an SQLite
// file, made in one transaction on first start; a database that has them is used as it stands.
#include <string>

#include "dataserver/demo_database.h"

namespace server {

// Connects to `uri` and creates the tables unless the directory table is already there; returns
// true when it created them. Servers starting at once on one empty database take turns (an
// advisory lock), so exactly one of them creates the tables. Throws ESqlError with the reason.
//
// Names are left unquoted, so the database keeps them in lower case and a query finds them in any
// case, as on SQLite; the two columns the installer names in quotes keep their spelling. Codes
// compare without regard to case, as on SQLite, through a case-blind collation. The users table
// is not made: the server takes its users from its command line, and a table a client can read
// is no place for passwords (the database cannot hide it from the server's own role).
bool EnsurePgDemoDatabase(const std::string& uri, const DemoDatabaseSettings& settings = {});

}  // namespace server
