/*
 * Binds each named marker of a prepared SQLite statement to the request parameter of the same
 * name. BindParams walks the markers in index order, looks each name up with FindParam and decodes
 * the match with DecodeParam. Bind then picks the sqlite3_bind call that fits the decoded kind. A
 * positional or unmatched marker stops the binding with an ESqlError.
 */
#include "dataserver/param_binding.h"

#include <string>

namespace server {
namespace {

void Bind(SqliteStatement& statement, int index, const ParamValue& value) {
    sqlite3_stmt* stmt = statement.Handle();
    switch (value.kind) {
        case ParamValue::Kind::kNull:
            return statement.Check(sqlite3_bind_null(stmt, index));
        case ParamValue::Kind::kInteger:
        case ParamValue::Kind::kBoolean:
            return statement.Check(sqlite3_bind_int64(stmt, index, value.integer));
        case ParamValue::Kind::kDouble:
        case ParamValue::Kind::kDecimal:
            return statement.Check(sqlite3_bind_double(stmt, index, value.number));
        case ParamValue::Kind::kCurrency:
            // Currency holds the amount times 10000, so an integer of 12345 binds as the double
            // 1.2345.
            return statement.Check(
                sqlite3_bind_double(stmt, index, static_cast<double>(value.integer) / 1e4));
        case ParamValue::Kind::kBytes:
            // SQLITE_TRANSIENT makes SQLite copy the bytes, so the statement does not depend on
            // the ParamValue outliving this call.
            return statement.Check(sqlite3_bind_blob64(stmt, index, value.text.data(),
                                                       value.text.size(), SQLITE_TRANSIENT));
        case ParamValue::Kind::kText:
        case ParamValue::Kind::kDate:
            return statement.Check(sqlite3_bind_text64(
                stmt, index, value.text.data(), value.text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    }
}

}  // namespace

void BindParams(SqliteStatement& statement, const std::vector<BindParam>& params) {
    sqlite3_stmt* stmt = statement.Handle();
    int count = sqlite3_bind_parameter_count(stmt);
    // SQLite numbers markers from 1 up to the parameter count, so each marker is visited once, in
    // order.
    for (int index = 1; index <= count; ++index) {
        const char* raw = sqlite3_bind_parameter_name(stmt, index);
        std::string marker = raw ? raw : "?";
        // A null name is a bare "?", a name like "?1" starts with '?', and a one-character marker
        // has no name after its prefix; all three are refused.
        if (marker.size() < 2 || marker[0] == '?') {
            throw ESqlError("Positional parameter markers (" + marker +
                            ") are not supported; name the parameter, as in :NAME");
        }
        // substr(1) drops the one prefix character (':', '@' or '$'), so ":id" looks up "id".
        const BindParam* found = FindParam(params, std::string_view(marker).substr(1));
        if (!found) throw ESqlError("No value was sent for the parameter " + marker);
        Bind(statement, index, DecodeParam(*found, marker));
    }
}

}  // namespace server
