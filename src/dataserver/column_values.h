#pragma once
// How one SQLite value of the current row becomes one field of the rows text.
#include <sqlite3.h>

#include "dataserver/column_types.h"
#include "dataserver/result_texts.h"

namespace server {

// Writes column `column` of the statement's current row as a field described by `field`:
//   NULL                       the null mark, whatever the type
//   whole-number types         SQLite's own integer value (text is read as SQLite reads it)
//   ftBoolean                  "1" for a non-zero number or the texts true/t/yes/y, else "0"
//   ftFloat, ftCurrency        a double run
//   ftBCD                      a currency run of the exact amount times 10000
//   ftDate/ftTime/ftDateTime   a double run of days since 1899-12-30; ISO text is converted,
//                              a number is taken as that day count already
//   byte, blob and memo types  a bytes run
//   text types                 the text, marker bytes made plain
// Throws ESqlError naming the column for a value it cannot represent (a date text it cannot
// read, an amount beyond the 64-bit currency range): sending a wrong value silently would be
// worse than failing the query.
// The caller holds the connection's lock (DbLock): the value is read through
// sqlite3_column_value, whose accessors do not lock the connection themselves, which makes a
// column one lock instead of three.
void WriteColumnValue(RowsTextWriter& out, const FieldSpec& field, sqlite3_stmt* stmt, int column);

}  // namespace server
