#pragma once
// How one PostgreSQL value in binary form becomes one field of the rows text: the same bytes
// WritePgValue writes for the value's text form, without the database formatting the value as
// text and this server reading it back. Pure: bytes in, bytes out.
#include <string_view>

#include "dataserver/column_types.h"
#include "dataserver/pg_column_types.h"
#include "dataserver/result_texts.h"

namespace server {

// Whether values of the type can be read in binary form by WritePgBinaryValue. Types sent as
// their text (PgValueKind::kText without being a text type) cannot: their binary form is their
// own. Neither can timestamptz, whose binary form is in UTC where its text is in the session's
// zone.
bool PgBinaryReadable(unsigned type_oid);

// Writes the binary value `bytes` (not NULL) of a column of a PgBinaryReadable type read as
// `kind`, exactly as WritePgValue writes the same value's text form. Throws ESqlError naming
// the column for a value that cannot be represented or bytes that are not of their type.
void WritePgBinaryValue(RowsTextWriter& out, const FieldSpec& field, PgValueKind kind,
                        std::string_view bytes);

}  // namespace server
