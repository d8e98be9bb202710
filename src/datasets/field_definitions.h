#pragma once
// The field-definition text of a query result: one record per field, each ended by 0x04, made
// of parts ended by 0x02 (name, type code in decimal, declared size in decimal, then anything
// further, ignored). Pure parsing, no dataset.
#include <functional>
#include <string>
#include <string_view>

namespace datasets {

struct FieldDefinitionRecord {
    std::string name;
    int type = 1;   // below 1 or not a number: 1 (ftString)
    int size = 25;  // below 1 or not a number: 25
};

// The peer keeps a record's separator positions in single bytes, so a record it can build has
// at most this many separators and its first three parts end within its first 255 bytes.
inline constexpr int kMaxDefinitionSeparators = 250;
inline constexpr std::size_t kMaxDefinitionLeadBytes = 255;

// Calls `onRecord` for each record up to the last 0x04 (text after it is ignored). A part
// without a 0x02 after it counts as missing (empty name, default type or size). Raises
// EReadError "Invalid property value" at the first record that breaks the limits above; the
// records before it have been delivered.
void ParseFieldDefinitions(std::string_view text,
                           const std::function<void(const FieldDefinitionRecord&)>& onRecord);

}  // namespace datasets
