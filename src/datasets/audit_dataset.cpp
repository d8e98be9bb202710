/*
 * Keeps the change log of cached updates. The base dataset's RowPosted and RowDeleting hooks look
 * up the changed row's record id in the log and then add, replace or drop its entry. WriteLogEntry
 * builds each log record by writing the two fixed integers and then copying the dataset's field
 * slots two positions further on; blob values are copied into the log's own blob store. The log is
 * created on the first write with the dataset's current layout.
 */
#include "datasets/audit_dataset.h"

#include <algorithm>

#include "datasets/field_item.h"
#include "datasets/record_image.h"
#include "datasets/record_slots.h"

namespace {
// Dataset field k sits at log field k + 2.
constexpr int kLogFixedFields = 2;  // BookMark, Delta
}

TRda2CustomAuditDataSet::TRda2CustomAuditDataSet(std::string name)
    : TRdaCustomDataSet(std::move(name)) {}

TRda2CustomAuditDataSet::~TRda2CustomAuditDataSet() = default;

TRdaDataSet& TRda2CustomAuditDataSet::CreateChangeLog() {
    auto log = std::make_unique<TRdaDataSet>();
    log->AddFieldDefinition("BookMark", ftInteger, 0);
    log->AddFieldDefinition("Delta", ftInteger, 0);
    // Without a row list, the log gets only the two fixed fields.
    if (const TRdaDBList* rows = RowList()) {
        for (const TRdaFieldItem& item : rows->FieldList()) {
            log->AddFieldDefinition(item.Name, item.Type, item.DeclaredSize());
        }
    }
    log->Indexes().Add("Prime", "BookMark", {ioPrimary, ioUnique});
    log->SetIndexName("Prime");
    log->Open();
    changeLog_ = std::move(log);
    return *changeLog_;
}

TRdaDataSet& TRda2CustomAuditDataSet::EnsureChangeLog() {
    if (!changeLog_) CreateChangeLog();
    // A log taken through SetChangeLog may arrive closed, so it is opened before any write.
    if (!changeLog_->Active()) changeLog_->Open();
    return *changeLog_;
}

int TRda2CustomAuditDataSet::ChangeCount() const {
    const TRdaDBList* rows = changeLog_ ? changeLog_->RowList() : nullptr;
    return rows ? rows->Count() : 0;
}

int TRda2CustomAuditDataSet::FindLogEntry(std::int32_t recordId) const {
    const TRdaDBList* rows = changeLog_ ? changeLog_->RowList() : nullptr;
    // A log with fewer than two fields has no BookMark to compare against. Otherwise the search is
    // a linear scan of the rows, not an index lookup.
    if (!rows || rows->FieldList().Count() < kLogFixedFields) return -1;
    for (int i = 0; i < rows->Count(); ++i) {
        const TRdaRecordReader reader(rows->FieldList(), rows->Image(i));
        if (reader.Integer(0) == recordId) return i;
    }
    return -1;
}

void TRda2CustomAuditDataSet::WriteLogEntry(int position, std::int32_t recordId, TRdaDeltaKind kind,
                                            std::string_view image) {
    TRdaDataSet& log = EnsureChangeLog();
    TRdaDBList& logRows = *log.RowList();
    const TRdaFieldList& logLayout = logRows.FieldList();
    const TRdaFieldList& layout = RowList()->FieldList();
    std::string entry = logLayout.NewImage();
    TRdaRecordWriter writer(logLayout, entry);
    writer.SetInteger(0, recordId);
    writer.SetInteger(1, kind);
    const TRdaRecordReader reader(layout, image);
    // Only fields that both layouts have are copied, so a log built for fewer fields drops the
    // trailing ones.
    const int n = std::min(layout.Count(), logLayout.Count() - kLogFixedFields);
    for (int k = 0; k < n; ++k) {
        if (!reader.HasValue(k)) continue;
        const int target = k + kLogFixedFields;
        if (datasets::IsBlobType(layout[k].Type)) {
            // The log keeps its own copy of blob values.
            const TRdaBlobItem* blob =
                BlobListIfAny() ? BlobListIfAny()->Find(reader.BlobId(k)) : nullptr;
            // The blob is stored under a 1-based field number (target + 1). A blob id with no
            // entry leaves the log field null.
            if (blob) writer.SetBlobId(target, log.BlobList().Add(target + 1, blob->Data));
            continue;
        }
        const std::string_view slot = reader.Slot(k);
        const datasets::SlotRef& to = logLayout.Slots()[target];
        datasets::slots::Put(reinterpret_cast<std::uint8_t*>(entry.data()) + to.offset, to.width,
                             reinterpret_cast<const std::uint8_t*>(slot.data()), slot.size());
        writer.SetHasValue(target, true);
    }
    if (position >= 0) {
        // Replaced through the log's own operations so that its index view stays right.
        log.GotoBookmark(logRows.RecordId(position));
        log.Delete();
    }
    // The old entry is deleted first, so a replaced entry moves to the end of the log's row list.
    log.AppendRecord(entry);
    log.RowsChanged();
}

void TRda2CustomAuditDataSet::RowPosted(TRdaRowSlot slot, bool inserted) {
    const TRdaDBList& rows = *RowList();
    const std::int32_t id = rows.SlotRecordId(slot);
    const int existing = FindLogEntry(id);
    if (inserted) {
        // A posted insert always logs dkInserted with the current values and replaces any entry
        // the id already has.
        WriteLogEntry(existing, id, dkInserted, rows.SlotImage(slot));
        return;
    }
    if (existing >= 0) {
        const TRdaRecordReader reader(changeLog_->RowList()->FieldList(),
                                      changeLog_->RowList()->Image(existing));
        // A row the server never saw keeps being an insert, with its current values; a modified
        // row keeps the values it had before its first edit.
        if (reader.Integer(1) == dkInserted) {
            WriteLogEntry(existing, id, dkInserted, rows.SlotImage(slot));
        }
        return;
    }
    // On the first edit of a row that is not yet logged, the values from before the edit go in as
    // dkModified. Later edits find the entry and leave it as it is.
    WriteLogEntry(-1, id, dkModified, EditOriginalImage());
}

void TRda2CustomAuditDataSet::RowDeleting(TRdaRowSlot slot) {
    const TRdaDBList& rows = *RowList();
    const std::int32_t id = rows.SlotRecordId(slot);
    const int existing = FindLogEntry(id);
    if (existing < 0) {
        // A row that is not in the log was never edited, so its current image holds its original
        // values.
        WriteLogEntry(-1, id, dkDeleted, rows.SlotImage(slot));
        return;
    }
    const TRdaDBList& logRows = *changeLog_->RowList();
    const TRdaRecordReader reader(logRows.FieldList(), logRows.Image(existing));
    // If a row is inserted and then deleted, the entry is dropped and nothing is left to send.
    if (reader.Integer(1) == dkInserted) {
        changeLog_->GotoBookmark(logRows.RecordId(existing));
        changeLog_->Delete();
        return;
    }
    // Modified before: the entry already holds the values before the first edit.
    std::string original(logRows.Image(existing));
    // Only Delta changes, on a copy: for example, (7, dkModified, old values) becomes (7,
    // dkDeleted, old values).
    TRdaRecordWriter(logRows.FieldList(), original).SetInteger(1, dkDeleted);
    changeLog_->GotoBookmark(logRows.RecordId(existing));
    changeLog_->Delete();
    changeLog_->AppendRecord(original);
    changeLog_->RowsChanged();
}
