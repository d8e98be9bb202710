/*
 * Implements an in-memory dataset whose rows are record images in a TRdaDBList, kept in step with
 * ordering views (TRdaIndexes), aggregates and a separate blob list addressed by id. The layout
 * comes from "name,type,size" definition lines or from persistent data fields. InternalOpen builds
 * it, then the field definitions, fields and buffer offsets. The cursor position_ counts rows of
 * the active order (the selected bound view, or natural row order), with -1 before the first and
 * Count after the last. Record buffers hold the row image, a bookmark area with the record id and
 * flag, then the calculated-field area. Posts write buffers back into rows, update every view and
 * free blob ids no longer referenced.
 */
#include "datasets/rda_dataset.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "datasets/db_errors.h"
#include "datasets/field_convert.h"
#include "datasets/field_item.h"
#include "datasets/name_compare.h"
#include "datasets/record_image.h"
#include "datasets/record_slots.h"
#include "platform/exception.h"
#include "platform/format_settings.h"

namespace slots = datasets::slots;

namespace {

// A persistent field matches a definition of the same type or, for any two of the integer types,
// across them: an ftWord field accepts an ftInteger definition.
bool SameIntegerFamily(TFieldType a, TFieldType b) {
    const auto integer = [](TFieldType t) {
        return t == ftSmallint || t == ftInteger || t == ftWord || t == ftAutoInc ||
               t == ftLargeint;
    };
    return a == b || (integer(a) && integer(b));
}

// Codes outside 0..kLastFieldType become ftUnknown instead of being cast to an undefined
// enumerator.
TFieldType TypeFromCode(int code) {
    return (code >= 0 && code <= kLastFieldType) ? static_cast<TFieldType>(code) : ftUnknown;
}

// Splits at ";" and trims blanks only, dropping parts that are empty or all blanks: " A ; ;B"
// gives {"A","B"}, and "" or " ; " give an empty list.
std::vector<std::string> SplitNames(std::string_view list) {
    std::vector<std::string> names;
    std::size_t start = 0;
    // The `<=` lets a part after a final ";" be examined. It is blank and dropped.
    while (start <= list.size()) {
        const auto end = list.find(';', start);
        std::string_view part = list.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        const auto b = part.find_first_not_of(' ');
        const auto e = part.find_last_not_of(' ');
        if (b != std::string_view::npos) names.emplace_back(part.substr(b, e - b + 1));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return names;
}

}  // namespace

TRdaCustomDataSet::TRdaCustomDataSet(std::string name) : TDataSet(std::move(name)) {}

TRdaCustomDataSet::~TRdaCustomDataSet() {
    // Rows go directly when the dataset is closed; an open one is closed first so that the close
    // steps (and AfterClose) run as for any close.
    try {
        // A destructor must not throw, so a failing close is ignored and teardown continues.
        Close();
    } catch (...) {
    }
    // Details outlive their master here only as unlinked datasets, so their back pointers are
    // cleared first.
    for (TRdaCustomDataSet* detail : details_) detail->master_ = nullptr;
    // Unregisters from the master so it never walks a freed detail.
    if (master_) {
        auto& siblings = master_->details_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

// ---- definition list ------------------------------------------------------------------------

void TRdaCustomDataSet::AddFieldDefinition(std::string_view name, int type, int size) {
    if (type == ftGuid) size = 38;
    // The line is stored as name, type code and size joined by commas. For example, name "A,B",
    // type 1 and size 20 give "A,B,1,20".
    std::string line(name);
    line += ',';
    line += platform::IntToStr(type);
    line += ',';
    line += platform::IntToStr(size);
    fastFields_.push_back(std::move(line));
}

void TRdaCustomDataSet::ParseFieldDefinition(std::string_view line, std::string& name, int& type,
                                             int& size) {
    // Split from the right: a field name may itself contain commas.
    const auto last = line.rfind(',');
    std::string_view sizeText = line, typeText;
    name.clear();
    // Without any comma the name stays empty and the whole line is read as the size. With one
    // comma the name stays empty and the head is the type.
    if (last != std::string_view::npos) {
        sizeText = line.substr(last + 1);
        const std::string_view head = line.substr(0, last);
        const auto previous = head.rfind(',');
        if (previous != std::string_view::npos) {
            // For "A,B,1,20" this yields name "A,B", type text "1" and size text "20".
            name = std::string(head.substr(0, previous));
            typeText = head.substr(previous + 1);
        } else {
            typeText = head;
        }
    }
    type = datasets::RuntimeStrToInt(typeText);
    size = datasets::RuntimeStrToInt(sizeText);
}

// ---- structure and rows ---------------------------------------------------------------------

TRdaDBList& TRdaCustomDataSet::EnsureRowList() {
    // The list is made lazily. A new list means earlier bindings and aggregate results refer to no
    // rows, so both are reset.
    if (!rows_) {
        rows_ = std::make_unique<TRdaDBList>();
        indexes_.UnbindAll();
        aggregates_.RowsChanged();
    }
    return *rows_;
}

void TRdaCustomDataSet::BuildLayoutFromDefinitions() {
    TRdaDBList& rows = EnsureRowList();
    TRdaFieldList layout;
    for (const std::string& line : fastFields_) {
        std::string name;
        int type = 0, size = 0;
        ParseFieldDefinition(line, name, type, size);
        layout.Add(std::move(name), TypeFromCode(type), size);
    }
    // Only the total record size is compared with rows already stored. An empty list accepts any
    // layout.
    if (!rows.Empty() && layout.RecordSize() != rows.RecordLength()) {
        Error("The field definitions do not match the stored rows");
    }
    // The record length must be refreshed after the layout is replaced, before any row is read
    // through it.
    rows.FieldList() = std::move(layout);
    rows.UpdateRecordLength();
    // Bound views hold layout field numbers of the replaced layout, so they must bind again.
    indexes_.UnbindAll();
}

void TRdaCustomDataSet::LayoutFromPersistentFields() {
    TRdaDBList& rows = EnsureRowList();
    TRdaFieldList layout;
    for (const auto& f : Fields()) {
        // Only data fields take space in the stored rows. Calculated and lookup fields live in the
        // buffer's calc area.
        if (f->FieldKind() == fkData) layout.Add(f->FieldName(), f->DataType(), f->Size());
    }
    if (!rows.Empty() && layout.RecordSize() != rows.RecordLength()) {
        Error("The fields do not match the stored rows");
    }
    rows.FieldList() = std::move(layout);
    rows.UpdateRecordLength();
    indexes_.UnbindAll();
}

// The dataset gets a fresh, empty row list whose layout comes from the definition lines. The
// transient flag makes InternalClose release these rows again.
void TRdaCustomDataSet::CreateTransientRowList() {
    if (Active()) Close();
    ReleaseRows();
    EnsureRowList();
    BuildLayoutFromDefinitions();
    transientRows_ = true;
    // Clearing the field definitions makes the next open rebuild them from this layout.
    FieldDefs().Clear();
}

void TRdaCustomDataSet::ReleaseRows() {
    if (Active()) Close();
    // The views are emptied and unbound before the rows they point at are freed.
    indexes_.RowsCleared();
    indexes_.UnbindAll();
    aggregates_.RowsChanged();
    rows_.reset();
    blobs_.reset();
    transientRows_ = false;
}

// Keeps the layout and the list object and drops only rows and blob values. An open cursor then
// stands before the (missing) first row.
void TRdaCustomDataSet::RemoveAllRows() {
    if (rows_) rows_->Clear();
    if (blobs_) blobs_->Clear();
    indexes_.RowsCleared();
    aggregates_.RowsChanged();
    if (Active()) {
        position_ = -1;
        ClearRecordWindow();
    }
}

// The counter moves forward until it names an id no stored row uses, or reaches the int32 maximum.
// For example, rows with ids 2 and 3 and a counter of 2 leave it at 4.
void TRdaCustomDataSet::SkipUsedRecordIds() {
    if (!rows_) return;
    while (nextRecordId_ < std::numeric_limits<std::int32_t>::max() &&
           rows_->IndexOfRecordId(nextRecordId_) >= 0) {
        ++nextRecordId_;
    }
}

TRdaRowSlot TRdaCustomDataSet::AppendRecordWithId(std::int32_t recordId, std::string_view image) {
    TRdaDBList& rows = EnsureRowList();
    // The row is appended first because the views read its image through its slot when placing it.
    const TRdaRowSlot slot = rows.Append(recordId, image);
    try {
        indexes_.RowAdded(rows, slot);
    } catch (...) {
        // When a unique view rejects the row, the just-appended last row is removed again, so rows
        // and views stay in step before the exception goes on.
        rows.Delete(rows.Count() - 1);
        throw;
    }
    // Aggregates are told only once the row is kept.
    aggregates_.RowsChanged();
    return slot;
}

TRdaRowSlot TRdaCustomDataSet::AppendRecord(std::string_view image) {
    if (nextRecordId_ == std::numeric_limits<std::int32_t>::max()) {
        Error("No record ids are left in this dataset");
    }
    // Ids are handed out by pre-increment, so the counter always holds the last id issued.
    return AppendRecordWithId(++nextRecordId_, image);
}

void TRdaCustomDataSet::EndRowsUpdate() {
    if (rows_) {
        indexes_.EndUpdate(*rows_);
    } else {
        // Without rows an empty list is passed so the open update is still closed.
        TRdaDBList empty;
        indexes_.EndUpdate(empty);
    }
}

// Works only for an open dataset in browse mode outside a fetch. It re-finds the current record by
// its bookmark, so a row that vanished leaves the cursor before the first row.
void TRdaCustomDataSet::RowsChanged() {
    if (!Active() || State() != dsBrowse || FetchingRecords()) return;
    if (HasCurrentRecord()) {
        try {
            InternalSetToRecord(ActiveBuffer());
        } catch (const ERdaBookMarkError&) {
            position_ = -1;
        }
    }
    Resync();
}

TRdaBlobList& TRdaCustomDataSet::BlobList() {
    if (!blobs_) blobs_ = std::make_unique<TRdaBlobList>();
    return *blobs_;
}

void TRdaCustomDataSet::RebuildIndexes() {
    if (!rows_) return;
    indexes_.RebuildAll(*rows_);
    aggregates_.BindAll(*rows_);
}

// ---- index selection ------------------------------------------------------------------------

void TRdaCustomDataSet::SetIndexName(std::string name) {
    int index = -1;
    if (!name.empty()) {
        index = indexes_.IndexOf(name);
        // An unknown name raises before the selection changes. An empty name selects natural
        // order.
        if (index < 0) throw Exception("Index with name '" + name + "' does not found");
    }
    ApplyIndexSelection(index);
    indexName_ = std::move(name);
    // IndexName and IndexFieldNames exclude each other, so the other one is cleared.
    indexFieldNames_.clear();
}

void TRdaCustomDataSet::SetIndexFieldNames(std::string fieldNames) {
    int index = -1;
    // A list of blanks and separators counts as empty and selects natural order.
    if (!SplitNames(fieldNames).empty()) {
        TRdaIndex* match = indexes_.FindByFields(fieldNames);
        // With no index on the same fields, the single ad-hoc default index is re-pointed at these
        // fields with its options reset, or created when absent.
        if (!match) {
            match = indexes_.Find(TRdaIndexes::kDefaultIndexName);
            if (match) {
                match->SetFields(fieldNames);
                match->SetOptions({});
            } else {
                match = &indexes_.Add(TRdaIndexes::kDefaultIndexName, fieldNames);
            }
        }
        // The position is looked up by name because Add may have appended the index.
        index = indexes_.IndexOf(match->Name());
    }
    ApplyIndexSelection(index);
    indexFieldNames_ = std::move(fieldNames);
    indexName_.clear();
}

// This does nothing without a selection or rows, or when the view is already bound. A key field
// missing from the layout raises with its name.
void TRdaCustomDataSet::BindSelectedIndex() {
    TRdaIndex* index = indexes_.Selected();
    if (!index || !rows_ || index->Bound()) return;
    const std::string missing = index->Bind(*rows_);
    if (!missing.empty()) Error(datasets::FormatMessage("Field '%s' not found", missing));
}

void TRdaCustomDataSet::ApplyIndexSelection(int index) {
    // A closed dataset only records the choice. Binding and sorting wait for InternalOpen.
    if (!Active()) {
        indexes_.Select(index);
        return;
    }
    CheckBrowseMode();
    // The bookmark is taken under the old order so the same record can be found in the new one.
    const TBookmark current = GetBookmark();
    const int previous = indexes_.SelectedIndex();
    indexes_.Select(index);
    try {
        BindSelectedIndex();
        ActiveOrderIndex();  // sorts the view now, so that a failure shows here
    } catch (...) {
        // A bind or sort failure restores the previous selection, so the dataset keeps a usable
        // order.
        indexes_.Select(previous);
        throw;
    }
    // The current row stays current in the new order.
    position_ = current ? OrderPositionOfRecordId(*current) : -1;
    Resync();
}

// Returns null for natural order: no selection, an ioNatural view or no rows. The view is bound
// and sorted lazily here, so any caller may see an unknown-field or duplicate-key exception.
TRdaIndex* TRdaCustomDataSet::ActiveOrderIndex() {
    TRdaIndex* index = indexes_.Selected();
    if (!index || index->Options().Contains(ioNatural) || !rows_) return nullptr;
    if (!index->Bound()) BindSelectedIndex();
    if (!index->Sorted()) index->Rebuild(*rows_);
    return index;
}

int TRdaCustomDataSet::OrderCount() {
    if (!rows_) return 0;
    TRdaIndex* index = ActiveOrderIndex();
    // Without a view this is the natural row count. No master link or filter event is applied.
    return index ? index->Count() : rows_->Count();
}

TRdaRowSlot TRdaCustomDataSet::OrderSlot(int position) {
    TRdaIndex* index = ActiveOrderIndex();
    // The position is 0-based in the active order. Anything outside 0..Count-1 raises.
    if (position < 0 || position >= (index ? index->Count() : rows_->Count())) {
        throw Exception("No record at position " + std::to_string(position));
    }
    return index ? index->SlotAt(position) : rows_->SlotAt(position);
}

int TRdaCustomDataSet::OrderPositionOfRecordId(std::int32_t recordId) {
    if (!rows_) return -1;
    // The id is resolved to its natural slot first. The view then finds that slot by the row's
    // current image.
    const int natural = rows_->IndexOfRecordId(recordId);
    if (natural < 0) return -1;
    TRdaIndex* index = ActiveOrderIndex();
    return index ? index->Find(*rows_, rows_->SlotAt(natural)) : natural;
}

// ---- key search -----------------------------------------------------------------------------

void TRdaCustomDataSet::SetKey() {
    // Key entry needs browse mode and an active view. The key buffer is a zeroed buffer of full
    // record-buffer size, and keyFieldsSet_ counts how many leading key fields take part.
    CheckBrowseMode();
    if (!ActiveOrderIndex()) Error("No index currently active");
    keyBuffer_.assign(bufferSize_, '\0');
    keyFieldsSet_ = 0;
    SetKeyBuffer(&keyBuffer_);
    SetState(dsSetKey);
}

bool TRdaCustomDataSet::GotoKey() {
    if (State() != dsSetKey) Error("No index currently active");
    // Browse mode is restored before searching, so a failed search also leaves set-key state.
    SetState(dsBrowse);
    SetKeyBuffer(nullptr);
    TRdaIndex* index = ActiveOrderIndex();
    // With no key field assigned, the search fails without moving the cursor.
    if (!index || keyFieldsSet_ == 0) return false;
    const std::string_view key(keyBuffer_.data(), static_cast<std::size_t>(rows_->RecordLength()));
    // Only the first keyFieldsSet_ key fields compare. For a view on A;B with only A set,
    // LowerBound finds the first row whose A is not below the key, and it matches when its A
    // equals it.
    const int at = index->LowerBound(*rows_, key, keyFieldsSet_);
    if (at >= index->Count() || index->CompareImages(*rows_, rows_->SlotImage(index->SlotAt(at)),
                                                     key, keyFieldsSet_) != 0) {
        return false;
    }
    // The lower bound is the first of the rows with an equal key, so the cursor lands on the
    // earliest of them in view order.
    position_ = at;
    ScrollToCursor();
    return true;
}

bool TRdaCustomDataSet::FindKey(const std::vector<Variant>& values) {
    SetKey();
    try {
        const std::vector<int>& keys = ActiveOrderIndex()->KeyFields();
        // Values go to key fields in key order. Values beyond the key's field count are ignored.
        for (std::size_t i = 0; i < values.size() && i < keys.size(); ++i) {
            TField* field = nullptr;
            for (const auto& f : Fields()) {
                // A key field is found through its 1-based field number, which is its layout
                // number plus one.
                if (f->FieldKind() == fkData && f->FieldNo() == keys[i] + 1) field = f.get();
            }
            if (!field)
                Error(datasets::FormatMessage("Field '%s' not found",
                                              rows_->FieldList()[keys[i]].Name));
            field->SetValue(values[i]);
        }
    } catch (...) {
        // A failed assignment leaves set-key state as GotoKey would, so the dataset is back in
        // browse mode.
        SetState(dsBrowse);
        SetKeyBuffer(nullptr);
        throw;
    }
    return GotoKey();
}

// ---- opening and closing --------------------------------------------------------------------

void TRdaCustomDataSet::InternalOpen() {
    // 1. Structure.
    if (!rows_ || FieldDefs().Empty()) {
        // The structure step runs when there are no rows yet or no field definitions.
        EnsureRowList();
        const bool persistent = !Fields().Empty();
        // Persistent data fields shape the layout only when there are no definition lines and no
        // layout yet.
        if (persistent && fastFields_.empty() && rows_->FieldList().Empty()) {
            LayoutFromPersistentFields();
        }
        // Definition lines take over when there are no persistent fields or the layout is still
        // empty.
        if (!fastFields_.empty() && (!persistent || rows_->FieldList().Empty())) {
            FieldDefs().Clear();
            BuildLayoutFromDefinitions();
        }
        rows_->UpdateRecordLength();
    }
    // 2, 3. Cursor before the first row; the record id counter past the stored rows.
    position_ = -1;
    // The counter starts at the row count and then skips ids already stored rows use.
    nextRecordId_ = rows_->Count();
    SkipUsedRecordIds();
    // 4. Field definitions from the layout.
    if (FieldDefs().Empty()) {
        for (const TRdaFieldItem& item : rows_->FieldList()) {
            FieldDefs().Add(item.Name, item.Type, item.DeclaredSize());
        }
    }
    // 5. Field objects.
    if (Fields().Empty()) {
        CreateDefaultFields();
    } else {
        CheckPersistentFields();
    }
    // 6, 7. Calculated fields, binding, record buffer layout.
    CreateCalcFieldsToOpen();
    BindFields();
    // 8. A dataset without fields is active but shows no records.
    cursorOpen_ = !Fields().Empty();
    // 9. Filter, indexes, aggregates.
    CheckFilterSupported();
    BindSelectedIndex();
    // Every active view is sorted now, so a duplicate key in a unique view fails the open instead
    // of a later fetch.
    indexes_.RebuildAll(*rows_);
    const std::string missing = aggregates_.BindAll(*rows_);
    if (!missing.empty()) Error(datasets::FormatMessage("Field '%s' not found", missing));
}

void TRdaCustomDataSet::CheckPersistentFields() {
    if (FieldDefs().Empty()) {
        // Without field definitions, no persistent field can be checked, and all fields are
        // removed.
        Fields().Clear();
        return;
    }
    for (const auto& f : Fields()) {
        if (f->FieldKind() != fkData) continue;
        // Names compare by ASCII upper case, and types by integer family. Only data fields are
        // checked.
        const std::string upper = datasets::UpperCase(f->FieldName());
        bool found = false;
        for (const TFieldDef& def : FieldDefs()) {
            if (datasets::UpperCase(def.Name) == upper &&
                SameIntegerFamily(def.DataType, f->DataType())) {
                found = true;
                break;
            }
        }
        // For example, a persistent ftString field named like an ftInteger definition raises
        // "<dataset>:Field 'X' not found".
        if (!found) throw EDatabaseError(Name() + ":Field '" + f->FieldName() + "' not found");
    }
}

void TRdaCustomDataSet::CreateCalcFieldsToOpen() {
    for (int i = 0; i < autoCalcFields_.Count(); ++i) {
        const TAutoCreateCalcField& entry = autoCalcFields_[i];
        if (!entry.Active()) continue;
        auto field = std::make_unique<TField>(
            *this, entry.FieldName(), FieldTypeOf(entry.DataType()), entry.Size(), fkCalculated);
        field->SetName(entry.FieldName());
        field->SetVisible(entry.Visible());
        field->SetIsDefault(true);  // made at each open, freed at each close
        Fields().Add(std::move(field));
    }
}

void TRdaCustomDataSet::BindFields() {
    const TRdaFieldList& layout = rows_->FieldList();
    int calcSize = 0;
    int dataIndex = 0;
    // Each data field gets its 1-based layout number, or 0 when it has none. Each other field gets
    // 0 and a place in the calc area.
    for (const auto& f : Fields()) {
        if (f->FieldKind() == fkData) {
            int number = 0;
            if (DefaultFields()) {
                // Default fields follow the layout one to one, even where names repeat.
                number = dataIndex < layout.Count() ? dataIndex + 1 : 0;
            } else {
                for (int i = 0; i < layout.Count(); ++i) {
                    if (datasets::SameName(layout[i].Name, f->FieldName())) {
                        number = i + 1;
                        break;
                    }
                }
            }
            ++dataIndex;
            f->Bind(number);
        } else {
            f->Bind(0);
            f->SetCalcOffset(calcSize);
            // Each calc slot is a one-byte has-value flag followed by the value's slot width.
            calcSize += 1 + datasets::SlotWidthOf(f->DataType(), f->Size());
        }
    }
    const int n = layout.Count();
    // Buffer layout: the record image, then 4*(n/32+1) bytes, then a 4-byte record id and a 1-byte
    // flag, then the calc area. For example, a 100-byte record with 40 fields gives a bookmark at
    // 108, calc at 113, and a size of 113 plus the calc slots.
    bookmarkOffset_ =
        static_cast<std::size_t>(rows_->RecordLength()) + 4 * static_cast<std::size_t>(n / 32 + 1);
    calcAreaOffset_ = bookmarkOffset_ + 5;
    bufferSize_ = calcAreaOffset_ + static_cast<std::size_t>(calcSize);
}

void TRdaCustomDataSet::InternalClose() {
    cursorOpen_ = false;
    position_ = -1;
    SetKeyBuffer(nullptr);
    keyBuffer_.clear();
    // Blob values created by an edit that never posted are freed here.
    if (!pendingBlobs_.empty()) {
        FreeBlobIds(pendingBlobs_);
        pendingBlobs_.clear();
    }
    editOriginal_.clear();
    oldTexts_.clear();
    // Transient rows live only while the dataset is open.
    if (transientRows_) ReleaseRows();
    nextRecordId_ = 0;
    // Fields are unbound before default fields are destroyed. Persistent fields survive with
    // number 0 until the next open binds them.
    for (const auto& f : Fields()) f->Bind(0);
    DestroyDefaultFields();
    bufferSize_ = bookmarkOffset_ = calcAreaOffset_ = 0;
}

void TRdaCustomDataSet::CheckFilterSupported() const {
    // Filter expressions are not evaluated by this dataset; showing every row instead would
    // hand the caller rows it meant to exclude.
    if (Filtered() && !Filter().empty()) {
        Error("Filter expressions are not supported: " + Filter());
    }
}

// ---- master link ----------------------------------------------------------------------------

void TRdaCustomDataSet::SetMasterSource(TRdaCustomDataSet* master) {
    // The chain from the new master is walked first. For example, making A a detail of B while B
    // is a detail of A reaches this dataset and raises before any link changes.
    for (TRdaCustomDataSet* p = master; p; p = p->master_) {
        if (p == this) Error("Circular Reference to DataSource");
    }
    // The dataset leaves the old master's detail list before joining the new one. A null master
    // only unlinks.
    if (master_) {
        auto& siblings = master_->details_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    master_ = master;
    if (master_) master_->details_.push_back(this);
}

bool TRdaCustomDataSet::RecordMatchesMaster(TRecordBuffer& buffer) {
    // Without an open master or MasterFields, every row matches.
    if (!master_ || !master_->Active() || masterFields_.empty()) return true;
    const std::vector<std::string> masterNames = SplitNames(masterFields_);
    std::vector<std::string> masterValues;
    masterValues.reserve(masterNames.size());
    for (const std::string& name : masterNames) {
        // The master's values are read once as text before the detail buffer is switched in.
        masterValues.push_back(master_->FieldByName(name).AsString());
    }
    return WithFilterBuffer(buffer, [&] {
        for (std::size_t i = 0; i < masterNames.size(); ++i) {
            // A non-empty entry of detailFilter_ at the same position names the detail field.
            // Otherwise the master field's name is used.
            const std::string& detailName = i < detailFilter_.size() && !detailFilter_[i].empty()
                                                ? detailFilter_[i]
                                                : masterNames[i];
            // Comparison is of exact, case-sensitive text, so 1 and 1.0 differ when their texts
            // differ.
            if (FieldByName(detailName).AsString() != masterValues[i]) return false;
        }
        return true;
    });
}

// ---- record fetching ------------------------------------------------------------------------

void TRdaCustomDataSet::CopyRowToBuffer(TRdaRowSlot slot, TRecordBuffer& buffer) {
    const std::string_view image = rows_->SlotImage(slot);
    std::memcpy(buffer.data(), image.data(), image.size());
    // The bytes between the image and the bookmark are zeroed, so no value of the previous record
    // survives there.
    std::memset(buffer.data() + image.size(), 0, bookmarkOffset_ - image.size());
    auto* mark = reinterpret_cast<std::uint8_t*>(buffer.data() + bookmarkOffset_);
    slots::PutInt32(mark, 4, rows_->SlotRecordId(slot));
    mark[4] = static_cast<std::uint8_t>(bfCurrent);
    if (HasCalcFields()) CalculateFields(buffer);
}

TGetResult TRdaCustomDataSet::GetRecord(TRecordBuffer& buffer, TGetMode mode) {
    if (!cursorOpen_ || !rows_) return grEOF;
    // The buffer is sized to bufferSize_ before use, so the bookmark and calc areas always exist
    // when it is filled.
    buffer.resize(bufferSize_, '\0');
    // Rows rejected by the master link or the filter event are skipped in the direction of travel.
    // gmCurrent does not move and reports grError instead.
    for (;;) {
        const int n = OrderCount();
        if (n == 0) return grEOF;
        switch (mode) {
            case gmNext:
                if (position_ >= n - 1) return grEOF;
                ++position_;
                break;
            case gmPrior:
                if (position_ <= 0) return grBOF;
                // The min() lets a cursor left past the end, at Count by InternalLast or beyond it
                // after rows went, step back onto the last row. For example, n=5 and position 5
                // give 4.
                position_ = std::min(position_, n) - 1;
                break;
            case gmCurrent:
                if (position_ >= n) return grEOF;
                if (position_ < 0) return grBOF;
                break;
        }
        CopyRowToBuffer(OrderSlot(position_), buffer);
        if (RecordMatchesMaster(buffer) && FilterRecordEvent(buffer)) return grOK;
        if (mode == gmCurrent) return grError;
    }
}

void TRdaCustomDataSet::InternalLast() {
    // One past the last row, so the next gmPrior fetch lands on the last row.
    position_ = OrderCount();
}

TBookmark TRdaCustomDataSet::GetBookmarkData(const TRecordBuffer& buffer) const {
    // A buffer shorter than the bookmark area (before BindFields sized buffers) has no bookmark.
    if (buffer.size() < bookmarkOffset_ + 5) return {};
    return slots::GetInt32(reinterpret_cast<const std::uint8_t*>(buffer.data() + bookmarkOffset_),
                           4);
}

TBookmarkFlag TRdaCustomDataSet::GetBookmarkFlag(const TRecordBuffer& buffer) const {
    if (buffer.size() < bookmarkOffset_ + 5) return bfEOF;
    return static_cast<TBookmarkFlag>(buffer[bookmarkOffset_ + 4]);
}

void TRdaCustomDataSet::SetBookmarkFlag(TRecordBuffer& buffer, TBookmarkFlag flag) {
    if (buffer.size() >= bookmarkOffset_ + 5) buffer[bookmarkOffset_ + 4] = static_cast<char>(flag);
}

void TRdaCustomDataSet::InternalSetToRecord(const TRecordBuffer& buffer) {
    // A buffer without a bookmark leaves the cursor where it is.
    if (const TBookmark bookmark = GetBookmarkData(buffer)) InternalGotoBookmark(*bookmark);
}

void TRdaCustomDataSet::InternalGotoBookmark(std::int32_t recordId) {
    const int n = OrderCount();
    const auto standsOn = [&] {
        return position_ >= 0 && position_ < n &&
               rows_->SlotRecordId(OrderSlot(position_)) == recordId;
    };
    // The cursor already on that record id skips the search.
    if (standsOn()) return;
    const int found = OrderPositionOfRecordId(recordId);
    if (found >= 0) position_ = found;
    // When the id is not in the active order, the position stays unchanged and ERdaBookMarkError
    // is raised.
    if (!standsOn()) throw ERdaBookMarkError("Bookmark not found");
}

// ---- navigation and bookmarks ---------------------------------------------------------------

int TRdaCustomDataSet::RecordCount() {
    CheckActive();
    return OrderCount();
}

int TRdaCustomDataSet::RecNo() {
    // RecNo is the 1-based position in the active order, taken after re-syncing to the active
    // buffer's record. An inserted record has none.
    if (!Active() || !HasCurrentRecord() || State() == dsInsert) return -1;
    InternalSetToRecord(ActiveBuffer());
    return position_ + 1;
}

void TRdaCustomDataSet::SetRecNo(int recNo) {
    CheckBrowseMode();
    // Numbers outside 1..OrderCount are ignored without error.
    if (recNo < 1 || recNo > OrderCount()) return;
    position_ = recNo - 1;
    ScrollToCursor();
}

bool TRdaCustomDataSet::BookmarkValid(const TBookmark& bookmark) {
    return bookmark && OrderPositionOfRecordId(*bookmark) >= 0;
}

// ---- reading and writing fields -------------------------------------------------------------

void TRdaCustomDataSet::FieldOffsetError(const TField& field) const {
    Error("Field Offset Error " + field.FieldName());
}

int TRdaCustomDataSet::FieldDataSize(const TField& field) const {
    // A bound data field reports the width of its layout slot. Other fields use the base-class
    // size.
    if (field.FieldKind() == fkData && rows_ && field.FieldNo() > 0 &&
        field.FieldNo() <= rows_->FieldList().Count()) {
        return static_cast<int>(rows_->FieldList().Slots()[field.FieldNo() - 1].width);
    }
    return TDataSet::FieldDataSize(field);
}

TFieldType TRdaCustomDataSet::FieldStorageType(const TField& field) const {
    if (field.FieldKind() == fkData && rows_ && field.FieldNo() > 0 &&
        field.FieldNo() <= rows_->FieldList().Count()) {
        // The stored type may differ from the field's type within the integer family that
        // CheckPersistentFields allows.
        return rows_->FieldList()[field.FieldNo() - 1].Type;
    }
    return field.DataType();
}

bool TRdaCustomDataSet::GetFieldData(const TField& field, std::string_view& bytes) const {
    const TRecordBuffer* buffer = StateBuffer();
    if (!buffer) return false;
    if (field.FieldKind() != fkData) {
        // Calc values are read from the state buffer's calc area. A flag byte other than 1 means
        // null.
        if (field.CalcOffset() < 0) return false;
        const std::size_t at = calcAreaOffset_ + static_cast<std::size_t>(field.CalcOffset());
        const auto width =
            static_cast<std::size_t>(datasets::SlotWidthOf(field.DataType(), field.Size()));
        // A slot reaching past the buffer raises Field Offset Error instead of reading beyond it.
        if (at + 1 + width > buffer->size()) FieldOffsetError(field);
        if ((*buffer)[at] != 1) return false;
        bytes = std::string_view(buffer->data() + at + 1, width);
        return true;
    }
    if (!cursorOpen_ || !rows_ || field.FieldNo() <= 0) return false;
    const int k = field.FieldNo() - 1;
    try {
        const TRdaRecordReader reader(rows_->FieldList(), *buffer);
        if (!reader.HasValue(k)) return false;
        // The view points into the state buffer and stays valid only while that buffer is
        // unchanged.
        bytes = reader.Slot(k);
        return true;
    } catch (const Exception&) {
        // Any reader failure is reported as a Field Offset Error for this field.
        FieldOffsetError(field);
    }
}

void TRdaCustomDataSet::StoreFieldData(TField& field, const std::string* bytes) {
    TRecordBuffer* buffer = StateBuffer();
    if (!buffer) Error("DataSet Not in Edit or Insert Mode");
    if (field.FieldKind() != fkData) {
        if (field.CalcOffset() < 0) FieldOffsetError(field);
        const std::size_t at = calcAreaOffset_ + static_cast<std::size_t>(field.CalcOffset());
        const auto width =
            static_cast<std::size_t>(datasets::SlotWidthOf(field.DataType(), field.Size()));
        if (at + 1 + width > buffer->size()) FieldOffsetError(field);
        auto* p = reinterpret_cast<std::uint8_t*>(buffer->data() + at);
        // A null clears both the flag and the value bytes, so an old value cannot reappear.
        p[0] = bytes ? 1 : 0;
        if (bytes) {
            slots::Put(p + 1, width, reinterpret_cast<const std::uint8_t*>(bytes->data()),
                       bytes->size());
        } else {
            std::memset(p + 1, 0, width);
        }
        return;
    }
    if (!cursorOpen_ || !rows_ || field.FieldNo() <= 0) FieldOffsetError(field);
    const int k = field.FieldNo() - 1;
    // In set-key state only key fields can be written. keyFieldsSet_ grows to cover the furthest
    // key field set: writing only B of a key A;B makes it 2, so A takes part with whatever the key
    // buffer holds.
    if (State() == dsSetKey) {
        const TRdaIndex* index = indexes_.Selected();
        const std::vector<int> none;
        const std::vector<int>& keys = index ? index->KeyFields() : none;
        const auto at = std::find(keys.begin(), keys.end(), k);
        if (at == keys.end()) {
            Error(datasets::FormatMessage("Field '%s' is not indexed and cannot be modified",
                                          field.DisplayName()));
        }
        keyFieldsSet_ = std::max(keyFieldsSet_, static_cast<int>(at - keys.begin()) + 1);
    }
    try {
        TRdaRecordWriter writer(rows_->FieldList(), *buffer);
        if (!bytes) {
            writer.SetNull(k);
            return;
        }
        const datasets::SlotRef& slot = rows_->FieldList().Slots()[k];
        auto* p = reinterpret_cast<std::uint8_t*>(buffer->data()) + slot.offset;
        slots::Put(p, slot.width, reinterpret_cast<const std::uint8_t*>(bytes->data()),
                   bytes->size());
        bool hasValue = true;
        // With the empty-text-as-null rule on, a text whose first byte is zero, or a wide text
        // whose first two bytes are zero, is stored as null.
        if (datasets::EmptyTextAsNull()) {
            const TFieldType type = field.DataType();
            if (type == ftString || type == ftFixedChar) {
                hasValue = slot.width != 0 && p[0] != 0;
            } else if (type == ftWideString) {
                hasValue = slot.width >= 2 && (p[0] | p[1]) != 0;
            }
        }
        writer.SetHasValue(k, hasValue);
    } catch (const EDatabaseError&) {
        throw;
    } catch (const Exception&) {
        FieldOffsetError(field);
    }
}

bool TRdaCustomDataSet::GetBlobData(const TField& field, std::string& bytes) const {
    std::string_view id;
    if (!GetFieldData(field, id) || !blobs_) return false;
    // The field's slot holds the blob id. An id absent from the blob list reads as no value.
    const TRdaBlobItem* item =
        blobs_->Find(slots::GetInt32(reinterpret_cast<const std::uint8_t*>(id.data()), id.size()));
    if (!item) return false;
    bytes = item->Data;
    // With ssBlobOnlyStreamEvent and a handler, the handler gets the stored bytes with true and
    // its stream content is returned instead.
    if (streamOptions_.Contains(ssBlobOnlyStreamEvent) && OnStreamEvent) {
        TMemoryStream stream(bytes);
        OnStreamEvent(const_cast<TRdaCustomDataSet&>(*this), stream, true);
        bytes = std::move(stream.Bytes());
    }
    return true;
}

void TRdaCustomDataSet::SetBlobData(TField& field, std::string_view bytes) {
    // fillingRecord_ allows blob writes while BeforeStoreNewRecord fills a new record outside edit
    // state.
    if (!fillingRecord_ && State() != dsEdit && State() != dsInsert) {
        Error("DataSet Not in Edit or Insert Mode");
    }
    if (field.FieldKind() != fkData || field.FieldNo() <= 0) FieldOffsetError(field);
    // A blob without bytes is no value: the field becomes null.
    if (bytes.empty()) {
        SetFieldData(field, nullptr);
        return;
    }
    std::string data(bytes);
    // The handler sees the bytes with false before storing, so it can transform them and
    // GetBlobData can undo that.
    if (streamOptions_.Contains(ssBlobOnlyStreamEvent) && OnStreamEvent) {
        TMemoryStream stream(std::move(data));
        OnStreamEvent(*this, stream, false);
        data = std::move(stream.Bytes());
    }
    // Each call stores a new blob value under a new id. pendingBlobs_ remembers it so a post frees
    // ids the record no longer holds and a cancel frees them all.
    const std::int32_t id = BlobList().Add(field.FieldNo(), std::move(data));
    pendingBlobs_.push_back(id);
    std::string slot(4, '\0');
    slots::PutInt32(reinterpret_cast<std::uint8_t*>(slot.data()), 4, id);
    SetFieldData(field, &slot);
}

void TRdaCustomDataSet::DataFieldChanged(TField& field) {
    for (int i = 0; i < indexes_.Count(); ++i) {
        TRdaIndex& index = indexes_[i];
        const auto& keys = index.KeyFields();
        // Every index whose key includes the field is marked, whether or not it is active or
        // selected.
        if (std::find(keys.begin(), keys.end(), field.FieldNo() - 1) != keys.end()) {
            index.SetStateBits(index.StateBits() | kIndexKeyChanged);
        }
    }
}

void TRdaCustomDataSet::ClearCalcFields(TRecordBuffer& buffer) {
    // Zeroing the calc area clears every calc flag byte, so all calculated fields read as null
    // until calculated.
    if (buffer.size() > calcAreaOffset_) {
        std::memset(buffer.data() + calcAreaOffset_, 0, buffer.size() - calcAreaOffset_);
    }
}

// ---- editing --------------------------------------------------------------------------------

std::vector<std::int32_t> TRdaCustomDataSet::BlobIdsOf(std::string_view image) const {
    std::vector<std::int32_t> ids;
    if (!rows_) return ids;
    const TRdaFieldList& layout = rows_->FieldList();
    const TRdaRecordReader reader(layout, image);
    for (int k = 0; k < layout.Count(); ++k) {
        if (datasets::IsBlobType(layout[k].Type) && reader.HasValue(k)) {
            // Only non-null blob fields of blob type count, and id 0 is skipped.
            if (const std::int32_t id = reader.BlobId(k)) ids.push_back(id);
        }
    }
    return ids;
}

void TRdaCustomDataSet::FreeBlobIds(const std::vector<std::int32_t>& ids) {
    if (!blobs_) return;
    for (std::int32_t id : ids) blobs_->Remove(id);
}

std::string TRdaCustomDataSet::OldFieldText(const TField& field) const {
    const int i = Fields().IndexOf(field);
    // Texts are kept in Fields() order from InternalEdit. A field outside that list, or a new
    // record, gives an empty text.
    return i >= 0 && static_cast<std::size_t>(i) < oldTexts_.size()
               ? oldTexts_[static_cast<std::size_t>(i)]
               : std::string();
}

void TRdaCustomDataSet::InternalEdit() {
    // The slot and a copy of its image are kept: RowChanged needs the old image to find the row in
    // each view, and a failed post writes it back.
    editSlot_ = OrderSlot(position_);
    editOriginal_ = std::string(rows_->SlotImage(editSlot_));
    pendingBlobs_.clear();
    oldTexts_.clear();
    for (const auto& f : Fields()) {
        std::string text;
        // Only writable data fields keep an old text. Every field still gets an entry so indexes
        // match Fields().
        if (f->FieldKind() == fkData && !f->ReadOnly()) {
            try {
                text = f->AsString();
            } catch (const Exception&) {
                // A value without a text form keeps no old text.
            }
        }
        oldTexts_.push_back(std::move(text));
    }
}

void TRdaCustomDataSet::InternalInsert(bool append) {
    pendingBlobs_.clear();
    editOriginal_.clear();
    oldTexts_.clear();
    EnsureRowList();
    // A record inserted in natural order goes where the cursor stands; otherwise at the end.
    insertPosition_ =
        (!append && !ActiveOrderIndex() && position_ >= 0 && position_ < rows_->Count()) ? position_
                                                                                         : -1;
}

void TRdaCustomDataSet::InternalPost() {
    TDataSet::InternalPost();
    TRecordBuffer& buffer = ActiveBuffer();
    // Only the image part of the buffer, the first RecordLength bytes, is stored in the row.
    const std::string_view image(buffer.data(), static_cast<std::size_t>(rows_->RecordLength()));
    TRdaRowSlot slot = 0;
    std::vector<std::int32_t> unused;
    if (State() == dsInsert) {
        // Auto-increment values are filled in before the image is stored.
        BeforeStoreNewRecord(buffer);
        if (nextRecordId_ == std::numeric_limits<std::int32_t>::max()) {
            Error("No record ids are left in this dataset");
        }
        const std::int32_t id = nextRecordId_ + 1;
        // The insert position is checked again against the current row count because rows may have
        // changed since InternalInsert.
        const int at = insertPosition_ >= 0 && insertPosition_ <= rows_->Count() ? insertPosition_
                                                                                 : rows_->Count();
        slot = rows_->Insert(at, id, image);
        try {
            indexes_.RowAdded(*rows_, slot);
        } catch (...) {
            rows_->Delete(at);  // the new row is discarded; the record stays in insert state
            throw;
        }
        // The id counter advances only after every view accepted the row, so a rejected post
        // issues no id.
        nextRecordId_ = id;
        aggregates_.RowsChanged();
        // The cursor follows the new row to its place in the active order.
        position_ = OrderPositionOfRecordId(id);
        insertPosition_ = -1;
        RowPosted(slot, true);
    } else {
        slot = editSlot_;
        // The image is written into the row before RowChanged because the views read the row's
        // current image when repositioning it.
        std::memcpy(rows_->MutableSlotImage(slot), image.data(), image.size());
        try {
            indexes_.RowChanged(*rows_, slot, editOriginal_);
        } catch (...) {
            // When a view rejects the new key, the row gets its original bytes back and the edit
            // stays open.
            std::memcpy(rows_->MutableSlotImage(slot), editOriginal_.data(), editOriginal_.size());
            throw;
        }
        aggregates_.RowsChanged();
        // Blob values the edit replaced are no longer referenced.
        const std::vector<std::int32_t> now = BlobIdsOf(image);
        for (std::int32_t id : BlobIdsOf(editOriginal_)) {
            if (std::find(now.begin(), now.end(), id) == now.end()) unused.push_back(id);
        }
        position_ = OrderPositionOfRecordId(rows_->SlotRecordId(slot));
        RowPosted(slot, false);
    }
    // Blob values set during this edit but not referenced by the posted image are unused. For
    // example, a blob set twice leaves the first id unreferenced.
    const std::vector<std::int32_t> kept = BlobIdsOf(image);
    for (std::int32_t id : pendingBlobs_) {
        if (std::find(kept.begin(), kept.end(), id) == kept.end()) unused.push_back(id);
    }
    // Blobs are freed only after the row and views accepted the post.
    FreeBlobIds(unused);
    pendingBlobs_.clear();
    editOriginal_.clear();
}

void TRdaCustomDataSet::InternalCancel() {
    // The row itself is untouched, since edits live in the record buffer. Only blob values stored
    // during the edit are freed.
    FreeBlobIds(pendingBlobs_);
    pendingBlobs_.clear();
    editOriginal_.clear();
    insertPosition_ = -1;
}

void TRdaCustomDataSet::InternalDelete() {
    const TRdaRowSlot slot = OrderSlot(position_);
    // The image is copied because the views need it to locate the row and the row's bytes go with
    // the delete.
    const std::string image(rows_->SlotImage(slot));
    RowDeleting(slot);
    FreeBlobIds(BlobIdsOf(image));
    aggregates_.RowsChanged();
    indexes_.RowRemoved(*rows_, slot, image);
    // With a view active, the row's natural position is found from its slot. Without one,
    // position_ already is the natural position.
    const int natural = ActiveOrderIndex() ? rows_->PositionOfSlot(slot) : position_;
    rows_->Delete(natural >= 0 ? natural : rows_->PositionOfSlot(slot));
}

// ---- TRdaDataSet ----------------------------------------------------------------------------

void TRdaDataSet::BeforeStoreNewRecord(TRecordBuffer& buffer) {
    // The flag is on while the values are written and is cleared on both the normal and the
    // exception path.
    fillingRecord_ = true;
    try {
        for (const auto& f : Fields()) {
            // Only null auto-increment data fields are filled. The counter is raised before each
            // write, so the first value given is autoInc_ plus one.
            if (f->DataType() == ftAutoInc && f->FieldKind() == fkData && f->IsNull()) {
                f->SetAsInteger(++autoInc_);
            }
        }
    } catch (...) {
        fillingRecord_ = false;
        throw;
    }
    fillingRecord_ = false;
}
