/*
 * Maps a column's declared SQL type text, or failing that the storage class of its first value, to
 * the field type and size the client receives. The declaration is trimmed and upper-cased, then
 * split into a base name before the first parenthesis and the numbers inside the parentheses. The
 * base is tested against families of names in a fixed order, and the first test that matches
 * decides the type.
 */
#include "dataserver/column_types.h"

#include <sqlite3.h>

#include <cctype>
#include <charconv>
#include <vector>

#include "platform/ascii.h"

namespace server {
namespace {

std::string Upper(std::string_view text) {
    return platform::ToUpperAscii(text);
}

std::string Trim(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return std::string(text.substr(begin, end - begin));
}

bool Contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// The numbers between the parentheses of "NAME(n)" or "NAME(p, s)"; empty when there are none
// or one of them is not a plain non-negative number.
std::vector<int> Arguments(const std::string& declared) {
    std::vector<int> out;
    size_t open = declared.find('(');
    // The search for ')' starts at '(' so that a ')' placed earlier is not taken; when there is no
    // '(' the function returns empty anyway.
    size_t close = declared.find(')', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos) return out;
    std::string inside = declared.substr(open + 1, close - open - 1);
    size_t pos = 0;
    // Each comma-separated part is read in turn, and a missing comma ends the last part at the end
    // of the text. For "10,2" the parts are "10" then "2", after which pos is 5 and the loop
    // stops. Empty parentheses or a trailing comma give an empty part, which empties the whole
    // result.
    while (pos <= inside.size()) {
        size_t comma = inside.find(',', pos);
        if (comma == std::string::npos) comma = inside.size();
        std::string part = Trim(std::string_view(inside).substr(pos, comma - pos));
        int value = 0;
        auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        // One unreadable part drops every number, so "VARCHAR(max)" has no arguments, a length of
        // 0, and falls back to the default text size.
        if (part.empty() || ec != std::errc() || ptr != part.data() + part.size() || value < 0) {
            return {};
        }
        out.push_back(value);
        pos = comma + 1;
    }
    return out;
}

}  // namespace

std::optional<ColumnType> ColumnTypeFromDeclaration(std::string_view declared_text) {
    std::string declared = Upper(Trim(declared_text));
    if (declared.empty()) return std::nullopt;
    // Spaces before the parenthesis are dropped, so "DECIMAL (10, 2)" has the base "DECIMAL".
    std::string base = Trim(declared.substr(0, declared.find('(')));
    std::vector<int> args = Arguments(declared);
    // Only the text and binary rules use the first number. For DECIMAL(10,2) it is the precision,
    // and the numeric rule ignores it.
    int length = args.empty() ? 0 : args[0];

    // Date and time names first: DATETIME would otherwise match DATE or TIME.
    if (Contains(base, "DATETIME") || Contains(base, "TIMESTAMP")) return ColumnType{ftDateTime, 0};
    if (base == "DATE") return ColumnType{ftDate, 0};
    if (base == "TIME") return ColumnType{ftTime, 0};
    if (base == "BOOLEAN" || base == "BOOL" || base == "BIT") return ColumnType{ftBoolean, 0};
    if (Contains(base, "INT")) {
        if (Contains(base, "BIG") || base == "INT8") return ColumnType{ftLargeint, 0};
        if (Contains(base, "SMALL") || Contains(base, "TINY") || base == "INT2") {
            return ColumnType{ftSmallint, 0};
        }
        return ColumnType{ftInteger, 0};
    }
    // Names that merely contain TEXT, such as LONGTEXT, become memos. Plain TEXT is left for the
    // string rule below.
    if (Contains(base, "CLOB") || base == "MEMO" || (Contains(base, "TEXT") && base != "TEXT")) {
        return ColumnType{ftMemo, 0};
    }
    if (Contains(base, "CHAR") || base == "TEXT" || base == "STRING") {
        // VARCHAR(10000) becomes a memo and VARCHAR(50) becomes ftString 50. VARCHAR and CHAR(0)
        // both get kDefaultTextSize.
        if (length > kLargestSlotSize) return ColumnType{ftMemo, 0};
        return ColumnType{ftString, length > 0 ? length : kDefaultTextSize};
    }
    if (base == "BINARY" || base == "VARBINARY") {
        // Without a usable length there is no fixed slot size, so BINARY and VARBINARY become
        // blobs.
        if (length <= 0 || length > kLargestSlotSize) return ColumnType{ftBlob, 0};
        return ColumnType{base == "BINARY" ? ftBytes : ftVarBytes, length};
    }
    if (Contains(base, "BLOB") || base == "IMAGE" || base == "BYTEA") return ColumnType{ftBlob, 0};
    // The partial names also match FLOAT8 and "DOUBLE PRECISION".
    if (Contains(base, "REAL") || Contains(base, "FLOA") || Contains(base, "DOUB")) {
        return ColumnType{ftFloat, 0};
    }
    if (base == "NUMERIC" || base == "DECIMAL" || base == "NUMBER") {
        // A money-like scale travels as a scaled 64-bit amount, exact to the cent and beyond;
        // anything else as a double.
        if (args.size() == 2 && args[1] <= 4) return ColumnType{ftBCD, args[1]};
        // Reached for NUMERIC without arguments, with only a precision, or with a scale above 4
        // such as DECIMAL(18,6).
        return ColumnType{ftFloat, 0};
    }
    // Unknown names such as JSON return nothing, so the caller falls back to the storage class.
    return std::nullopt;
}

ColumnType ColumnTypeFromStorageClass(int storage_class) {
    switch (storage_class) {
        case SQLITE_INTEGER:
            return ColumnType{ftLargeint, 0};
        case SQLITE_FLOAT:
            return ColumnType{ftFloat, 0};
        case SQLITE_BLOB:
            return ColumnType{ftBlob, 0};
        default:
            // SQLITE_TEXT, SQLITE_NULL and any other value arrive here as default-sized text.
            return ColumnType{ftString, kDefaultTextSize};
    }
}

}  // namespace server
