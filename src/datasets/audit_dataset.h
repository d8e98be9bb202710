#pragma once
// Datasets that keep a change log of the rows edited through them (cached updates).
//
// The change log is a TRdaDataSet whose fields are "BookMark" and "Delta" (both ftInteger)
// followed by the fields of the dataset it belongs to, with one index "Prime" over "BookMark",
// selected. It holds one row per changed row of the dataset, keyed by the row's record id:
//   - an inserted row: Delta dkInserted and the row's current values (later edits update them;
//     deleting it drops the entry, the server never saw it);
//   - a modified row: Delta dkModified and the row's values before its first edit, which is what
//     an update statement needs to find the row (the current values are in the dataset);
//   - a deleted row: Delta dkDeleted and the values before its first edit.
// What is done with the log (applying it to a server) belongs to the client datasets.
#include <memory>
#include <string>
#include <vector>

#include "datasets/rda_dataset.h"

enum TRdaUpdateMethod { umManual, umCached, umAfterPost };

enum TRdaDeltaKind { dkInserted = 1, dkModified = 2, dkDeleted = 3 };

class TRda2CustomAuditDataSet : public TRdaCustomDataSet {
  public:
    explicit TRda2CustomAuditDataSet(std::string name = {});
    ~TRda2CustomAuditDataSet() override;

    TRdaUpdateMethod UpdateMethod() const { return updateMethod_; }
    void SetUpdateMethod(TRdaUpdateMethod method) { updateMethod_ = method; }

    // The change log; null while there is none.
    TRdaDataSet* ChangeLog() const { return changeLog_.get(); }
    // Replaces the change log with an empty one of this dataset's structure (open).
    TRdaDataSet& CreateChangeLog();
    // Takes a change log read from elsewhere (a dataset stream).
    void SetChangeLog(std::unique_ptr<TRdaDataSet> log) { changeLog_ = std::move(log); }
    void FreeChangeLog() { changeLog_.reset(); }
    // Number of rows in the change log.
    int ChangeCount() const;

  protected:
    void RowPosted(TRdaRowSlot slot, bool inserted) override;
    void RowDeleting(TRdaRowSlot slot) override;

  private:
    // Row-list position in the log of the entry for that record id, or -1.
    int FindLogEntry(std::int32_t recordId) const;
    // Writes an entry (new or replacing the one at `position`) with the values of `image`.
    void WriteLogEntry(int position, std::int32_t recordId, TRdaDeltaKind kind,
                       std::string_view image);
    TRdaDataSet& EnsureChangeLog();

    TRdaUpdateMethod updateMethod_ = umManual;
    std::unique_ptr<TRdaDataSet> changeLog_;
};

// Publishes UpdateMethod, cached by default.
class TRda2AuditDataset : public TRda2CustomAuditDataSet {
  public:
    explicit TRda2AuditDataset(std::string name = {}) : TRda2CustomAuditDataSet(std::move(name)) {
        SetUpdateMethod(umCached);
    }
};

// A detail table held in a dataset field (ftDataSet) of a master dataset.
class TRdaNestedDataSet : public TRda2AuditDataset {
  public:
    explicit TRdaNestedDataSet(std::string name = {}) : TRda2AuditDataset(std::move(name)) {}

    TField* DataSetField() const { return dataSetField_; }
    void SetDataSetField(TField* field) { dataSetField_ = field; }
    std::vector<std::string>& PrimeFields() { return primeFields_; }
    const std::string& UpdateTableName() const { return updateTableName_; }
    void SetUpdateTableName(std::string name) { updateTableName_ = std::move(name); }

  private:
    TField* dataSetField_ = nullptr;
    std::vector<std::string> primeFields_;
    std::string updateTableName_;
};
