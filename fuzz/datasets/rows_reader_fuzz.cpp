// Reads arbitrary bytes as a field-definition text and a rows text, the two texts a query
// result arrives in. The first two bytes give the length of the definition text; when it
// defines nothing usable, a layout of every slot type is taken instead. Beyond "no crash, no
// read or write outside the texts, images and side list": rows carry the ids 1, 2, 3 ..., every
// blob field with a value names a stored blob, and the same text fed in pieces (as a large reply
// arrives) leaves exactly what the whole text leaves.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "datasets/rda_dataset.h"
#include "datasets/record_image.h"
#include "datasets/transfer_texts.h"
#include "platform/exception.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

const char kEveryType[] =
    "S\x02"
    "1\x02"
    "5\x02\x04"
    "SI\x02"
    "2\x02\x02\x04"
    "I\x02"
    "3\x02\x02\x04"
    "W\x02"
    "4\x02\x02\x04"
    "B\x02"
    "5\x02\x02\x04"
    "F\x02"
    "6\x02\x02\x04"
    "C\x02"
    "7\x02\x02\x04"
    "BCD\x02"
    "8\x02\x02\x04"
    "D\x02"
    "9\x02\x02\x04"
    "T\x02"
    "10\x02\x02\x04"
    "DT\x02"
    "11\x02\x02\x04"
    "BY\x02"
    "12\x02"
    "3\x02\x04"
    "VB\x02"
    "13\x02"
    "2\x02\x04"
    "BL\x02"
    "15\x02\x02\x04"
    "M\x02"
    "16\x02\x02\x04"
    "FC\x02"
    "23\x02"
    "2\x02\x04"
    "WS\x02"
    "24\x02"
    "3\x02\x04"
    "L\x02"
    "25\x02\x02\x04"
    "G\x02"
    "35\x02\x02\x04"
    "TS\x02"
    "36\x02\x02\x04"
    "FB\x02"
    "37\x02\x02\x04"
    "CUR\x02"
    "22\x02\x02\x04";

// Field sizes a server could announce are bounded only by the layout's limits; keep the
// fuzzer's rows small so that it explores parsing, not memory.
constexpr int kMaxRecordLength = 1 << 16;

// The definitions applied, or the layout of every type when they give nothing usable.
void Prepare(TRdaDataSet& ds, std::string_view definitions) {
    try {
        datasets::ApplyFieldDefinitions(ds, definitions);
        ds.CreateTransientRowList();
    } catch (const Exception&) {
        ds.ClearFieldDefinitions();
    }
    if (ds.FastFields().empty() || !ds.RowList() ||
        ds.RowList()->RecordLength() > kMaxRecordLength) {
        ds.ClearFieldDefinitions();
        datasets::ApplyFieldDefinitions(ds, kEveryType);
        ds.CreateTransientRowList();
    }
}

// Everything a rows text leaves in a dataset.
struct Outcome {
    std::vector<std::string> rows;  // record id, then the image
    std::vector<std::string> blobs;
    std::int64_t blobCounter = 0;
    std::vector<std::size_t> progress;
    std::string error;
    bool operator==(const Outcome&) const = default;
};

Outcome Take(TRdaDataSet& ds, std::vector<std::size_t> progress, std::string error) {
    Outcome out;
    const TRdaDBList& list = *ds.RowList();
    for (int i = 0; i < list.Count(); ++i) {
        out.rows.push_back(std::to_string(list.RecordId(i)) + ":" + std::string(list.Image(i)));
    }
    if (TRdaBlobList* blobs = ds.BlobListIfAny()) {
        for (const TRdaBlobItem& b : *blobs) {
            out.blobs.push_back(std::to_string(b.Id) + "/" + std::to_string(b.FieldNumber) + "/" +
                                b.Data);
        }
        out.blobCounter = blobs->Counter();
    }
    out.progress = std::move(progress);
    out.error = std::move(error);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t split = std::min<std::size_t>(size - 2, data[0] | (data[1] << 8));
    const std::string_view definitions(reinterpret_cast<const char*>(data) + 2, split);
    const std::string_view rows(reinterpret_cast<const char*>(data) + 2 + split, size - 2 - split);

    TRdaDataSet ds;
    Prepare(ds, definitions);
    std::size_t stored = 0;
    std::size_t lastPosition = 0;
    std::vector<std::size_t> progress;
    std::string error;
    try {
        stored = datasets::AppendRows(ds, rows, [&](std::size_t position) {
            Check(position > lastPosition && position <= rows.size());
            lastPosition = position;
            progress.push_back(position);
        });
    } catch (const Exception& e) {
        // A byte or blob field naming no value of its row: the rows before it stay.
        error = e.Message();
    }
    const TRdaDBList& list = *ds.RowList();
    Check(stored <= static_cast<std::size_t>(list.Count()));
    const TRdaFieldList& layout = list.FieldList();
    for (int i = 0; i < list.Count(); ++i) {
        Check(list.RecordId(i) == i + 1);
        const TRdaRecordReader row(layout, list.Image(i));
        for (int k = 0; k < layout.Count(); ++k) {
            if (datasets::IsBlobType(layout[k].Type) && row.HasValue(k)) {
                Check(ds.BlobList().Find(row.BlobId(k)) != nullptr);
            }
        }
    }
    const Outcome whole = Take(ds, std::move(progress), std::move(error));

    // The same text in pieces of a size the input chooses.
    TRdaDataSet pieces;
    Prepare(pieces, definitions);
    std::vector<std::size_t> pieceProgress;
    std::string pieceError;
    try {
        datasets::TRowsAppender appender(
            pieces, [&](std::size_t position) { pieceProgress.push_back(position); });
        const std::size_t step = 1 + size % 37;
        for (std::size_t at = 0; at < rows.size(); at += step) appender.Feed(rows.substr(at, step));
        appender.Finish();
    } catch (const Exception& e) {
        pieceError = e.Message();
    }
    Check(Take(pieces, std::move(pieceProgress), std::move(pieceError)) == whole);
    return 0;
}
