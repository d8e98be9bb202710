#pragma once
// Which field type and declared size a result column travels as. The client keeps every row in
// fixed-width slots, so the declared size of a text column is the most it will ever show.
#include <optional>
#include <string>
#include <string_view>

#include "dataclient/field_type.h"

namespace server {

// A text column declared without a length (TEXT, VARCHAR, an expression yielding text) is sent
// with this size: long enough for names, addresses and version texts, small enough that a
// result of many rows stays a modest block of fixed-width records on the client.
constexpr int kDefaultTextSize = 255;

// Longer declared text or binary lengths travel as blobs/memos instead of fixed slots.
constexpr int kLargestSlotSize = 8000;

struct ColumnType {
    TFieldType type = ftString;
    // The size written into the field-definition text: the length of text and byte fields, the
    // number of decimals of a BCD field, 0 for the others.
    int size = 0;
    friend bool operator==(const ColumnType&, const ColumnType&) = default;
};

// One field of a result as the field-definition text announces it.
struct FieldSpec {
    std::string name;
    ColumnType column;
};

// The type a declared column type stands for, or nothing when the declaration is empty or names
// no type this server knows (the caller then looks at the values).
//   INTEGER, INT, MEDIUMINT           ftInteger       BIGINT, INT8              ftLargeint
//   SMALLINT, TINYINT, INT2           ftSmallint      BOOLEAN, BOOL, BIT        ftBoolean
//   CHAR(n), VARCHAR(n), TEXT(n) ...  ftString n      TEXT, VARCHAR, CHAR       ftString 255
//   CLOB, MEMO, *TEXT (LONGTEXT ...)  ftMemo          BLOB, IMAGE, BYTEA        ftBlob
//   BINARY(n)                         ftBytes n       VARBINARY(n)              ftVarBytes n
//   REAL, FLOAT, DOUBLE               ftFloat         DATE                      ftDate
//   DATETIME, TIMESTAMP               ftDateTime      TIME                      ftTime
//   NUMERIC/DECIMAL(p,s) with s <= 4  ftBCD s         NUMERIC, DECIMAL, NUMBER  ftFloat
// Lengths above kLargestSlotSize make text a memo and binary a blob.
std::optional<ColumnType> ColumnTypeFromDeclaration(std::string_view declared);

// The type for a column without a usable declaration, from the storage class (SQLITE_INTEGER,
// SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB, SQLITE_NULL) of its first value; no row at all counts
// as SQLITE_NULL. Integers travel as ftLargeint so that no value is cut.
ColumnType ColumnTypeFromStorageClass(int storage_class);

}  // namespace server
