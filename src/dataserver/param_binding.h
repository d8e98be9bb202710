#pragma once
// The binding of a select's input parameters to an SQLite statement's named markers.
#include <vector>

#include "dataserver/param_values.h"
#include "dataserver/sqlite_db.h"

namespace server {

// Binds every marker of the statement (":name", also "@name" and "$name") to the parameter of
// that name (see FindParam). Dates bind as ISO text, the form they are stored in; currency and
// packed decimals as doubles.
// A marker without a parameter is an error rather than a null: a misspelt name would otherwise
// quietly select nothing. Positional markers ("?", "?1") are refused likewise. An image that does
// not decode for its type, or a type that carries no value, is an error naming the parameter.
// Parameters no marker names are ignored.
void BindParams(SqliteStatement& statement, const std::vector<BindParam>& params);

}  // namespace server
