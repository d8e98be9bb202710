/*
 * Holds the dataset's state and its record window, and leaves reading and writing rows to the
 * virtual hooks a descendant overrides (InternalOpen, GetRecord, InternalSetToRecord,
 * FetchMoreRecords, InternalPost and others). Each row is read into fetch_ and swapped into
 * active_ only when the read succeeds, so a failed read never disturbs the current record.
 * Navigation and editing switch state_ between browse, edit and insert, and Post, Cancel and
 * Delete each end with Resync to pick a current row again. Field writes pass through SetFieldData,
 * which validates the value, stores it and recalculates. Filter and calculation callbacks run
 * under a temporary state and buffer that are restored afterwards.
 */
#include "datasets/dataset_base.h"

#include <utility>
#include <vector>

#include "datasets/db_errors.h"
#include "datasets/field_item.h"
#include "platform/exception.h"

// Switches the state for the length of a scope (filtering, calculating) and back, also when an
// event handler raises.
class TDataSet::StateScope {
  public:
    // The constructor saves the current state, and the destructor puts it back, so nested scopes
    // unwind in reverse order.
    StateScope(TDataSet& dataSet, TDataSetState state) : dataSet_(dataSet), saved_(dataSet.state_) {
        dataSet_.state_ = state;
    }
    ~StateScope() { dataSet_.state_ = saved_; }
    StateScope(const StateScope&) = delete;
    StateScope& operator=(const StateScope&) = delete;

  private:
    TDataSet& dataSet_;
    TDataSetState saved_;
};

namespace {
// Counts a fetch that may make the descendant append rows, also when it raises.
class FetchScope {
  public:
    // fetchDepth_ stays non-zero for as long as a FetchMoreRecords or InternalLast call is
    // running.
    explicit FetchScope(int& depth) : depth_(depth) { ++depth_; }
    ~FetchScope() { --depth_; }
    FetchScope(const FetchScope&) = delete;
    FetchScope& operator=(const FetchScope&) = delete;

  private:
    int& depth_;
};
}  // namespace

TDataSet::TDataSet(std::string name) : name_(std::move(name)) {}

TDataSet::~TDataSet() = default;

void TDataSet::Error(std::string_view message) const {
    datasets::DatabaseError(message, name_);
}

void TDataSet::CheckActive() const {
    if (!Active()) Error("Cannot perform this operation on a closed dataset");
}

void TDataSet::CheckCanModify() const {
    if (!CanModify()) Error("Cannot modify a read-only dataset");
}

// ---- open and close -----------------------------------------------------------------------

void TDataSet::Open() {
    // Does nothing unless the dataset is inactive, and that includes a dataset that is still in
    // dsOpening.
    if (state_ != dsInactive) return;
    DoBeforeOpen();
    // A BeforeOpen handler may have opened the dataset itself.
    if (state_ != dsInactive) return;
    // On any failure the state goes back to inactive and CloseCursor releases whatever was set up
    // before the exception is rethrown, so AfterOpen fires only after a successful open.
    state_ = dsOpening;
    try {
        InternalOpen();
        CountCalcFields();
        AllocateBuffers();
        state_ = dsBrowse;
        FetchFirst();
    } catch (...) {
        state_ = dsInactive;
        CloseCursor();
        throw;
    }
    DoAfterOpen();
}

void TDataSet::Close() {
    if (state_ == dsInactive) return;
    DoBeforeClose();
    // A BeforeClose handler may already have closed the dataset.
    if (state_ == dsInactive) return;
    state_ = dsInactive;
    CloseCursor();
    DoAfterClose();
}

void TDataSet::CloseCursor() {
    // Resets the record window before InternalClose runs, and shrink_to_fit also releases the
    // memory of both buffers.
    hasRecord_ = false;
    bof_ = eof_ = true;
    modified_ = false;
    insertReturn_.reset();
    InternalClose();
    active_.clear();
    active_.shrink_to_fit();
    fetch_.clear();
    fetch_.shrink_to_fit();
}

void TDataSet::AllocateBuffers() {
    // Both buffers are zeroed and have the same size, so the swaps in the fetch methods keep each
    // of them valid.
    active_.assign(RecordBufferSize(), '\0');
    fetch_.assign(RecordBufferSize(), '\0');
}

void TDataSet::CountCalcFields() {
    calcFieldCount_ = 0;
    for (const auto& f : fields_) {
        if (f->IsCalculated()) ++calcFieldCount_;
    }
}

// ---- record fetching ------------------------------------------------------------------------

bool TDataSet::FetchNextRecord() {
    // InternalSetToRecord moves the descendant's cursor back to the current row before the next
    // row is read. When no row follows, FetchMoreRecords may append rows and the loop tries again,
    // so a result that arrives in packets is read across packet boundaries. Returning false ends
    // the loop.
    if (!IsCursorOpen()) return false;
    for (;;) {
        if (hasRecord_) InternalSetToRecord(active_);
        if (GetRecord(fetch_, gmNext) == grOK) {
            std::swap(active_, fetch_);
            hasRecord_ = true;
            return true;
        }
        FetchScope scope(fetchDepth_);
        if (!FetchMoreRecords()) return false;
    }
}

bool TDataSet::FetchPriorRecord() {
    // Reading backwards never asks FetchMoreRecords for more rows.
    if (!IsCursorOpen()) return false;
    if (hasRecord_) InternalSetToRecord(active_);
    if (GetRecord(fetch_, gmPrior) != grOK) return false;
    std::swap(active_, fetch_);
    hasRecord_ = true;
    return true;
}

void TDataSet::FetchFirst() {
    // bof is always true afterwards, and eof is true only when no row could be read.
    hasRecord_ = false;
    eof_ = !FetchNextRecord();
    bof_ = true;
}

void TDataSet::Resync() {
    // Tries the current row, then the next one, then the previous one. After a delete, the
    // following row becomes current, or the preceding row when the deleted one was last. With no
    // row at all, bof and eof are both true.
    hasRecord_ = false;
    if (IsCursorOpen()) {
        for (TGetMode mode : {gmCurrent, gmNext, gmPrior}) {
            if (GetRecord(fetch_, mode) == grOK) {
                std::swap(active_, fetch_);
                hasRecord_ = true;
                break;
            }
        }
    }
    bof_ = eof_ = !hasRecord_;
}

// ---- navigation -----------------------------------------------------------------------------

void TDataSet::First() {
    CheckBrowseMode();
    Fire(BeforeScroll);
    // Clearing hasRecord_ keeps FetchNextRecord from moving the cursor back to the old row after
    // InternalFirst.
    hasRecord_ = false;
    if (IsCursorOpen()) InternalFirst();
    FetchFirst();
    Fire(AfterScroll);
}

void TDataSet::Last() {
    CheckBrowseMode();
    Fire(BeforeScroll);
    // InternalLast runs under FetchScope because it may read the rest of the rows. The row before
    // the end is then read, eof is always true, and bof is true only when the dataset is empty.
    hasRecord_ = false;
    bool found = false;
    if (IsCursorOpen()) {
        {
            FetchScope scope(fetchDepth_);
            InternalLast();
        }
        hasRecord_ = false;
        found = FetchPriorRecord();
    }
    eof_ = true;
    bof_ = !found;
    Fire(AfterScroll);
}

// Returns the signed number of rows actually moved: MoveBy(5) with three rows after the current
// one returns 3 and sets eof. When the move is impossible in that direction, including a distance
// of zero, no scroll events fire.
int TDataSet::MoveBy(int distance) {
    CheckBrowseMode();
    int moved = 0;
    if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
        Fire(BeforeScroll);
        bof_ = eof_ = false;
        while (distance > 0) {
            if (!FetchNextRecord()) {
                eof_ = true;
                break;
            }
            --distance;
            ++moved;
        }
        while (distance < 0) {
            if (!FetchPriorRecord()) {
                bof_ = true;
                break;
            }
            ++distance;
            --moved;
        }
        Fire(AfterScroll);
    }
    return moved;
}

void TDataSet::ScrollToCursor() {
    Fire(BeforeScroll);
    Resync();
    Fire(AfterScroll);
}

void TDataSet::ClearRecordWindow() {
    // Marks the window as empty without touching the descendant's cursor.
    hasRecord_ = false;
    bof_ = eof_ = true;
}

void TDataSet::Refresh() {
    CheckBrowseMode();
    // Moves the cursor to the current row first so that Resync can find it again after
    // InternalRefresh.
    if (hasRecord_) InternalSetToRecord(active_);
    InternalRefresh();
    Resync();
}

// ---- fields ---------------------------------------------------------------------------------

TField* TDataSet::FindField(std::string_view fieldName) const {
    return fields_.FindField(fieldName);
}

TField& TDataSet::FieldByName(std::string_view fieldName) const {
    // Unlike FindField, a missing name is passed to Error with the field name in the message.
    TField* field = FindField(fieldName);
    if (!field) Error(datasets::FormatMessage("Field '%s' not found", fieldName));
    return *field;
}

// Allowed only while the dataset is inactive. Adding an explicit field first drops any default
// fields, so the list never holds both kinds at once.
TField& TDataSet::CreateField(std::string fieldName, TFieldType dataType, int size,
                              TFieldKind kind) {
    if (state_ != dsInactive) Error("Cannot perform this operation on an open dataset");
    if (defaultFields_) DestroyDefaultFields();
    return fields_.Add(std::make_unique<TField>(*this, std::move(fieldName), dataType, size, kind));
}

void TDataSet::CreateDefaultFields() {
    // Creates one field per field definition, copies its required flag and marks it as default, so
    // DestroyDefaultFields can tell it apart later.
    for (const TFieldDef& def : fieldDefs_) {
        auto field = std::make_unique<TField>(*this, def.Name, def.DataType, def.Size);
        field->SetIsDefault(true);
        field->SetRequired(def.Required);
        fields_.Add(std::move(field));
    }
    defaultFields_ = true;
}

void TDataSet::DestroyDefaultFields() {
    // Pointers are collected before anything is removed, so fields_ is not changed while it is
    // being iterated. The calc count is then taken again.
    std::vector<const TField*> owned;
    for (const auto& f : fields_) {
        if (f->IsDefault()) owned.push_back(f.get());
    }
    for (const TField* f : owned) fields_.Remove(*f);
    defaultFields_ = false;
    CountCalcFields();
}

const TRecordBuffer* TDataSet::StateBuffer() const {
    return const_cast<TDataSet*>(this)->StateBuffer();
}

TRecordBuffer* TDataSet::StateBuffer() {
    // Chooses the buffer that field reads and writes use in each state. In browse with no current
    // row, and in any state not listed, the result is null.
    switch (state_) {
        case dsBrowse:
            return hasRecord_ ? &active_ : nullptr;
        case dsEdit:
        case dsInsert:
            return &active_;
        case dsCalcFields:
        case dsInternalCalc:
            return calcBuffer_;
        case dsFilter:
            return filterBuffer_;
        case dsSetKey:
            return keyBuffer_;
        default:
            return nullptr;
    }
}

int TDataSet::FieldDataSize(const TField& field) const {
    return datasets::SlotWidthOf(field.DataType(), field.Size());
}

bool TDataSet::GetBlobData(const TField& field, std::string& bytes) const {
    // The base class stores no blobs, so reading one always reports that there is nothing.
    return false;
}

void TDataSet::SetBlobData(TField& field, std::string_view bytes) {
    Error("Blob fields are not supported by this dataset");
}

void TDataSet::SetFieldData(TField& field, const std::string* bytes) {
    // While fillingRecord_ is set, the state check is skipped and the method returns right after
    // storing, without change handling or events.
    if (!fillingRecord_) {
        switch (state_) {
            case dsEdit:
            case dsInsert:
            case dsSetKey:
            case dsCalcFields:
            case dsFilter:
            case dsNewValue:
            case dsInternalCalc:
                break;
            default:
                Error("DataSet Not in Edit or Insert Mode");
        }
    }
    const bool editing = state_ == dsEdit || state_ == dsInsert;
    // OnValidate sees the pending bytes through validating_, and validating_ is cleared even when
    // the handler raises; a raise means the value is never stored.
    if (editing && field.FieldKind() == fkData && field.OnValidate) {
        field.validating_ = bytes;
        try {
            field.OnValidate(field);
        } catch (...) {
            field.validating_ = nullptr;
            throw;
        }
        field.validating_ = nullptr;
    }
    StoreFieldData(field, bytes);
    if (fillingRecord_) return;
    if (field.FieldKind() == fkData) DataFieldChanged(field);
    // Data and internal-calc fields mark the record as modified. Only a change to a data field
    // recalculates the calculated fields.
    if (editing) {
        if (field.FieldKind() == fkData || field.FieldKind() == fkInternalCalc) modified_ = true;
        if (field.FieldKind() == fkData && autoCalcFields_ && HasCalcFields()) {
            CalculateFields(active_);
        }
    }
    if (field.OnChange) field.OnChange(field);
}

bool TDataSet::WithFilterBuffer(TRecordBuffer& buffer, const std::function<bool()>& test) {
    // filterBuffer_ is restored on both paths; the state itself is restored by StateScope before
    // control reaches the catch.
    TRecordBuffer* saved = filterBuffer_;
    filterBuffer_ = &buffer;
    bool result = false;
    try {
        StateScope scope(*this, dsFilter);
        result = test();
    } catch (...) {
        filterBuffer_ = saved;
        throw;
    }
    filterBuffer_ = saved;
    return result;
}

bool TDataSet::FilterRecordEvent(TRecordBuffer& buffer) {
    // Every row is accepted when filtering is off or no handler is set; the handler rejects a row
    // by clearing accept.
    if (!filtered_ || !OnFilterRecord) return true;
    return WithFilterBuffer(buffer, [&] {
        bool accept = true;
        OnFilterRecord(*this, accept);
        return accept;
    });
}

void TDataSet::CalculateFields(TRecordBuffer& buffer) {
    // Calculated fields are cleared before OnCalcFields fires, so values from another row do not
    // carry over. calcBuffer_ is restored even when the handler raises.
    if (!HasCalcFields()) return;
    TRecordBuffer* saved = calcBuffer_;
    calcBuffer_ = &buffer;
    try {
        StateScope scope(*this, dsCalcFields);
        ClearCalcFields(buffer);
        Fire(OnCalcFields);
    } catch (...) {
        calcBuffer_ = saved;
        throw;
    }
    calcBuffer_ = saved;
}

// ---- editing --------------------------------------------------------------------------------

void TDataSet::InternalInitRecord(TRecordBuffer& buffer) {
    buffer.assign(RecordBufferSize(), '\0');
}

void TDataSet::InternalPost() {
    // Only writable data fields are checked. The first one that is required and null raises,
    // naming the field by its display name.
    for (const auto& f : fields_) {
        if (f->Required() && !f->ReadOnly() && f->FieldKind() == fkData && f->IsNull()) {
            Error(datasets::FormatMessage("Field '%s' must have a value", f->DisplayName()));
        }
    }
}

void TDataSet::CheckBrowseMode() {
    // A pending edit is posted when it was modified and cancelled otherwise; key mode simply drops
    // back to browse.
    CheckActive();
    if (state_ == dsSetKey) state_ = dsBrowse;
    if (state_ == dsEdit || state_ == dsInsert) {
        if (modified_) {
            Post();
        } else {
            Cancel();
        }
    }
}

void TDataSet::Edit() {
    // Already editing: nothing happens. With no current row, Edit turns into Insert.
    if (state_ == dsEdit || state_ == dsInsert) return;
    CheckActive();
    if (!hasRecord_) {
        Insert();
        return;
    }
    CheckBrowseMode();
    CheckCanModify();
    Fire(BeforeEdit);
    InternalSetToRecord(active_);
    InternalEdit();
    state_ = dsEdit;
    modified_ = false;
    Fire(AfterEdit);
}

void TDataSet::Insert() {
    CheckBrowseMode();
    CheckCanModify();
    Fire(BeforeInsert);
    Fire(BeforeScroll);
    // insertReturn_ remembers the row the insert started from, so Cancel can go back to it. On an
    // empty dataset InternalInsert is told to add at the end, and the new row is flagged bfEOF
    // instead of bfInserted.
    const bool hadRecord = hasRecord_;
    insertReturn_ = hadRecord ? GetBookmarkData(active_) : TBookmark{};
    if (hadRecord) InternalSetToRecord(active_);
    InternalInsert(!hadRecord);
    InternalInitRecord(active_);
    SetBookmarkFlag(active_, hadRecord ? bfInserted : bfEOF);
    hasRecord_ = true;
    bof_ = eof_ = false;
    state_ = dsInsert;
    modified_ = false;
    Fire(OnNewRecord);
    Fire(AfterInsert);
    Fire(AfterScroll);
}

void TDataSet::Append() {
    // Always adds at the end after InternalLast, so eof is true and bof false whatever row was
    // current before.
    CheckBrowseMode();
    CheckCanModify();
    Fire(BeforeInsert);
    Fire(BeforeScroll);
    insertReturn_ = hasRecord_ ? GetBookmarkData(active_) : TBookmark{};
    InternalLast();
    InternalInsert(true);
    InternalInitRecord(active_);
    SetBookmarkFlag(active_, bfEOF);
    hasRecord_ = true;
    bof_ = false;
    eof_ = true;
    state_ = dsInsert;
    modified_ = false;
    Fire(OnNewRecord);
    Fire(AfterInsert);
    Fire(AfterScroll);
}

void TDataSet::Post() {
    CheckActive();
    // Outside edit and insert, Post does nothing. Resync picks the current row again once the
    // descendant has stored it.
    if (state_ != dsEdit && state_ != dsInsert) return;
    Fire(BeforePost);
    // A failed post keeps the edit state: the caller may correct the values and post again.
    InternalPost();
    state_ = dsBrowse;
    modified_ = false;
    insertReturn_.reset();
    Resync();
    Fire(AfterPost);
}

void TDataSet::Cancel() {
    CheckActive();
    // After an insert, the cursor goes to the first row and then to the bookmark taken when the
    // insert started; std::exchange clears insertReturn_ on the way.
    if (state_ != dsEdit && state_ != dsInsert) return;
    const bool wasInsert = state_ == dsInsert;
    Fire(BeforeCancel);
    InternalCancel();
    state_ = dsBrowse;
    modified_ = false;
    if (wasInsert) {
        const TBookmark back = std::exchange(insertReturn_, TBookmark{});
        hasRecord_ = false;
        InternalFirst();
        if (back) {
            try {
                InternalGotoBookmark(*back);
            } catch (const Exception&) {
                // The row went away meanwhile: the first row becomes current.
            }
        }
    }
    Resync();
    Fire(AfterCancel);
}

void TDataSet::Delete() {
    CheckActive();
    // Deleting a row that has not been posted yet only cancels the insert.
    if (state_ == dsInsert) {
        Cancel();
        return;
    }
    if (!hasRecord_) Error("Cannot perform this operation on an empty dataset");
    CheckBrowseMode();
    CheckCanModify();
    Fire(BeforeDelete);
    Fire(BeforeScroll);
    InternalSetToRecord(active_);
    InternalDelete();
    state_ = dsBrowse;
    Resync();
    Fire(AfterDelete);
    Fire(AfterScroll);
}

// ---- bookmarks ------------------------------------------------------------------------------

TBookmark TDataSet::GetBookmark() const {
    // The result is empty with no current row, outside browse, edit and insert, and for a row
    // whose flag is not bfCurrent, such as a freshly inserted one.
    if (!hasRecord_) return {};
    if (state_ != dsBrowse && state_ != dsEdit && state_ != dsInsert) return {};
    if (GetBookmarkFlag(active_) != bfCurrent) return {};
    return GetBookmarkData(active_);
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
    // An empty bookmark is ignored and fires no events.
    if (!bookmark) return;
    CheckBrowseMode();
    Fire(BeforeScroll);
    InternalGotoBookmark(*bookmark);
    if (GetRecord(fetch_, gmCurrent) != grOK) {
        // The row exists but the filter hides it: the window keeps its record.
        if (hasRecord_) InternalSetToRecord(active_);
        Error("Record not found");
    }
    std::swap(active_, fetch_);
    hasRecord_ = true;
    bof_ = eof_ = false;
    Fire(AfterScroll);
}

int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) const {
    // Empty bookmarks sort before non-empty ones, and two empty bookmarks compare equal. Other
    // bookmarks are ordered by the comparison of the values they hold.
    if (!a && !b) return 0;
    if (!a) return -1;
    if (!b) return 1;
    return *a < *b ? -1 : (*a > *b ? 1 : 0);
}

// ---- filter ---------------------------------------------------------------------------------

void TDataSet::SetFiltered(bool filtered) {
    // Setting the same value again does nothing. If FilterChanged raises, filtering stays off. An
    // active dataset then moves to its first row.
    if (filtered_ == filtered) return;
    filtered_ = filtered;
    try {
        FilterChanged();
    } catch (...) {
        filtered_ = false;
        throw;
    }
    if (Active()) {
        CheckBrowseMode();
        First();
    }
}

void TDataSet::SetFilter(std::string filter) {
    // The text is kept even when FilterChanged raises, which turns filtering off. The dataset
    // moves to its first row only when it is active and filtered.
    filter_ = std::move(filter);
    try {
        FilterChanged();
    } catch (...) {
        filtered_ = false;
        throw;
    }
    if (Active() && filtered_) {
        CheckBrowseMode();
        First();
    }
}
