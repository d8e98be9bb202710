#include "datasets/transfer_texts.h"

#include "datasets/field_definitions.h"
#include "datasets/rda_dataset.h"
#include "datasets/rows_reader.h"

namespace datasets {
namespace {

class DataSetRowsSink : public RowsSink {
  public:
    DataSetRowsSink(TRdaCustomDataSet& dataSet, const RowsProgress& progress)
        : dataSet_(dataSet),
          progress_(progress),
          blobEvents_(dataSet.StreamOptions().Contains(ssBlobOnlyStreamEvent) &&
                      dataSet.OnStreamEvent) {}

    void StoreRow(std::string_view image, std::size_t position) override {
        dataSet_.AppendRecord(image);
        if (progress_) progress_(position);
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

  private:
    TRdaCustomDataSet& dataSet_;
    const RowsProgress& progress_;
    bool blobEvents_;
};

}  // namespace

void ApplyFieldDefinitions(TRdaCustomDataSet& dataSet, std::string_view text) {
    dataSet.ClearFieldDefinitions();
    ParseFieldDefinitions(text, [&](const FieldDefinitionRecord& def) {
        dataSet.AddFieldDefinition(def.name, def.type, def.size);
    });
}

std::size_t AppendRows(TRdaCustomDataSet& dataSet, std::string_view text,
                       const RowsProgress& progress) {
    if (!dataSet.RowList()) {
        dataSet.EnsureRowList();
        dataSet.BuildLayoutFromDefinitions();
        dataSet.SetTransientRows(true);
    }
    TRdaRowsReader reader(dataSet.RowList()->FieldList());
    DataSetRowsSink sink(dataSet, progress);
    // The views learn of the rows as they come and sort once at the end.
    dataSet.BeginRowsUpdate();
    RowsReadResult result;
    try {
        result = reader.Read(text, sink);
    } catch (...) {
        try {
            dataSet.EndRowsUpdate();
        } catch (...) {
            // The parse error is the one worth reporting.
        }
        throw;
    }
    dataSet.EndRowsUpdate();
    return result.rows;
}

}  // namespace datasets
