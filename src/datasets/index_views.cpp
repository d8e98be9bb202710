/*
 * Keeps ordered views of a row list: each index holds row slots sorted by key fields read from the
 * record images. An index is bound to layout positions by name, rebuilt with a stable sort, and
 * then kept in order row by row, with binary search used only while its sorted bit is set.
 * TRdaIndexes owns the indexes and the selection and passes each row event to the indexes IsActive
 * allows. While an update count is open, added rows only mark views unsorted, and EndUpdate
 * rebuilds them.
 */
#include "datasets/index_views.h"

#include <algorithm>
#include <cstring>

#include "dataclient/param_bcd.h"
#include "datasets/code_page.h"
#include "datasets/name_compare.h"
#include "datasets/record_image.h"
#include "platform/exception.h"

namespace {

template <typename T>
int Cmp(T a, T b) {
    // Uses only operator<, so values that are neither less nor greater, such as NaN floats,
    // compare equal.
    return a < b ? -1 : (b < a ? 1 : 0);
}

int CompareField(const TRdaRecordReader& a, const TRdaRecordReader& b, int k,
                 bool caseInsensitive) {
    const bool ha = a.HasValue(k);
    const bool hb = b.HasValue(k);
    // A null sorts before any value, and two nulls are equal.
    if (!ha || !hb) return ha == hb ? 0 : (ha ? 1 : -1);
    const auto& cmp = datasets::TextCompare();
    const datasets::TextCompareFunc text =
        caseInsensitive ? cmp.caseInsensitive : cmp.caseSensitive;
    switch (a.Type(k)) {
        case ftString:
        case ftFixedChar:
        case ftGuid:
            return text(a.Text(k), b.Text(k));
        case ftWideString:
            // Wide text is narrowed to single bytes first, so it follows the same text rules as
            // ftString.
            return text(datasets::WideToSingleByte(a.WideText(k)),
                        datasets::WideToSingleByte(b.WideText(k)));
        case ftSmallint:
            return Cmp(a.Smallint(k), b.Smallint(k));
        case ftWord:
            return Cmp(a.Word(k), b.Word(k));
        case ftBoolean:
            return Cmp(a.Boolean(k), b.Boolean(k));
        case ftInteger:
        case ftAutoInc:
        case ftDate:
        case ftTime:
            return Cmp(a.Integer(k), b.Integer(k));
        case ftLargeint:
        case ftBCD:
            return Cmp(a.Largeint(k), b.Largeint(k));
        case ftFloat:
        case ftCurrency:
        case ftDateTime:
            return Cmp(a.Float(k), b.Float(k));
        case ftTimeStamp: {
            const TSQLTimeStamp x = a.SQLTimeStamp(k), y = b.SQLTimeStamp(k);
            if (int c = Cmp(x.Year, y.Year)) return c;
            if (int c = Cmp(x.Month, y.Month)) return c;
            if (int c = Cmp(x.Day, y.Day)) return c;
            if (int c = Cmp(x.Hour, y.Hour)) return c;
            if (int c = Cmp(x.Minute, y.Minute)) return c;
            if (int c = Cmp(x.Second, y.Second)) return c;
            return Cmp(x.Fractions, y.Fractions);
        }
        case ftFMTBcd:
            // Compared as doubles, so digits beyond double precision do not tell two values apart.
            return Cmp(BcdToDouble(a.FmtBcd(k)), BcdToDouble(b.FmtBcd(k)));
        case ftBytes:
        case ftVarBytes:
            // Bytes always use the case-sensitive function, whatever the index options say.
            return datasets::CompareTextSensitive(a.Bytes(k), b.Bytes(k));
        default:
            return 0;
    }
}

std::string IndexMessage(const char* what, const TRdaIndex& index) {
    return std::string(what) + " " + index.Name() + "(" + index.Fields() + ")";
}

std::string Trim(std::string_view s) {
    // Only spaces are trimmed; an empty or all-space text gives an empty string.
    const auto b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(' ');
    return std::string(s.substr(b, e - b + 1));
}

}  // namespace

// ---- TRdaIndex ------------------------------------------------------------------------------

TRdaIndex::TRdaIndex(std::string name, std::string fields, TRdaIndexOptions options)
    : name_(std::move(name)), fields_(std::move(fields)), options_(options) {}

void TRdaIndex::SetFields(std::string fields) {
    fields_ = std::move(fields);
    // The stored key positions belong to the old field list, so the index must be bound again.
    Unbind();
}

std::vector<std::string> TRdaIndex::FieldNames() const {
    std::vector<std::string> names;
    std::size_t start = 0;
    // The <= lets an empty text or a trailing ';' yield a last, empty piece that is then dropped;
    // "Name; ;City;" gives Name and City.
    while (start <= fields_.size()) {
        const auto end = fields_.find(';', start);
        std::string name = Trim(std::string_view(fields_).substr(
            start, end == std::string::npos ? std::string::npos : end - start));
        if (!name.empty()) names.push_back(std::move(name));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return names;
}

std::string TRdaIndex::Bind(const TRdaDBList& rows) {
    // Unbinding first means a missing name leaves the index unbound and unsorted.
    Unbind();
    std::vector<int> keys;
    const TRdaFieldList& layout = rows.FieldList();
    for (const std::string& name : FieldNames()) {
        int found = -1;
        for (int i = 0; i < layout.Count(); ++i) {
            if (datasets::SameName(layout[i].Name, name)) {
                found = i;
                break;
            }
        }
        // Returns the first missing name; an empty return means success, and an empty field list
        // binds with no keys, so all rows compare equal.
        if (found < 0) return name;
        keys.push_back(found);
    }
    keyFields_ = std::move(keys);
    bound_ = true;
    return {};
}

void TRdaIndex::Unbind() {
    bound_ = false;
    keyFields_.clear();
    // The row slots are kept; only the sorted bit is cleared.
    state_ = static_cast<std::uint8_t>(state_ & ~kIndexSorted);
}

int TRdaIndex::CompareImages(const TRdaDBList& rows, std::string_view a, std::string_view b,
                             int keyCount) const {
    const TRdaRecordReader ra(rows.FieldList(), a);
    const TRdaRecordReader rb(rows.FieldList(), b);
    const bool ci = options_.Contains(ioCaseInsensitive);
    // A keyCount below 0 compares every key; otherwise only that many leading keys, which lets
    // LowerBound search on a key prefix.
    const std::size_t n = keyCount < 0
                              ? keyFields_.size()
                              : std::min(keyFields_.size(), static_cast<std::size_t>(keyCount));
    for (std::size_t i = 0; i < n; ++i) {
        const int c = CompareField(ra, rb, keyFields_[i], ci);
        // Descending flips each result, so nulls then sort after values.
        if (c != 0) return options_.Contains(ioDescending) ? -c : c;
    }
    return 0;
}

int TRdaIndex::LowerBound(const TRdaDBList& rows, std::string_view image, int keyCount) const {
    const auto it = std::lower_bound(
        rows_.begin(), rows_.end(), image, [&](TRdaRowSlot slot, std::string_view probe) {
            // Needs rows_ sorted by the same comparison; gives the first position whose leading
            // keys are not less than the probe's.
            return CompareImages(rows, rows.SlotImage(slot), probe, keyCount) < 0;
        });
    return static_cast<int>(it - rows_.begin());
}

void TRdaIndex::Rebuild(const TRdaDBList& rows) {
    rows_.clear();
    // Cleared first, so a view left empty below, or whose rebuild throws, is not taken as sorted.
    state_ = static_cast<std::uint8_t>(state_ & ~(kIndexSorted | kIndexKeyChanged));
    if (options_.Contains(ioNatural) || !bound_) return;
    rows_.reserve(static_cast<std::size_t>(rows.Count()));
    for (int i = 0; i < rows.Count(); ++i) rows_.push_back(rows.SlotAt(i));
    // Stable, so rows with equal keys keep their order in the row list.
    std::stable_sort(rows_.begin(), rows_.end(), [&](TRdaRowSlot x, TRdaRowSlot y) {
        return CompareImages(rows, rows.SlotImage(x), rows.SlotImage(y)) < 0;
    });
    if (options_.Contains(ioUnique)) {
        for (std::size_t i = 1; i < rows_.size(); ++i) {
            if (CompareImages(rows, rows.SlotImage(rows_[i - 1]), rows.SlotImage(rows_[i])) == 0) {
                rows_.clear();
                throw Exception(IndexMessage("Duplicate record in unique index", *this));
            }
        }
    }
    state_ |= kIndexSorted;
}

void TRdaIndex::AddRow(const TRdaDBList& rows, TRdaRowSlot slot) {
    if (!Sorted()) return;  // the next rebuild takes the row in
    const std::string_view image = rows.SlotImage(slot);
    // After every row with an equal key: rows with equal keys keep their arrival order.
    const auto it = std::upper_bound(
        rows_.begin(), rows_.end(), image, [&](std::string_view probe, TRdaRowSlot other) {
            return CompareImages(rows, probe, rows.SlotImage(other)) < 0;
        });
    // upper_bound lands after all equal keys, so an equal row can only be the one just before; the
    // throw comes before anything is inserted.
    if (options_.Contains(ioUnique) && it != rows_.begin() &&
        CompareImages(rows, rows.SlotImage(*(it - 1)), image) == 0) {
        throw Exception(IndexMessage("Violation of unique index", *this));
    }
    rows_.insert(it, slot);
}

int TRdaIndex::Find(const TRdaDBList& rows, TRdaRowSlot slot, std::string_view image) const {
    if (Sorted()) {
        // The slot test comes before the key test because the slot's own image may already differ
        // from the image given, as with UpdateRow's old image.
        for (int i = LowerBound(rows, image); i < Count(); ++i) {
            if (rows_[static_cast<std::size_t>(i)] == slot) return i;
            if (CompareImages(rows, rows.SlotImage(rows_[static_cast<std::size_t>(i)]), image) != 0)
                break;
        }
    }
    // Reached when the sorted scan misses or the view is unsorted: a linear search over every
    // slot.
    const auto it = std::find(rows_.begin(), rows_.end(), slot);
    return it == rows_.end() ? -1 : static_cast<int>(it - rows_.begin());
}

void TRdaIndex::RemoveRow(const TRdaDBList& rows, TRdaRowSlot slot, std::string_view image) {
    const int pos = Find(rows, slot, image);
    if (pos >= 0) rows_.erase(rows_.begin() + pos);
}

void TRdaIndex::UpdateRow(const TRdaDBList& rows, TRdaRowSlot slot, std::string_view oldImage) {
    if (!Sorted()) return;
    const int pos = Find(rows, slot, oldImage);
    if (pos < 0) {
        // The view has lost track of the row, so it is left for the next rebuild.
        state_ = static_cast<std::uint8_t>(state_ & ~kIndexSorted);
        return;
    }
    rows_.erase(rows_.begin() + pos);
    // If the new position breaks a unique index, the slot goes back where it was and the view is
    // unchanged.
    try {
        AddRow(rows, slot);
    } catch (...) {
        rows_.insert(rows_.begin() + pos, slot);
        throw;
    }
}

// ---- TRdaIndexes ----------------------------------------------------------------------------

TRdaIndex& TRdaIndexes::Add(std::string name, std::string fields, TRdaIndexOptions options) {
    // Each index lives behind its own pointer, so the reference stays valid through later Adds.
    return *items_.emplace_back(
        std::make_unique<TRdaIndex>(std::move(name), std::move(fields), options));
}

void TRdaIndexes::Delete(int index) {
    if (index < 0 || index >= Count()) return;
    items_.erase(items_.begin() + index);
    if (selected_ == index) {
        selected_ = -1;
    } else if (selected_ > index) {
        --selected_;
    }
}

void TRdaIndexes::Clear() {
    items_.clear();
    selected_ = -1;
}

int TRdaIndexes::IndexOf(std::string_view name) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (datasets::SameName(items_[i]->Name(), name)) return static_cast<int>(i);
    }
    return -1;
}

TRdaIndex* TRdaIndexes::Find(std::string_view name) const {
    const int i = IndexOf(name);
    return i < 0 ? nullptr : items_[static_cast<std::size_t>(i)].get();
}

TRdaIndex* TRdaIndexes::FindByFields(std::string_view fields) const {
    // A nameless probe splits the text by the same rules as FieldNames.
    const TRdaIndex probe("", std::string(fields), {});
    const std::vector<std::string> wanted = probe.FieldNames();
    for (const auto& index : items_) {
        const std::vector<std::string> names = index->FieldNames();
        // Names must match in count and order; natural indexes are never matched.
        if (names.size() != wanted.size() || index->Options().Contains(ioNatural)) continue;
        bool same = true;
        for (std::size_t i = 0; same && i < names.size(); ++i) {
            same = datasets::SameName(names[i], wanted[i]);
        }
        if (same) return index.get();
    }
    return nullptr;
}

bool TRdaIndexes::IsActive(const TRdaIndex& index) const {
    if (!maintained_ || index.Options().Contains(ioNonMaintained) || !index.Bound()) return false;
    if (index.Options().Contains(ioNatural)) return Selected() == &index;
    return true;
}

void TRdaIndexes::EndUpdate(const TRdaDBList& rows) {
    // Calls when no update is open do nothing; the rebuild runs when the count returns to 0.
    if (updating_ > 0 && --updating_ == 0) RebuildAll(rows);
}

void TRdaIndexes::RowAdded(const TRdaDBList& rows, TRdaRowSlot slot) {
    for (const auto& index : items_) {
        if (!IsActive(*index)) continue;
        if (updating_ > 0) {
            // Inside an update the row is not placed; the view waits for the rebuild at EndUpdate.
            index->SetStateBits(static_cast<std::uint8_t>(index->StateBits() & ~kIndexSorted));
        } else {
            index->AddRow(rows, slot);
        }
    }
}

void TRdaIndexes::RowChanged(const TRdaDBList& rows, TRdaRowSlot slot, std::string_view oldImage) {
    std::vector<TRdaIndex*> done;
    try {
        for (const auto& index : items_) {
            if (!IsActive(*index)) continue;
            index->UpdateRow(rows, slot, oldImage);
            // Recorded only after UpdateRow returns; the index that threw has already restored its
            // own view.
            done.push_back(index.get());
        }
    } catch (...) {
        // The caller puts the old image back; the views already moved must then be re-sorted.
        for (TRdaIndex* index : done) {
            index->SetStateBits(static_cast<std::uint8_t>(index->StateBits() & ~kIndexSorted));
        }
        throw;
    }
}

void TRdaIndexes::RowRemoved(const TRdaDBList& rows, TRdaRowSlot slot, std::string_view image) {
    // Sent to every index, active or not, so no view keeps a slot that is gone.
    for (const auto& index : items_) index->RemoveRow(rows, slot, image);
}

void TRdaIndexes::RowsCleared() {
    for (const auto& index : items_) {
        index->ClearRows();
        // An empty view of no rows is complete.
        if (index->Bound()) index->SetStateBits(index->StateBits() | kIndexSorted);
    }
}

void TRdaIndexes::RebuildAll(const TRdaDBList& rows) {
    for (const auto& index : items_) {
        // A failed bind is ignored, and the index stays unbound and so inactive.
        if (!index->Bound()) index->Bind(rows);
        // A duplicate in a unique index throws out of this loop before the later indexes are
        // rebuilt.
        if (IsActive(*index) && !index->Sorted()) index->Rebuild(rows);
    }
}

void TRdaIndexes::UnbindAll() {
    for (const auto& index : items_) index->Unbind();
}
