#pragma once
// An ordered list of typed, named values (TRdaParamItem) and the unit in which structured data
// travels between client and server. The list owns its items; item addresses stay valid until
// the item is deleted or the list is cleared or destroyed.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataclient/param_exception.h"
#include "dataclient/param_field.h"
#include "dataclient/param_item.h"
#include "dataclient/param_value.h"
#include "dataclient/sql_param_names.h"

class TRdaParamList {
  public:
    TRdaParamList() = default;
    ~TRdaParamList();
    // Moving keeps the items (and re-points them at their new list); copying is Clone().
    TRdaParamList(TRdaParamList&& other) noexcept;
    TRdaParamList& operator=(TRdaParamList&& other) noexcept;
    TRdaParamList(const TRdaParamList&) = delete;
    TRdaParamList& operator=(const TRdaParamList&) = delete;

    int Count() const { return static_cast<int>(items_.size()); }
    // Raises ERdaParamException "Index <n> Out of bounds".
    TRdaParamItem& Items(int index) const;
    TRdaParamItem& operator[](int index) const { return Items(index); }
    // Assigns source (all attributes) to the item at index.
    void SetItem(int index, const TRdaParamItem& source);

    // Appends a new item with ParamType ptInput.
    TRdaParamItem& Add();
    TRdaParamItem& CreateParam(TFieldType data_type, std::string_view name,
                               TRdaParamType param_type);
    // The first item whose name, trimmed of blanks and control characters, equals name ignoring
    // ASCII case; nullptr when there is none. The searched name itself is not trimmed.
    TRdaParamItem* FindParam(std::string_view name) const;
    // Raises ERdaParamException "Parameter Not Found: <name>".
    TRdaParamItem& ParamByName(std::string_view name) const;
    void FastAdd(std::string_view name, const Variant& value) { SetParamValue(name, value); }
    TRdaParamItem& SetParamValue(std::string_view name, const Variant& value);
    // Appends an item named "FastAdd<index>".
    TRdaParamItem& AddValue(const Variant& value);
    bool DeleteParam(std::string_view name);
    // Frees the item at index (same bounds check as Items).
    void Delete(int index);
    // Frees the given item when it belongs to this list.
    void Remove(const TRdaParamItem& item);
    // Frees every item. The ID counter carries on: default names keep counting.
    void Clear();

    TRdaParamList Clone() const;
    void AssignParams(TRdaParamList& dest, bool clear_first) const;
    // For every item here that source finds by name, assigns source's item to it.
    void CopyValuesByName(const TRdaParamList& source);

    // The wire string. With input_only, only ptInput and ptInputOutput items are written.
    std::string SaveToString(bool input_only) const;
    // Appends the items of a wire string. A chunk whose declared length is negative or runs
    // past the end of the text stops the reading with ERdaParamException; the items read
    // before it stay in the list.
    void LoadFromString(std::string_view text);
    // A new list from a wire string; raises as LoadFromString (use that to keep a partial list).
    static TRdaParamList CreateFromString(std::string_view text);

    // Clears the list and appends an input item for every :name marker of the SQL lines.
    void SetParamsFromSQL(const std::vector<std::string>& lines, const TSqlWarning& warn = {});
    // Appends an item for every definition line (name, direction and type, each ended by 0x06).
    // nullptr raises EDatabaseError "Nil list pass to prepare from design list".
    void SetParamsFromDesignLines(const std::vector<std::string>* lines);
    // Clears the list and appends an item for every row of a dataset with the fields
    // "ParamType", "Name" and "Datatype".
    void SetParamsFromDataSet(IRdaParamDataSet& dataset);

    // Called after an item was renamed through SetDisplayName.
    std::function<void(TRdaParamItem&)> OnItemChanged;

  private:
    friend class TRdaParamItem;
    friend void ReadParamWire(std::string_view text, TRdaParamList& list);
    TRdaParamItem& NewItem();
    void Changed(TRdaParamItem& item);

    std::vector<std::unique_ptr<TRdaParamItem>> items_;
    std::int32_t next_id_ = 0;
};
