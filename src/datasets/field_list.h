#pragma once
// The field layout of a dataset: which field sits where in the record image.
//
// A layout is built either from field definitions (Add: widths and offsets follow from the types)
// or exactly as a dataset stream stores it (AddStored: number, width and offset are kept). A
// stored layout may be inconsistent with itself; every slot is therefore checked once against
// the slot area here, and a slot that does not fit is handed to the record readers and writers
// as an empty slot, so no image access can stray outside its own slot.
#include <cstdint>
#include <functional>
#include <queue>
#include <string>
#include <vector>

#include "datasets/field_item.h"

namespace datasets {

// The part of a field the record readers and writers need, checked against the slot area.
struct SlotRef {
    std::uint32_t offset = 0;
    std::uint32_t width = 0;  // 0 when the stored slot does not fit the slot area
    TFieldType type = ftUnknown;
    // False for the types without a record form (cursor, ADT, variant, ...): always null.
    bool holdsValue = false;
};

// Size of the null bitmap in 32-bit words: one more word than full groups of 32 fields.
constexpr int NullBitmapWords(int fieldCount) {
    return fieldCount / 32 + 1;
}

// The record image: slots, one reserved byte, the bitmap, three reserved bytes.
constexpr int RecordImageSize(int fieldsWidth, int fieldCount) {
    return fieldsWidth + 4 * (fieldCount / 32 + 2);
}

// Upper bounds that keep every size and offset of an image well inside an int.
constexpr int kMaxFieldsWidth = 1 << 30;
constexpr int kMaxFieldCount = 1 << 24;

}  // namespace datasets

class TRdaFieldList {
  public:
    // Appends a field of `type` declared with `declaredSize`: the next number, the width the type
    // gives that size, and the offset right after the slots before it. Throws Exception when the
    // layout would grow past kMaxFieldsWidth or kMaxFieldCount.
    const TRdaFieldItem& Add(std::string name, TFieldType type, std::int64_t declaredSize);

    // Appends a field exactly as stored (dataset stream); nothing is recomputed. A negative width
    // is kept as stored but counts as 0 towards the slot area. Same limits as Add.
    const TRdaFieldItem& AddStored(int number, int width, int offset, TFieldType type,
                                   std::string name);

    void Clear();

    int Count() const { return static_cast<int>(items_.size()); }
    bool Empty() const { return items_.empty(); }

    // 0-based; throws Exception for an index outside the layout.
    const TRdaFieldItem& Item(int index) const;
    const TRdaFieldItem& operator[](int index) const { return Item(index); }
    std::vector<TRdaFieldItem>::const_iterator begin() const { return items_.begin(); }
    std::vector<TRdaFieldItem>::const_iterator end() const { return items_.end(); }

    // F: the sum of the slot widths.
    int FieldsWidth() const { return fieldsWidth_; }
    // The length of every record image of this layout.
    int RecordSize() const { return datasets::RecordImageSize(fieldsWidth_, Count()); }
    // The bitmap starts one byte after the slots, not on a word boundary.
    int NullBitmapOffset() const { return fieldsWidth_ + 1; }
    int NullBitmapWords() const { return datasets::NullBitmapWords(Count()); }

    // A record image of this layout with every field null (all zero bytes).
    std::string NewImage() const {
        return std::string(static_cast<std::size_t>(RecordSize()), '\0');
    }

    // Checked slots for the record readers and writers, one per field, in field order.
    const datasets::SlotRef* Slots() const { return slots_.data(); }
    // True when field `index`'s stored slot lies inside the slot area.
    bool SlotFits(int index) const;

  private:
    void Append(TRdaFieldItem item, int countedWidth);

    // Stored slots not yet inside the slot area, the nearest end first.
    struct Waiting {
        std::int64_t end;
        std::size_t index;
        bool operator>(const Waiting& other) const { return end > other.end; }
    };

    std::vector<TRdaFieldItem> items_;
    std::vector<datasets::SlotRef> slots_;
    std::priority_queue<Waiting, std::vector<Waiting>, std::greater<Waiting>> waiting_;
    int fieldsWidth_ = 0;
};
