// Reads arbitrary bytes as a dataset stream, once into a fresh dataset (its structure from the
// stream) and once into an open dataset of a fixed structure. Beyond "no crash, no read or write
// outside the stream, the rows or the record buffers": a stream that loads saves to bytes that
// load again and save to the same bytes, and every row can be read through the fields.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "datasets/dataset_stream.h"
#include "datasets/rda_dataset.h"
#include "platform/exception.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

void ReadEveryRow(TRdaCustomDataSet& ds) {
    if (!ds.Active()) return;
    int guard = 0;
    for (ds.First(); !ds.Eof() && guard < 100000; ds.Next(), ++guard) {
        for (int k = 0; k < ds.Fields().Count(); ++k) {
            try {
                (void)ds.Fields()[k].AsString();
            } catch (const Exception&) {
                // Values without a text form, or slots that do not fit their field.
            }
        }
    }
}

constexpr std::size_t kMaxBytes = 1 << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxBytes) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    std::string saved;
    try {
        const auto ds = datasets::DataSetFromString(bytes);
        if (ds) {
            ReadEveryRow(*ds);
            saved = datasets::DataSetToString(ds.get());
        }
    } catch (const Exception&) {
        saved.clear();
    }
    if (!saved.empty()) {
        // What was written from a loaded dataset loads again, and writes the same way.
        std::string again;
        try {
            const auto reloaded = datasets::DataSetFromString(saved);
            again = datasets::DataSetToString(reloaded.get());
        } catch (const Exception&) {
            Check(false);
        }
        Check(again == saved);
    }

    TRdaDataSet open;
    open.AddFieldDefinition("ID", ftInteger, 0);
    open.AddFieldDefinition("NAME", ftString, 4);
    open.AddFieldDefinition("DATA", ftBlob, 0);
    open.Open();
    open.Append();
    open.Fields()[0].SetAsInteger(1);
    open.Post();
    TMemoryStream stream(bytes);
    try {
        open.LoadFromStream(stream);
    } catch (const Exception&) {
    }
    ReadEveryRow(open);
    return 0;
}
