#pragma once
// TRdaCustomDataSet: a whole table in memory (field layout, rows as record images, blob store,
// ordering views, aggregates) shown through the TDataSet interface. TRdaDataSet is the plain
// in-memory table; the client query dataset derives from TRdaCustomDataSet (through the audit
// dataset) and fills the rows from server replies.
//
// Structure. The definition list (FastFields) holds one "name,type,size" line per data field.
// The row list (TRdaDBList) holds the field layout and the rows; the layout is built from the
// definition list whenever the dataset opens without one. Field definitions and field objects
// are made from the layout at open.
//
// Record ids. Every row carries a record id, which is also its bookmark. The dataset keeps a
// counter: a row added takes the counter incremented by one. The counter is 0 in a new dataset
// and after close, so a fresh result carries the ids 1, 2, 3 ...
//
// Transient rows. Rows that came from a server reply (or a structure reset) are transient:
// closing releases them with the layout and the blob store. Rows added through the dataset
// interface or loaded from a stream stay across close and open.
//
// Record buffer: the record image; a spare area of 4 x (field count / 32 + 1) bytes; the 4-byte
// bookmark (record id); a 1-byte bookmark flag; then, per calculated field, a presence byte and
// the value.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "datasets/aggregates.h"
#include "datasets/blob_list.h"
#include "datasets/calc_fields.h"
#include "datasets/dataset_base.h"
#include "datasets/db_list.h"
#include "datasets/enum_set.h"
#include "datasets/index_views.h"
#include "datasets/memory_stream.h"

enum TRdaStreamSaveOption {
    ssRdaLegacy,
    ssZlibCompression,
    ssEncrypted,
    ssIndexes,
    ssCachedUpdates,
    ssExtendedFieldProperties,
    ssBlobOnlyStreamEvent,
    ssAggregates,
    ssCustom,
};
using TRdaStreamSaveOptions = datasets::EnumSet<TRdaStreamSaveOption>;

class TRdaCustomDataSet : public TDataSet {
  public:
    // Sender, the stream being written (isLoading false, after writing) or about to be read
    // (isLoading true; reading starts at position 0 afterwards). A handler may replace the
    // stream's content.
    using TRdaStreamEvent =
        std::function<void(TRdaCustomDataSet& sender, TMemoryStream& stream, bool isLoading)>;

    explicit TRdaCustomDataSet(std::string name = {});
    ~TRdaCustomDataSet() override;

    // ---- definition list ----
    std::vector<std::string>& FastFields() { return fastFields_; }
    const std::vector<std::string>& FastFields() const { return fastFields_; }
    // Appends "name,type,size" (size 38 for ftGuid).
    void AddFieldDefinition(std::string_view name, int type, int size);
    void ClearFieldDefinitions() { fastFields_.clear(); }
    // Splits a definition line at its last two commas. A line with fewer than two commas gives
    // an empty name. Raises EConvertError when a number is not a decimal integer.
    static void ParseFieldDefinition(std::string_view line, std::string& name, int& type,
                                     int& size);

    // ---- structure and rows: hooks for the query dataset and the loaders ----
    // The row list; null before the first open or server reply and after transient rows were
    // released.
    TRdaDBList* RowList() { return rows_.get(); }
    const TRdaDBList* RowList() const { return rows_.get(); }
    // Creates an empty row list when there is none (its layout empty) and attaches the index
    // views and aggregates to it.
    TRdaDBList& EnsureRowList();
    // Clears the layout and builds it from the definition list; recomputes the record length.
    // Raises when rows of another record length are stored.
    void BuildLayoutFromDefinitions();
    // What a new server result does before its rows arrive: release the old rows, layout and
    // blob values, create a new row list with the layout of the definition list, mark it
    // transient, and clear the field definitions so that the next open makes them afresh.
    void CreateTransientRowList();
    // Releases the row list (rows and layout) and the blob store; clears the transient flag.
    void ReleaseRows();
    // Removes every row and blob value, keeps the layout, empties the index views.
    void RemoveAllRows();
    bool TransientRows() const { return transientRows_; }
    void SetTransientRows(bool transient) { transientRows_ = transient; }

    // The record id counter: a row added takes NextRecordId() + 1.
    std::int32_t NextRecordId() const { return nextRecordId_; }
    void SetNextRecordId(std::int32_t id) { nextRecordId_ = id; }
    // Raises the counter while a row with its value exists.
    void SkipUsedRecordIds();

    // Appends a row with the next record id (image zero-filled or cut to the record length) and
    // tells the index views and aggregates. Creates the row list when there is none.
    TRdaRowSlot AppendRecord(std::string_view image);
    // The same with a given record id (dataset streams keep the stored ids).
    TRdaRowSlot AppendRecordWithId(std::int32_t recordId, std::string_view image);
    // Around a bulk append: the views are sorted once at the end instead of row by row.
    void BeginRowsUpdate() { indexes_.BeginUpdate(); }
    void EndRowsUpdate();
    // After rows changed underneath an open dataset (appended or replaced by a reply or a
    // loader): reads the current record again, or the first one when it is gone. Does nothing
    // while a move is fetching more rows (FetchMoreRecords, InternalLast): the move positions
    // the window itself.
    void RowsChanged();

    // The blob store (created when missing).
    TRdaBlobList& BlobList();
    TRdaBlobList* BlobListIfAny() { return blobs_.get(); }

    // Binds and sorts every maintained view that is not sorted; binds the aggregates.
    void RebuildIndexes();

    // ---- properties ----
    TRdaStreamSaveOptions StreamOptions() const { return streamOptions_; }
    void SetStreamOptions(TRdaStreamSaveOptions options) { streamOptions_ = options; }
    TRdaStreamEvent OnStreamEvent;

    TRdaIndexes& Indexes() { return indexes_; }
    const TRdaIndexes& Indexes() const { return indexes_; }
    const std::string& IndexName() const { return indexName_; }
    // Selects the index of that name, or natural order for "". Raises Exception "Index with name
    // '%s' does not found" when there is none. The current row stays current.
    void SetIndexName(std::string name);
    const std::string& IndexFieldNames() const { return indexFieldNames_; }
    // Selects an index over these ";"-separated fields, creating or reusing "__RDA__DEFAULT"
    // when none has them; "" selects natural order. The current row stays current.
    void SetIndexFieldNames(std::string fieldNames);

    TRdaAggregates& Aggregates() { return aggregates_; }
    TAutoCreateCalcFields& AutoCreateCalcFields() { return autoCalcFields_; }

    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
    bool CanModify() const override { return !readOnly_; }

    // Master link: rows are shown only when each field named in DetailFilter equals (as text)
    // the field of the master named at the same position of MasterFields. The detail shows the
    // master's change after First or Refresh.
    TRdaCustomDataSet* MasterSource() const { return master_; }
    // Raises "Circular Reference to DataSource" for a master that links back to this dataset.
    void SetMasterSource(TRdaCustomDataSet* master);
    const std::string& MasterFields() const { return masterFields_; }
    void SetMasterFields(std::string fields) { masterFields_ = std::move(fields); }
    std::vector<std::string>& DetailFilter() { return detailFilter_; }

    const std::string& About() const { return about_; }
    void SetAbout(std::string about) { about_ = std::move(about); }

    // ---- navigation and bookmarks ----
    int RecordCount() override;
    int RecNo() override;
    void SetRecNo(int recNo) override;
    bool BookmarkValid(const TBookmark& bookmark) override;

    // ---- key search over the selected index ----
    // Enters the key state: field writes go to a key record, and only fields of the selected
    // index may be written ("Field '%s' is not indexed and cannot be modified"). Raises "No
    // index currently active" in natural order.
    void SetKey();
    // Leaves the key state and moves to the first row whose leading index fields equal the
    // values written since SetKey; false (and no move) when there is none.
    bool GotoKey();
    // SetKey, the values assigned to the index fields in order, GotoKey.
    bool FindKey(const std::vector<Variant>& values);

    // ---- editing ----
    // The text of a field as it was before the current edit began ("" outside an edit).
    std::string OldFieldText(const TField& field) const;

    // ---- dataset streams and files ----
    // Stream forms are written and read by the dataset stream module.
    void SaveToStream(TMemoryStream& stream);
    void LoadFromStream(TMemoryStream& stream);
    void LoadFromStreamWithFields(TMemoryStream& stream);
    // Writes a new file (to a temporary file first, renamed over the target when complete).
    void SaveToFile(const std::string& fileName);
    // Raise EDatabaseError "Unable to load from <file>" when the file is missing or unreadable.
    void LoadFromFile(const std::string& fileName);
    void LoadFromFileWithFields(const std::string& fileName);

  protected:
    // ---- TDataSet hooks ----
    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() const override { return cursorOpen_; }
    std::size_t RecordBufferSize() const override { return bufferSize_; }
    TGetResult GetRecord(TRecordBuffer& buffer, TGetMode mode) override;
    void InternalFirst() override { position_ = -1; }
    void InternalLast() override;
    void InternalSetToRecord(const TRecordBuffer& buffer) override;
    void InternalGotoBookmark(std::int32_t recordId) override;
    TBookmark GetBookmarkData(const TRecordBuffer& buffer) const override;
    TBookmarkFlag GetBookmarkFlag(const TRecordBuffer& buffer) const override;
    void SetBookmarkFlag(TRecordBuffer& buffer, TBookmarkFlag flag) override;
    void InternalEdit() override;
    void InternalInsert(bool append) override;
    void InternalPost() override;
    void InternalCancel() override;
    void InternalDelete() override;
    int FieldDataSize(const TField& field) const override;
    TFieldType FieldStorageType(const TField& field) const override;
    bool GetFieldData(const TField& field, std::string_view& bytes) const override;
    void StoreFieldData(TField& field, const std::string* bytes) override;
    bool GetBlobData(const TField& field, std::string& bytes) const override;
    void SetBlobData(TField& field, std::string_view bytes) override;
    void DataFieldChanged(TField& field) override;
    void ClearCalcFields(TRecordBuffer& buffer) override;

    // Posting a new record: a chance to fill values (auto-increment) before the row is stored.
    virtual void BeforeStoreNewRecord(TRecordBuffer& buffer) {}
    // After a row was posted (inserted or changed) or deleted; `inserted` tells which for posts.
    virtual void RowPosted(TRdaRowSlot slot, bool inserted) {}
    virtual void RowDeleting(TRdaRowSlot slot) {}
    // The row's image when the current edit began (empty outside an edit of a stored row).
    const std::string& EditOriginalImage() const { return editOriginal_; }

    // The current order: the selected index's view, or the row list.
    int OrderCount();
    TRdaRowSlot OrderSlot(int position);
    // Position of the row with that record id in the current order, or -1.
    int OrderPositionOfRecordId(std::int32_t recordId);
    int Position() const { return position_; }
    void SetPosition(int position) { position_ = position; }

  private:
    TRdaIndex* ActiveOrderIndex();
    void SelectIndex(int index);
    void BindFields();
    void CheckPersistentFields();
    void CreateCalcFieldsToOpen();
    void LayoutFromPersistentFields();
    bool RecordMatchesMaster(TRecordBuffer& buffer);
    void CheckFilterSupported() const;
    void FilterChanged() override { CheckFilterSupported(); }
    void ApplyIndexSelection(int index);
    void BindSelectedIndex();
    void FreeBlobIds(const std::vector<std::int32_t>& ids);
    std::vector<std::int32_t> BlobIdsOf(std::string_view image) const;
    void CopyRowToBuffer(TRdaRowSlot slot, TRecordBuffer& buffer);
    [[noreturn]] void FieldOffsetError(const TField& field) const;

    std::vector<std::string> fastFields_;
    std::unique_ptr<TRdaDBList> rows_;
    std::unique_ptr<TRdaBlobList> blobs_;
    TRdaIndexes indexes_;
    TRdaAggregates aggregates_;
    TAutoCreateCalcFields autoCalcFields_;
    std::int32_t nextRecordId_ = 0;
    bool transientRows_ = false;

    TRdaStreamSaveOptions streamOptions_{ssIndexes, ssAggregates};
    std::string indexName_;
    std::string indexFieldNames_;
    bool readOnly_ = false;
    TRdaCustomDataSet* master_ = nullptr;
    std::vector<TRdaCustomDataSet*> details_;  // datasets whose master this one is
    std::string masterFields_;
    std::vector<std::string> detailFilter_;
    std::string about_;

    // Open cursor state.
    bool cursorOpen_ = false;
    int position_ = -1;
    std::size_t bufferSize_ = 0;
    std::size_t bookmarkOffset_ = 0;
    std::size_t calcAreaOffset_ = 0;

    // Edit state.
    TRdaRowSlot editSlot_ = 0;
    std::string editOriginal_;                // the row's image when the edit began
    std::vector<std::string> oldTexts_;       // per field, the text before the edit
    int insertPosition_ = -1;                 // row-list position of an insert in natural order
    std::vector<std::int32_t> pendingBlobs_;  // blob values stored during this edit

    // Key search state.
    TRecordBuffer keyBuffer_;
    int keyFieldsSet_ = 0;  // leading index fields written since SetKey
};

// The plain in-memory table. Posting a new record fills each null auto-increment field from a
// counter of its own.
class TRdaDataSet : public TRdaCustomDataSet {
  public:
    explicit TRdaDataSet(std::string name = {}) : TRdaCustomDataSet(std::move(name)) {}

    // Stored with the component only.
    const std::string& FieldsDefine() const { return fieldsDefine_; }
    void SetFieldsDefine(std::string text) { fieldsDefine_ = std::move(text); }

    std::int32_t AutoIncrementValue() const { return autoInc_; }
    void SetAutoIncrementValue(std::int32_t value) { autoInc_ = value; }

  protected:
    void BeforeStoreNewRecord(TRecordBuffer& buffer) override;

  private:
    std::string fieldsDefine_;
    std::int32_t autoInc_ = 0;
};
