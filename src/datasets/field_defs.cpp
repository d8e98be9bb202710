/*
 * Keeps field definitions in an ordered list, numbers each by its position and finds them by name
 * through SameName.
 */
#include "datasets/field_defs.h"

#include "datasets/db_errors.h"
#include "datasets/name_compare.h"

TFieldDef& TFieldDefs::Add(std::string name, TFieldType type, int size, bool required) {
    TFieldDef& def = items_.emplace_back();
    def.Name = std::move(name);
    def.DataType = type;
    def.Size = size;
    // Read after emplace_back, so the first definition gets 1; the returned reference lasts only
    // until the vector next reallocates.
    def.FieldNo = static_cast<int>(items_.size());
    def.Required = required;
    return def;
}

const TFieldDef& TFieldDefs::operator[](int index) const {
    if (index < 0 || index >= Count()) {
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    }
    return items_[static_cast<std::size_t>(index)];
}

int TFieldDefs::IndexOf(std::string_view name) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        // With duplicate names the first one wins.
        if (datasets::SameName(items_[i].Name, name)) return static_cast<int>(i);
    }
    return -1;
}

const TFieldDef* TFieldDefs::Find(std::string_view name) const {
    const int i = IndexOf(name);
    return i < 0 ? nullptr : &items_[static_cast<std::size_t>(i)];
}
