#include "dataserver/pg_column_types.h"

namespace server {
namespace {

// A modifier of varchar(n) and char(n) is n plus the 4 bytes of a length header; of
// numeric(p, s) it is 4 plus p in the high and s in the low 16 bits.
constexpr int kModifierHeader = 4;

PgColumn TextColumn(int modifier) {
    const int length = modifier >= kModifierHeader ? modifier - kModifierHeader : 0;
    if (length > kLargestSlotSize) return {ColumnType{ftMemo, 0}, PgValueKind::kText};
    return {ColumnType{ftString, length > 0 ? length : kDefaultTextSize}, PgValueKind::kText};
}

PgColumn NumericColumn(int modifier) {
    if (modifier >= kModifierHeader) {
        const int scale = (modifier - kModifierHeader) & 0xFFFF;
        // A money-like scale travels as a scaled 64-bit amount, exact to the cent and beyond.
        if (scale <= 4) return {ColumnType{ftBCD, scale}, PgValueKind::kNumeric};
    }
    return {ColumnType{ftFloat, 0}, PgValueKind::kNumeric};
}

}  // namespace

PgColumn PgColumnFromType(unsigned type_oid, int modifier) {
    switch (type_oid) {
        case pg_oid::kBool:
            return {ColumnType{ftBoolean, 0}, PgValueKind::kBoolean};
        case pg_oid::kBytea:
            return {ColumnType{ftBlob, 0}, PgValueKind::kBytea};
        case pg_oid::kInt2:
            return {ColumnType{ftSmallint, 0}, PgValueKind::kInteger};
        case pg_oid::kInt4:
            return {ColumnType{ftInteger, 0}, PgValueKind::kInteger};
        case pg_oid::kInt8:
            return {ColumnType{ftLargeint, 0}, PgValueKind::kInteger};
        case pg_oid::kFloat4:
        case pg_oid::kFloat8:
            return {ColumnType{ftFloat, 0}, PgValueKind::kFloat};
        case pg_oid::kNumeric:
            return NumericColumn(modifier);
        case pg_oid::kDate:
            return {ColumnType{ftDate, 0}, PgValueKind::kDate};
        case pg_oid::kTime:
            return {ColumnType{ftTime, 0}, PgValueKind::kTime};
        case pg_oid::kTimestamp:
            return {ColumnType{ftDateTime, 0}, PgValueKind::kTimestamp};
        case pg_oid::kTimestampTz:
            return {ColumnType{ftDateTime, 0}, PgValueKind::kTimestampTz};
        case pg_oid::kVarchar:
        case pg_oid::kBpchar:
            return TextColumn(modifier);
        default:
            return {ColumnType{ftString, kDefaultTextSize}, PgValueKind::kText};
    }
}

}  // namespace server
