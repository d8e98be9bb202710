/*
 * Implements the param list, which owns its items through unique_ptr in a vector and numbers them
 * from a counter that only grows. Every adding path (Add, CreateParam, SetParamValue, AddValue)
 * goes through NewItem, which sets the item's owner pointer and default name. Copying works item
 * by item through Assign. Wire reading and writing go to ReadParamWire and WriteParamWire, and SQL
 * markers go to ParseSQLParamNames. Moves point every item's owner at the list that now holds it.
 */
#include "dataclient/param_list.h"

#include <algorithm>
#include <utility>

#include "dataclient/param_text.h"
#include "dataclient/param_wire.h"
#include "dataclient/sql_param_names.h"
#include "platform/format_settings.h"

TRdaParamList::~TRdaParamList() = default;

TRdaParamList::TRdaParamList(TRdaParamList&& other) noexcept
    : OnItemChanged(std::move(other.OnItemChanged)),
      items_(std::move(other.items_)),
      next_id_(other.next_id_) {
    // Without this, Collection() on each moved item would still return the moved-from list.
    for (auto& item : items_) item->owner_ = this;
    // A moved-from vector is valid but unspecified; clearing it leaves other certainly empty.
    other.items_.clear();
}

TRdaParamList& TRdaParamList::operator=(TRdaParamList&& other) noexcept {
    if (this != &other) {
        // The items this list held before are freed here when the vector is replaced.
        items_ = std::move(other.items_);
        next_id_ = other.next_id_;
        OnItemChanged = std::move(other.OnItemChanged);
        for (auto& item : items_) item->owner_ = this;
        other.items_.clear();
    }
    return *this;
}

TRdaParamItem& TRdaParamList::NewItem() {
    // IDs are never reused. After three adds and a Clear, the next item still gets ID 3.
    const std::int32_t id = next_id_++;
    items_.push_back(std::unique_ptr<TRdaParamItem>(
        new TRdaParamItem(this, id, TRdaParamItem::DefaultName(id))));
    return *items_.back();
}

void TRdaParamList::Changed(TRdaParamItem& item) {
    if (OnItemChanged) OnItemChanged(item);
}

TRdaParamItem& TRdaParamList::Items(int index) const {
    // Negative indexes fail here too, so index is safe to cast to size_t below.
    if (index < 0 || index >= Count())
        throw ERdaParamException("Index " + platform::IntToStr(index) + " Out of bounds");
    return *items_[static_cast<std::size_t>(index)];
}

void TRdaParamList::SetItem(int index, const TRdaParamItem& source) {
    Items(index).Assign(source);
}

TRdaParamItem& TRdaParamList::Add() {
    TRdaParamItem& item = NewItem();
    item.ParamType(ptInput);
    return item;
}

TRdaParamItem& TRdaParamList::CreateParam(TFieldType data_type, std::string_view name,
                                          TRdaParamType param_type) {
    // Add sets ptInput first; the caller's param_type overwrites it two lines later.
    TRdaParamItem& item = Add();
    item.DataType(data_type);
    item.Name(std::string(name));
    item.ParamType(param_type);
    return item;
}

TRdaParamItem* TRdaParamList::FindParam(std::string_view name) const {
    for (const auto& item : items_)
        if (param_text::SameText(param_text::Trim(item->Name()), name)) return item.get();
    return nullptr;
}

TRdaParamItem& TRdaParamList::ParamByName(std::string_view name) const {
    TRdaParamItem* item = FindParam(name);
    if (!item) throw ERdaParamException("Parameter Not Found: " + std::string(name));
    return *item;
}

TRdaParamItem& TRdaParamList::SetParamValue(std::string_view name, const Variant& value) {
    if (TRdaParamItem* item = FindParam(name)) {
        item->Value(value);
        return *item;
    }
    TRdaParamItem& item = Add();
    item.Name(std::string(name));
    item.Value(value);
    item.ParamType(ptInput);
    return item;
}

TRdaParamItem& TRdaParamList::AddValue(const Variant& value) {
    // The index is read before Add. A list holding two items names the new one "FastAdd2".
    const int index = Count();
    TRdaParamItem& item = Add();
    item.Name("FastAdd" + platform::IntToStr(index));
    item.Value(value);
    item.ParamType(ptInput);
    return item;
}

bool TRdaParamList::DeleteParam(std::string_view name) {
    TRdaParamItem* item = FindParam(name);
    if (!item) return false;
    Remove(*item);
    return true;
}

void TRdaParamList::Delete(int index) {
    // Items throws on a bad index, so erase never sees an out-of-range position.
    Items(index);  // bounds check
    items_.erase(items_.begin() + index);
}

void TRdaParamList::Remove(const TRdaParamItem& item) {
    // Matching is by address, so an item of another list with the same name is left alone.
    auto it =
        std::find_if(items_.begin(), items_.end(), [&](const auto& p) { return p.get() == &item; });
    if (it != items_.end()) items_.erase(it);
}

void TRdaParamList::Clear() {
    items_.clear();
}

TRdaParamList TRdaParamList::Clone() const {
    TRdaParamList copy;
    AssignParams(copy, false);
    return copy;
}

void TRdaParamList::AssignParams(TRdaParamList& dest, bool clear_first) const {
    if (&dest == this) {
        // Copying a list into itself would chase its own new items.
        if (clear_first) return;
        const int n = Count();
        // n is fixed beforehand so only the original items are copied. An index is used because
        // Add may reallocate the vector; the pointed-to items do not move.
        for (int i = 0; i < n; ++i) dest.Add().Assign(*items_[static_cast<std::size_t>(i)]);
        return;
    }
    if (clear_first) dest.Clear();
    dest.items_.reserve(dest.items_.size() + items_.size());
    for (const auto& item : items_) dest.Add().Assign(*item);
}

void TRdaParamList::CopyValuesByName(const TRdaParamList& source) {
    for (const auto& item : items_)
        if (const TRdaParamItem* found = source.FindParam(item->Name())) item->Assign(*found);
}

std::string TRdaParamList::SaveToString(bool input_only) const {
    std::string out;
    WriteParamWire(*this, input_only, out);
    return out;
}

void TRdaParamList::LoadFromString(std::string_view text) {
    ReadParamWire(text, *this);
}

TRdaParamList TRdaParamList::CreateFromString(std::string_view text) {
    TRdaParamList list;
    list.LoadFromString(text);
    return list;
}

void TRdaParamList::SetParamsFromSQL(const std::vector<std::string>& lines,
                                     const TSqlWarning& warn) {
    Clear();
    for (const std::string& name : ParseSQLParamNames(lines, warn)) {
        TRdaParamItem& item = Add();
        item.Name(name);
        item.ParamType(ptInput);
        item.DataType(ftUnknown);
        // This only clears the flag; the image stays empty and the type unknown until a value is
        // set.
        item.IsNull(false);
    }
}

void TRdaParamList::SetParamsFromDataSet(IRdaParamDataSet& dataset) {
    Clear();
    dataset.First();
    while (!dataset.Eof()) {
        const std::int32_t param_type = dataset.FieldByName("ParamType").AsInteger();
        const std::string name = dataset.FieldByName("Name").AsString();
        const std::int32_t data_type = dataset.FieldByName("Datatype").AsInteger();
        // The codes are stored as bytes, as everywhere else in the item.
        CreateParam(static_cast<TFieldType>(static_cast<std::uint8_t>(data_type)), name,
                    static_cast<TRdaParamType>(static_cast<std::uint8_t>(param_type)));
        dataset.Next();
    }
}
