/*
 * Splits field-definition text into records at each 0x04 and each record into parts at each 0x02,
 * then turns the first three parts into a FieldDefinitionRecord for the callback. Type and size go
 * through a strict decimal reader and fall back to their defaults when they are not a number or
 * are below 1. The separator limits from the header are checked as each separator is met, so a bad
 * record throws only after the records before it have been delivered.
 */
#include "datasets/field_definitions.h"

#include <cstdint>

#include "datasets/db_errors.h"

namespace datasets {
namespace {

constexpr char kPartEnd = 0x02;
constexpr char kRecordEnd = 0x04;

// Decimal with an optional sign, nothing else; false when it does not fit an int.
bool ParseDecimal(std::string_view text, int& value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i == text.size()) return false;
    std::int64_t v = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
        // The bound is 2^31 rather than 2^31-1 so that "-2147483648" still parses; it also keeps v
        // * 10 far from int64 overflow.
        if (v > 0x80000000LL) return false;
    }
    if (negative) v = -v;
    // Only a positive 2147483648 can still be out of range here.
    if (v > 0x7FFFFFFFLL) return false;
    value = static_cast<int>(v);
    return true;
}

int NumberOrDefault(std::string_view text, int fallback) {
    int value = 0;
    // Empty parts fail ParseDecimal, so "", "0", "-5" and "abc" all give the fallback.
    return ParseDecimal(text, value) && value >= 1 ? value : fallback;
}

}  // namespace

void ParseFieldDefinitions(std::string_view text,
                           const std::function<void(const FieldDefinitionRecord&)>& onRecord) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(kRecordEnd, start);
        if (end == std::string_view::npos) return;  // text after the last record is ignored
        const std::string_view record = text.substr(start, end - start);
        start = end + 1;

        std::string_view parts[3];
        int separators = 0;
        std::size_t partStart = 0;
        for (std::size_t i = 0; i < record.size(); ++i) {
            if (record[i] != kPartEnd) continue;
            if (separators < 3) {
                if (i >= kMaxDefinitionLeadBytes) throw EReadError("Invalid property value");
                parts[separators] = record.substr(partStart, i - partStart);
            }
            if (++separators > kMaxDefinitionSeparators) {
                throw EReadError("Invalid property value");
            }
            partStart = i + 1;
        }
        FieldDefinitionRecord def;
        def.name.assign(parts[0]);
        // Example: the record "ID\x02" "3\x02" gives name ID, type 3 and size 25, since the third
        // part has no 0x02 after it and stays empty.
        def.type = NumberOrDefault(parts[1], 1);
        def.size = NumberOrDefault(parts[2], 25);
        onRecord(def);
    }
}

}  // namespace datasets
