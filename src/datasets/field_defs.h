#pragma once
// Field definitions: the name, type and size of each field a dataset can show, made when the
// dataset opens (from its layout, or from persistent fields) and turned into field objects.
#include <string>
#include <string_view>
#include <vector>

#include "dataclient/field_type.h"

struct TFieldDef {
    std::string Name;
    TFieldType DataType = ftUnknown;
    int Size = 0;
    int FieldNo = 0;  // 1-based position in the definitions
    bool Required = false;
};

class TFieldDefs {
  public:
    // Appends a definition numbered after the last one and returns it.
    TFieldDef& Add(std::string name, TFieldType type, int size = 0, bool required = false);
    void Clear() { items_.clear(); }

    int Count() const { return static_cast<int>(items_.size()); }
    bool Empty() const { return items_.empty(); }
    // 0-based; throws EListError for an index outside the list.
    const TFieldDef& operator[](int index) const;

    // Names compare without regard to case (ASCII rules). -1 when absent.
    int IndexOf(std::string_view name) const;
    const TFieldDef* Find(std::string_view name) const;

    std::vector<TFieldDef>::const_iterator begin() const { return items_.begin(); }
    std::vector<TFieldDef>::const_iterator end() const { return items_.end(); }

  private:
    std::vector<TFieldDef> items_;
};
