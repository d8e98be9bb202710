#pragma once
// TDataSet: the dataset base the in-memory and query datasets build on. It keeps the state
// (closed, browsing, editing, ...), one current record buffer, the Bof/Eof flags, the field
// objects and field definitions, and runs open, close, navigation, editing and bookmarks over a
// small set of descendant hooks (the Internal... functions and GetRecord).
//
// The record window holds at most one record: the current one. A descendant keeps its own cursor
// and fetches records into buffers on request; before every relative move the base puts the
// descendant's cursor back on the current record (InternalSetToRecord), so a descendant is free
// to move its cursor while scanning (filters, packets).
//
// Record buffers are byte strings whose layout belongs to the descendant (RecordBufferSize); the
// base only allocates, zero-fills and swaps them.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "datasets/field.h"
#include "datasets/field_defs.h"

enum TDataSetState {
    dsInactive,
    dsBrowse,
    dsEdit,
    dsInsert,
    dsSetKey,
    dsCalcFields,
    dsFilter,
    dsNewValue,
    dsOldValue,
    dsCurValue,
    dsBlockRead,
    dsInternalCalc,
    dsOpening,
};

enum TGetMode { gmCurrent, gmNext, gmPrior };
enum TGetResult { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag { bfCurrent, bfBOF, bfEOF, bfInserted };

// A bookmark is the record id of a row; an empty bookmark names no row.
using TBookmark = std::optional<std::int32_t>;
using TRecordBuffer = std::string;

class TDataSet {
  public:
    using TDataSetNotifyEvent = std::function<void(TDataSet& dataSet)>;
    using TFilterRecordEvent = std::function<void(TDataSet& dataSet, bool& accept)>;

    explicit TDataSet(std::string name = {});
    TDataSet(const TDataSet&) = delete;
    TDataSet& operator=(const TDataSet&) = delete;
    virtual ~TDataSet();

    // The component name; it prefixes the dataset's database errors ("Name: message").
    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    // ---- open and close ----
    // Opening an open dataset and closing a closed one do nothing. When opening fails the
    // dataset is closed again and the exception reaches the caller.
    void Open();
    void Close();
    bool Active() const { return state_ != dsInactive && state_ != dsOpening; }
    void SetActive(bool active) { active ? Open() : Close(); }
    TDataSetState State() const { return state_; }

    // ---- navigation ----
    void First();
    void Last();
    void Next() { MoveBy(1); }
    void Prior() { MoveBy(-1); }
    // Moves up to `distance` records (negative: backwards); returns the number of records moved.
    int MoveBy(int distance);
    bool Eof() const { return eof_; }
    bool Bof() const { return bof_; }
    // True when the record window holds no record: closed, no fields, or no visible row.
    bool IsEmpty() const { return !hasRecord_ || !Active(); }
    virtual int RecordCount() { return -1; }
    // 1-based position of the current record in the current order; -1 when unknown.
    virtual int RecNo() { return -1; }
    virtual void SetRecNo(int /*recNo*/) {}
    // Puts the cursor back on the current record and reads it again.
    void Refresh();

    // ---- fields ----
    TFields& Fields() { return fields_; }
    const TFields& Fields() const { return fields_; }
    TFieldDefs& FieldDefs() { return fieldDefs_; }
    const TFieldDefs& FieldDefs() const { return fieldDefs_; }
    TField* FindField(std::string_view fieldName) const;
    // Raises EDatabaseError "Field '<name>' not found" (prefixed with the dataset's name).
    TField& FieldByName(std::string_view fieldName) const;
    // Creates a persistent field (kept across close and open). Only while closed.
    TField& CreateField(std::string fieldName, TFieldType dataType, int size = 0,
                        TFieldKind kind = fkData);
    // True while the fields were made by the dataset itself from its definitions.
    bool DefaultFields() const { return defaultFields_; }
    bool AutoCalcFields() const { return autoCalcFields_; }
    void SetAutoCalcFields(bool value) { autoCalcFields_ = value; }

    // ---- editing ----
    virtual bool CanModify() const { return true; }
    void Edit();
    void Insert();
    void Append();
    void Post();
    void Cancel();
    void Delete();
    // Posts a modified record being edited, cancels an unmodified one.
    void CheckBrowseMode();
    bool Modified() const { return modified_; }

    // ---- bookmarks ----
    TBookmark GetBookmark() const;
    void GotoBookmark(const TBookmark& bookmark);
    virtual bool BookmarkValid(const TBookmark& bookmark) { return false; }
    virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b) const;

    // ---- filter ----
    bool Filtered() const { return filtered_; }
    void SetFiltered(bool filtered);
    const std::string& Filter() const { return filter_; }
    void SetFilter(std::string filter);

    // ---- events (called only when assigned) ----
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    TDataSetNotifyEvent OnNewRecord, OnCalcFields;
    TFilterRecordEvent OnFilterRecord;

  protected:
    friend class TField;

    // ---- descendant hooks ----
    // The cursor-open step: build the structure, field definitions and fields. May raise; the
    // base then calls InternalClose.
    virtual void InternalOpen() = 0;
    // The cursor-close step; must cope with a half-finished InternalOpen.
    virtual void InternalClose() = 0;
    virtual bool IsCursorOpen() const = 0;
    virtual std::size_t RecordBufferSize() const = 0;
    // Fetches the current, next or prior record of the descendant's cursor into `buffer`.
    virtual TGetResult GetRecord(TRecordBuffer& buffer, TGetMode mode) = 0;
    // Cursor before the first / after the last record. The move to the last record is where a
    // descendant fetching rows on demand gets the rest first.
    virtual void InternalFirst() = 0;
    virtual void InternalLast() = 0;
    // Puts the cursor on the record held in `buffer`.
    virtual void InternalSetToRecord(const TRecordBuffer& buffer) = 0;
    virtual void InternalGotoBookmark(std::int32_t recordId) = 0;
    virtual TBookmark GetBookmarkData(const TRecordBuffer& buffer) const = 0;
    virtual TBookmarkFlag GetBookmarkFlag(const TRecordBuffer& buffer) const = 0;
    virtual void SetBookmarkFlag(TRecordBuffer& buffer, TBookmarkFlag flag) = 0;
    // A fresh record: zero bytes (every field null).
    virtual void InternalInitRecord(TRecordBuffer& buffer);
    virtual void InternalEdit() {}
    // Called with the cursor on the record the new one goes before (Insert), or with `append`
    // true when it goes to the end (Append, or Insert with no current record).
    virtual void InternalInsert(bool append) {}
    virtual void InternalPost();
    virtual void InternalCancel() {}
    virtual void InternalDelete() = 0;
    virtual void InternalRefresh() {}
    // A forward move found no further record. A descendant that can get more rows (packets
    // from a server) gets them and returns true; the move is then tried again.
    virtual bool FetchMoreRecords() { return false; }

    // Field data of the record the state selects (see StateBuffer). `bytes` receives the value
    // bytes (DataSize of the field); false when the field is null or there is no record.
    virtual bool GetFieldData(const TField& field, std::string_view& bytes) const = 0;
    // Stores the value bytes (null: clear) into the record the state selects.
    virtual void StoreFieldData(TField& field, const std::string* bytes) = 0;
    // Width in bytes and type of the field's value as the record holds it.
    virtual int FieldDataSize(const TField& field) const;
    virtual TFieldType FieldStorageType(const TField& field) const { return field.DataType(); }
    // Blob values live outside the record; these read and store them.
    virtual bool GetBlobData(const TField& field, std::string& bytes) const;
    virtual void SetBlobData(TField& field, std::string_view bytes);
    // Called after a data field's value was stored (not while filling records internally).
    virtual void DataFieldChanged(TField& field) {}
    // Zeroes the calculation area of a record buffer.
    virtual void ClearCalcFields(TRecordBuffer& buffer) {}

    virtual void DoBeforeOpen() { Fire(BeforeOpen); }
    virtual void DoAfterOpen() { Fire(AfterOpen); }
    virtual void DoBeforeClose() { Fire(BeforeClose); }
    virtual void DoAfterClose() { Fire(AfterClose); }

    // Whether a record passes OnFilterRecord (only consulted while Filtered is set). Runs in the
    // filter state with `buffer` as the record.
    bool FilterRecordEvent(TRecordBuffer& buffer);
    // Runs `test` in the filter state with `buffer` as the record the fields read.
    bool WithFilterBuffer(TRecordBuffer& buffer, const std::function<bool()>& test);
    // Filter or Filtered changed (before the records are fetched again).
    virtual void FilterChanged() {}
    // Runs OnCalcFields over `buffer` when the dataset has calculated fields.
    void CalculateFields(TRecordBuffer& buffer);
    bool HasCalcFields() const { return calcFieldCount_ > 0; }

    // Makes one default field per definition (the dataset's own fields, freed at close).
    void CreateDefaultFields();
    // Frees every field the dataset made itself (IsDefault), persistent fields stay.
    void DestroyDefaultFields();
    void SetDefaultFields(bool value) { defaultFields_ = value; }

    // The record the current state reads and writes; null when there is none.
    const TRecordBuffer* StateBuffer() const;
    TRecordBuffer* StateBuffer();
    // The record a key search reads its values from while the state is dsSetKey.
    void SetKeyBuffer(TRecordBuffer* buffer) { keyBuffer_ = buffer; }
    void SetState(TDataSetState state) { state_ = state; }
    TRecordBuffer& ActiveBuffer() { return active_; }
    const TRecordBuffer& ActiveBuffer() const { return active_; }
    bool HasCurrentRecord() const { return hasRecord_; }
    // True while the base is inside a move that asked the descendant for more rows
    // (FetchMoreRecords, InternalLast): rows appended then must not reposition the window,
    // the move does that itself.
    bool FetchingRecords() const { return fetchDepth_ > 0; }

    // Reads the record at the cursor again: the current one, else the next, else the prior.
    void Resync();
    // Resync with the scroll events around it (the cursor was moved to a new record).
    void ScrollToCursor();
    // Forgets the current record (its row went away underneath).
    void ClearRecordWindow();
    // Stores a field value after the state check, running OnValidate before and the change
    // notifications after (see TField).
    void SetFieldData(TField& field, const std::string* bytes);
    void CheckActive() const;
    void CheckCanModify() const;
    // Raises EDatabaseError with the dataset's name in front of `message`.
    [[noreturn]] void Error(std::string_view message) const;

    // While set, field writes skip the state check and the change notifications (used when the
    // dataset fills a record buffer itself).
    bool fillingRecord_ = false;

  private:
    class StateScope;

    void Fire(const TDataSetNotifyEvent& event) {
        if (event) event(*this);
    }
    void AllocateBuffers();
    // Fills the empty window by fetching forward from the cursor.
    void FetchFirst();
    bool FetchNextRecord();
    bool FetchPriorRecord();
    void CloseCursor();
    void CountCalcFields();

    std::string name_;
    TDataSetState state_ = dsInactive;
    TFields fields_;
    TFieldDefs fieldDefs_;
    bool defaultFields_ = false;
    bool autoCalcFields_ = true;
    int calcFieldCount_ = 0;

    TRecordBuffer active_;  // the current record (the record window)
    TRecordBuffer fetch_;   // scratch buffer a fetch fills before it becomes current
    TRecordBuffer* calcBuffer_ = nullptr;
    TRecordBuffer* filterBuffer_ = nullptr;
    TRecordBuffer* keyBuffer_ = nullptr;
    bool hasRecord_ = false;
    int fetchDepth_ = 0;
    bool bof_ = true;
    bool eof_ = true;
    bool modified_ = false;
    TBookmark insertReturn_;  // the record to go back to when an insert is cancelled

    bool filtered_ = false;
    std::string filter_;
};
