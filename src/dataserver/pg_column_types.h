#pragma once
// Which field type a PostgreSQL result column travels as, from the column's type and modifier
// as the result describes them. Pure: no connection needed.
#include "dataserver/column_types.h"

namespace server {

// How a value of the column is read from its text form (see WritePgValue).
enum class PgValueKind {
    kInteger,
    kFloat,
    kNumeric,
    kBoolean,
    kDate,
    kTime,
    kTimestamp,
    kTimestampTz,
    kBytea,
    kText,
};

struct PgColumn {
    ColumnType column;
    PgValueKind kind = PgValueKind::kText;
    friend bool operator==(const PgColumn&, const PgColumn&) = default;
};

// The built-in type numbers this server maps (pg_type.oid; fixed across versions).
namespace pg_oid {
inline constexpr unsigned kBool = 16;
inline constexpr unsigned kBytea = 17;
inline constexpr unsigned kInt8 = 20;
inline constexpr unsigned kInt2 = 21;
inline constexpr unsigned kInt4 = 23;
inline constexpr unsigned kText = 25;
inline constexpr unsigned kFloat4 = 700;
inline constexpr unsigned kFloat8 = 701;
inline constexpr unsigned kBpchar = 1042;
inline constexpr unsigned kVarchar = 1043;
inline constexpr unsigned kDate = 1082;
inline constexpr unsigned kTime = 1083;
inline constexpr unsigned kTimestamp = 1114;
inline constexpr unsigned kTimestampTz = 1184;
inline constexpr unsigned kNumeric = 1700;
}  // namespace pg_oid

// The same field types a column declared alike gets from SQLite (ColumnTypeFromDeclaration):
//   int2 ftSmallint, int4 ftInteger, int8 ftLargeint, bool ftBoolean, float4/float8 ftFloat,
//   numeric(p,s) with s <= 4 ftBCD s, other numerics ftFloat, date ftDate, time ftTime,
//   timestamp with or without time zone ftDateTime, bytea ftBlob,
//   varchar(n)/char(n) ftString n (a memo above kLargestSlotSize), text and varchar
//   ftString kDefaultTextSize. Every other type travels as its text, ftString kDefaultTextSize.
// `modifier` is the column's type modifier as the result gives it (-1 for none).
PgColumn PgColumnFromType(unsigned type_oid, int modifier);

}  // namespace server
