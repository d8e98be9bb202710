/*
 * Builds a record layout field by field and keeps a checked slot beside each one. Add and
 * AddStored both end in Append, which checks the limits before changing anything, adds the width
 * to the slot area and opens any waiting stored slot that now ends inside it; until then that slot
 * has offset 0 and width 0.
 */
#include "datasets/field_list.h"

#include <algorithm>
#include <utility>

#include "platform/exception.h"

const TRdaFieldItem& TRdaFieldList::Add(std::string name, TFieldType type,
                                        std::int64_t declaredSize) {
    TRdaFieldItem item;
    item.Number = Count() + 1;
    item.Width = datasets::SlotWidthOf(type, declaredSize);
    item.Offset = fieldsWidth_;
    item.Type = type;
    item.Name = std::move(name);
    // Saved first, because item is moved into Append.
    const int width = item.Width;
    Append(std::move(item), width);
    return items_.back();
}

const TRdaFieldItem& TRdaFieldList::AddStored(int number, int width, int offset, TFieldType type,
                                              std::string name) {
    TRdaFieldItem item;
    item.Number = number;
    item.Width = width;
    item.Offset = offset;
    item.Type = type;
    item.Name = std::move(name);
    Append(std::move(item), std::max(width, 0));
    return items_.back();
}

void TRdaFieldList::Append(TRdaFieldItem item, int countedWidth) {
    if (Count() >= datasets::kMaxFieldCount ||
        countedWidth > datasets::kMaxFieldsWidth - fieldsWidth_) {
        throw Exception("Record layout too large at field '" + item.Name + "'");
    }
    fieldsWidth_ += countedWidth;
    datasets::SlotRef slot;
    slot.type = item.Type;
    // A declared size of 1 tells the types that have a slot from those that never do.
    slot.holdsValue = datasets::SlotWidthOf(item.Type, 1) != 0;
    // A negative offset or width is never queued, so that slot stays empty.
    if (item.Offset >= 0 && item.Width >= 0) {
        // A stored slot that lies beyond the area so far may fit once later fields grow it.
        waiting_.push({static_cast<std::int64_t>(item.Offset) + item.Width, items_.size()});
    }
    items_.push_back(std::move(item));
    slots_.push_back(slot);
    // Example: a stored first field at offset 8 with width 4 waits (end 12, area 4) until a field
    // of width 8 brings the area to 12. Slots made by Add open at once.
    while (!waiting_.empty() && waiting_.top().end <= fieldsWidth_) {
        const std::size_t i = waiting_.top().index;
        waiting_.pop();
        slots_[i].offset = static_cast<std::uint32_t>(items_[i].Offset);
        slots_[i].width = static_cast<std::uint32_t>(items_[i].Width);
    }
}

void TRdaFieldList::Clear() {
    items_.clear();
    slots_.clear();
    waiting_ = {};
    fieldsWidth_ = 0;
}

const TRdaFieldItem& TRdaFieldList::Item(int index) const {
    if (index < 0 || index >= Count()) {
        throw Exception("Field index " + std::to_string(index) + " out of range");
    }
    return items_[static_cast<std::size_t>(index)];
}

bool TRdaFieldList::SlotFits(int index) const {
    const TRdaFieldItem& item = Item(index);
    return static_cast<int>(slots_[static_cast<std::size_t>(index)].width) == item.Width;
}
