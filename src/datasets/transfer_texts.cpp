#include "datasets/transfer_texts.h"

#include "datasets/field_definitions.h"
#include "datasets/rda_dataset.h"
#include "datasets/rows_reader.h"

namespace datasets {

void ApplyFieldDefinitions(TRdaCustomDataSet& dataSet, std::string_view text) {
    dataSet.ClearFieldDefinitions();
    ParseFieldDefinitions(text, [&](const FieldDefinitionRecord& def) {
        dataSet.AddFieldDefinition(def.name, def.type, def.size);
    });
}

std::size_t AppendRows(TRdaCustomDataSet& dataSet, std::string_view text,
                       const RowsProgress& progress) {
    TRowsAppender appender(dataSet, progress);
    appender.Feed(text);
    return appender.Finish();
}

// Stores the rows into the dataset and remembers where the last one ended in the window.
class TRowsAppender::Sink : public RowsSink {
  public:
    Sink(TRdaCustomDataSet& dataSet, const RowsProgress& progress)
        : dataSet_(dataSet),
          progress_(progress),
          blobEvents_(dataSet.StreamOptions().Contains(ssBlobOnlyStreamEvent) &&
                      dataSet.OnStreamEvent) {}

    void StartWindow(std::size_t base) {
        base_ = base;
        lastRowEnd_ = 0;
        counterAtRowEnd_ = BlobCounter();
    }
    std::size_t LastRowEnd() const { return lastRowEnd_; }
    std::size_t Rows() const { return rows_; }
    // An unfinished row at the end of a piece has stored and taken back its blob values; the
    // counter goes back to where it stood after the last whole row.
    void ForgetUnfinishedRow() {
        if (TRdaBlobList* blobs = dataSet_.BlobListIfAny()) blobs->RestoreCounter(counterAtRowEnd_);
    }

    void StoreRow(std::string_view image, std::size_t position) override {
        dataSet_.AppendRecord(image);
        ++rows_;
        lastRowEnd_ = position;
        counterAtRowEnd_ = BlobCounter();
        if (progress_) progress_(base_ + position);
    }

    std::int32_t StoreBlob(std::int32_t fieldNumber, std::string_view bytes) override {
        if (!blobEvents_) return dataSet_.BlobList().Add(fieldNumber, std::string(bytes));
        // With per-blob stream events the handler sees every value before it is stored, the
        // same as for values written through the fields; reading it back passes it again.
        TMemoryStream stream{std::string(bytes)};
        dataSet_.OnStreamEvent(dataSet_, stream, false);
        return dataSet_.BlobList().Add(fieldNumber, std::move(stream.Bytes()));
    }

    void DiscardBlob(std::int32_t id) override { dataSet_.BlobList().Remove(id); }

    TRdaRowsReader& Reader() { return *reader_; }
    void MakeReader() {
        reader_ = std::make_unique<TRdaRowsReader>(dataSet_.RowList()->FieldList());
    }

  private:
    std::int64_t BlobCounter() {
        const TRdaBlobList* blobs = dataSet_.BlobListIfAny();
        return blobs ? blobs->Counter() : 0;
    }

    TRdaCustomDataSet& dataSet_;
    const RowsProgress& progress_;
    bool blobEvents_;
    std::size_t base_ = 0;
    std::size_t lastRowEnd_ = 0;
    std::int64_t counterAtRowEnd_ = 0;
    std::size_t rows_ = 0;
    std::unique_ptr<TRdaRowsReader> reader_;
};

TRowsAppender::TRowsAppender(TRdaCustomDataSet& dataSet, RowsProgress progress)
    : dataSet_(dataSet), progress_(std::move(progress)) {
    if (!dataSet.RowList()) {
        dataSet.EnsureRowList();
        dataSet.BuildLayoutFromDefinitions();
        dataSet.SetTransientRows(true);
    }
    sink_ = std::make_unique<Sink>(dataSet, progress_);
    sink_->MakeReader();
    // The views learn of the rows as they come and sort once at the end.
    dataSet.BeginRowsUpdate();
    updating_ = true;
}

TRowsAppender::~TRowsAppender() {
    try {
        EndUpdate();
    } catch (...) {
        // Only reached when the appender is dropped unfinished; nothing is left to report to.
    }
}

void TRowsAppender::EndUpdate() {
    if (!updating_) return;
    updating_ = false;
    dataSet_.EndRowsUpdate();
}

void TRowsAppender::ReadWindow(std::string_view window, bool last) {
    sink_->StartWindow(consumed_);
    RowsReadResult result;
    try {
        result = sink_->Reader().Read(window, *sink_);
    } catch (...) {
        ended_ = true;
        try {
            EndUpdate();
        } catch (...) {
            // The parse error is the one worth reporting.
        }
        throw;
    }
    if (result.endedByNullRow || last) {
        ended_ = true;
        carry_.clear();
        return;
    }
    sink_->ForgetUnfinishedRow();
    const std::size_t end = sink_->LastRowEnd();
    consumed_ += end;
    // window may be carry_ itself: cut in place, or copy the piece's unfinished row.
    if (window.data() == carry_.data()) {
        carry_.erase(0, end);
    } else {
        carry_.assign(window.substr(end));
    }
    retryAt_ = result.rows == 0 ? carry_.size() * 2 : 0;
}

void TRowsAppender::Feed(std::string_view piece) {
    if (ended_ || piece.empty()) return;
    if (carry_.empty()) return ReadWindow(piece, false);
    carry_.append(piece);
    if (carry_.size() < retryAt_) return;
    ReadWindow(carry_, false);
}

std::size_t TRowsAppender::Finish() {
    if (!ended_) {
        if (!carry_.empty()) {
            ReadWindow(carry_, true);
        } else {
            ended_ = true;
        }
    }
    EndUpdate();
    return sink_->Rows();
}

}  // namespace datasets
