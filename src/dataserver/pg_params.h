#pragma once
// A select's input parameters as PostgreSQL takes them, for the markers NumberMarkers found.
#include <string>
#include <vector>

#include "dataserver/param_values.h"
#include "dataserver/pg_connection.h"

namespace server {

// One PgParam per marker, in the markers' order ($1 first), found by name as FindParam finds
// them. Whole numbers travel as int8, floats as float8, booleans as bool, currency and packed
// decimals as exact numeric text, dates as ISO text typed date, time or timestamp, bytes as
// bytea; text is left for the server to type from where it stands, so that it compares with
// a varchar, a date or a number column alike.
// Throws ESqlError for a marker without a parameter, a value that does not decode (DecodeParam)
// and text holding a zero byte, which PostgreSQL text cannot hold.
std::vector<PgParam> PgParamsFor(const std::vector<std::string>& markers,
                                 const std::vector<BindParam>& params);

}  // namespace server
