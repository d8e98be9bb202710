#pragma once
// How one PostgreSQL value, in the text form the server sends it in, becomes one field of the
// rows text. Pure: bytes in, bytes out. The session asks for ISO dates (DateStyle ISO), hex
// bytea and floats written exactly (extra_float_digits 3), which is what is read here.
#include <string_view>

#include "dataserver/column_types.h"
#include "dataserver/pg_column_types.h"
#include "dataserver/result_texts.h"

namespace server {

// Writes the value `text` (not NULL: the caller writes the null mark) of a column read as
// `kind` as the field `field` announces it, as the SQLite engine writes the same value:
//   kInteger                   the whole number
//   kFloat, kNumeric (ftFloat) a double run
//   kNumeric (ftBCD)           a currency run of the exact amount times 10000
//   kBoolean                   "1" for t, else "0"
//   kDate/kTime/kTimestamp     a double run of days since 1899-12-30; a time-zone offset
//                              (kTimestampTz) is dropped, the time staying as the session shows it
//   kBytea                     a bytes run of the decoded bytes
//   kText                      the text, marker bytes made plain (a bytes run for ftMemo)
// Throws ESqlError naming the column for a value it cannot represent (infinity or a date before
// the year 1, an amount beyond the 64-bit currency range, text that is not of its kind).
void WritePgValue(RowsTextWriter& out, const FieldSpec& field, PgValueKind kind,
                  std::string_view text);

}  // namespace server
