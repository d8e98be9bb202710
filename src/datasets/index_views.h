#pragma once
// Ordering views over the rows of an in-memory dataset.
//
// A TRdaIndex keeps the slots of the rows (TRdaDBList) sorted by the values of its fields, read
// straight from the record images. Rows with equal keys keep the order in which they came into
// the view, so ordering is stable. TRdaIndexes is the dataset's collection of views: it tells
// every maintained view about added, changed and removed rows and knows which view is selected.
//
// Key comparison: nulls sort before values; text compares with the process-wide case-sensitive
// or (ioCaseInsensitive) case-insensitive comparison (name_compare.h); numbers, dates and times
// by value; ioDescending reverses the whole key.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "datasets/db_list.h"
#include "datasets/enum_set.h"

enum TRdaIndexOption {
    ioPrimary,
    ioUnique,
    ioDescending,
    ioCaseInsensitive,
    ioNonMaintained,
    ioNatural,
};
using TRdaIndexOptions = datasets::EnumSet<TRdaIndexOption>;

// The state bits of an index as dataset streams carry them.
enum : std::uint8_t {
    kIndexSorted = 1,      // the row order is complete and sorted
    kIndexKeyChanged = 2,  // a row's key value changed and awaits repositioning
    kIndexUsesCalc = 4,    // the index uses calculated or lookup fields
};

class TRdaIndex {
  public:
    TRdaIndex(std::string name, std::string fields, TRdaIndexOptions options);

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    // Field names separated by ";".
    const std::string& Fields() const { return fields_; }
    void SetFields(std::string fields);
    TRdaIndexOptions Options() const { return options_; }
    void SetOptions(TRdaIndexOptions options) { options_ = options; }
    std::uint8_t StateBits() const { return state_; }
    void SetStateBits(std::uint8_t bits) { state_ = bits; }
    bool Sorted() const { return (state_ & kIndexSorted) != 0; }

    // The field names of Fields(), split at ";" and trimmed of blanks.
    std::vector<std::string> FieldNames() const;

    // Looks the field names up in the layout of `rows`. Returns the first name that is not a
    // layout field, or an empty string when every name was found.
    std::string Bind(const TRdaDBList& rows);
    bool Bound() const { return bound_; }
    void Unbind();
    // 0-based layout field numbers of the key, in key order.
    const std::vector<int>& KeyFields() const { return keyFields_; }

    // ---- the row order ----
    int Count() const { return static_cast<int>(rows_.size()); }
    TRdaRowSlot SlotAt(int position) const { return rows_[static_cast<std::size_t>(position)]; }
    const std::vector<TRdaRowSlot>& Rows() const { return rows_; }
    // For stream loaders: the row order as stored (it is marked unsorted unless told otherwise).
    void ClearRows() { rows_.clear(); }
    void AppendStoredRow(TRdaRowSlot slot) { rows_.push_back(slot); }

    // Sorts every row of `rows` (row-list order for equal keys). Throws Exception "Duplicate
    // record in unique index %s(%s)" for a unique index with equal keys; the view is then empty
    // and unsorted.
    void Rebuild(const TRdaDBList& rows);
    // Adds a new row in key order (after rows with an equal key). Throws Exception "Violation
    // of unique index %s(%s)" for a unique index when the key is taken; the view is unchanged.
    void AddRow(const TRdaDBList& rows, TRdaRowSlot slot);
    // Removes a row whose record image was `image` when it was placed.
    void RemoveRow(const TRdaDBList& rows, TRdaRowSlot slot, std::string_view image);
    // Moves a row whose key changed from `oldImage` to its current image. Unique violation as in
    // AddRow; the view is unchanged then.
    void UpdateRow(const TRdaDBList& rows, TRdaRowSlot slot, std::string_view oldImage);
    // Position of a row in the view, or -1. `image` is the row's image as the view placed it.
    int Find(const TRdaDBList& rows, TRdaRowSlot slot, std::string_view image) const;
    int Find(const TRdaDBList& rows, TRdaRowSlot slot) const {
        return Find(rows, slot, rows.SlotImage(slot));
    }

    // Compares two images by this index's key: <0, 0, >0. `keyCount` limits the comparison to
    // the first key fields (all when negative).
    int CompareImages(const TRdaDBList& rows, std::string_view a, std::string_view b,
                      int keyCount = -1) const;
    // First position whose key is not below `image`'s key (over `keyCount` key fields).
    int LowerBound(const TRdaDBList& rows, std::string_view image, int keyCount = -1) const;

  private:
    std::string name_;
    std::string fields_;
    TRdaIndexOptions options_;
    std::uint8_t state_ = 0;
    bool bound_ = false;
    std::vector<int> keyFields_;
    std::vector<TRdaRowSlot> rows_;
};

class TRdaIndexes {
  public:
    // The ad-hoc index that IndexFieldNames selects when no index has those fields.
    static constexpr const char* kDefaultIndexName = "__RDA__DEFAULT";

    int Count() const { return static_cast<int>(items_.size()); }
    TRdaIndex& operator[](int index) const { return *items_[static_cast<std::size_t>(index)]; }
    TRdaIndex& Add(std::string name, std::string fields, TRdaIndexOptions options = {});
    void Delete(int index);
    void Clear();
    // Names compare without regard to case; -1 / null when absent.
    int IndexOf(std::string_view name) const;
    TRdaIndex* Find(std::string_view name) const;
    // The index whose field list names the same fields (without regard to case), or null.
    TRdaIndex* FindByFields(std::string_view fields) const;

    // Whether the views follow row changes (the default); stored in dataset streams.
    bool Maintained() const { return maintained_; }
    void SetMaintained(bool maintained) { maintained_ = maintained; }

    // The selected index (-1: natural order).
    int SelectedIndex() const { return selected_; }
    TRdaIndex* Selected() const {
        return selected_ < 0 ? nullptr : items_[static_cast<std::size_t>(selected_)].get();
    }
    void Select(int index) { selected_ = index; }

    // Whether a view follows row changes: maintained, not ioNonMaintained, bound, and for an
    // ioNatural index only while it is the selected one.
    bool IsActive(const TRdaIndex& index) const;

    // ---- row notifications ----
    // While an update is open, added rows only mark the views unsorted; EndUpdate (or the next
    // RebuildAll) sorts them once, which keeps bulk appends linear.
    void BeginUpdate() { ++updating_; }
    void EndUpdate(const TRdaDBList& rows);
    bool Updating() const { return updating_ > 0; }

    void RowAdded(const TRdaDBList& rows, TRdaRowSlot slot);
    // A unique violation puts back the views already updated and raises.
    void RowChanged(const TRdaDBList& rows, TRdaRowSlot slot, std::string_view oldImage);
    void RowRemoved(const TRdaDBList& rows, TRdaRowSlot slot, std::string_view image);
    // Empties every view (the rows were all removed).
    void RowsCleared();
    // Binds and sorts every active view that is not sorted.
    void RebuildAll(const TRdaDBList& rows);
    void UnbindAll();

  private:
    std::vector<std::unique_ptr<TRdaIndex>> items_;
    bool maintained_ = true;
    int selected_ = -1;
    int updating_ = 0;
};
