#pragma once
// One field of a record layout, and the rules that turn a field type and declared size into a
// slot width (and back).
#include <cstdint>
#include <string>

#include "dataclient/field_type.h"

namespace datasets {

// Slot width in bytes of a field of `type` declared with `declaredSize`. Text and byte types take
// the declared size, wide strings twice it, the fixed types their value size, blob types the
// 4-byte blob id, and every type without a record form (cursor, ADT, variant, ...) 0. A negative
// size counts as 0; a width that would not fit an int saturates at INT_MAX, which any layout
// rejects as too large.
int SlotWidthOf(TFieldType type, std::int64_t declaredSize);

// The size a layout field gives back to the field definitions: the width for the text, byte,
// dataset and GUID types, half of it for wide strings, 0 for everything else.
int DeclaredSizeOf(TFieldType type, int width);

// The types whose values live in the blob store; their slot holds a 4-byte blob id.
bool IsBlobType(TFieldType type);

// The single-byte text types (ftString, ftFixedChar, ftGuid).
bool IsTextType(TFieldType type);

}  // namespace datasets

struct TRdaFieldItem {
    int Number = 0;  // 1-based, in definition order
    int Width = 0;   // slot width in bytes
    int Offset = 0;  // slot offset in bytes from the start of the record image
    TFieldType Type = ftUnknown;
    std::string Name;

    int DeclaredSize() const { return datasets::DeclaredSizeOf(Type, Width); }
};
