/*
 * Saves and loads a memory dataset as one stream: a header (magic number and option bits), the
 * field layout, the rows, the blobs, then the index and aggregate sections when the options ask
 * for them. Saving walks the row list and its views in that order, and loading reads them back in
 * the same order. Loading cancels any edit, replaces every row, marks each index unsorted and
 * works out the next record id again. A stream without the header is read as a legacy one that
 * starts directly with the field layout. The WithFields variant rebuilds the field definitions
 * from the loaded layout and reopens the dataset, and a static initializer registers a loader so
 * param items can carry nested datasets as stream images.
 */
#include "datasets/dataset_stream.h"

#include <algorithm>
#include <limits>

#include "dataclient/param_field.h"
#include "datasets/db_errors.h"
#include "datasets/field_param_bridge.h"
#include "datasets/rda_dataset.h"
#include "datasets/record_slots.h"
#include "datasets/tagged_values.h"

namespace datasets {
namespace {

// Class names as the stream carries them: the name and its terminating zero byte.
constexpr std::string_view kFieldListClass{"TRdaFieldList", 14};
constexpr std::string_view kRowListClass{"TRdaDBList", 11};
constexpr std::string_view kBlobListClass{"TRdaBlobList", 13};
constexpr std::string_view kIndexesClass{"TRdaIndexes", 12};
constexpr std::string_view kIndexClass{"TRdaIndex", 10};
constexpr std::string_view kAggregatesClass{"TRdaAggregates", 15};
constexpr std::string_view kAggregateClass{"TRdaAggregate", 14};

// Mask of option bits 0 through ssCustom; when a header is read, any bit above ssCustom is dropped
// before the options are stored.
constexpr std::uint32_t kAllStreamOptions = (1u << (ssCustom + 1)) - 1;

// A code outside 0..kLastFieldType, such as -1 from a damaged stream, becomes ftUnknown instead of
// being cast to a value the enum does not have.
TFieldType TypeFromCode(std::int32_t code) {
    return code >= 0 && code <= kLastFieldType ? static_cast<TFieldType>(code) : ftUnknown;
}

// ---- writing ------------------------------------------------------------------------------------

void WriteFieldLayout(TRdaStreamWriter& out, const TRdaFieldList& layout) {
    // Each item is written as number, width, offset, type and name; ReadFieldLayout reads the same
    // five values in the same order.
    out.WriteRawString(kFieldListClass);
    out.WriteListBegin();
    for (const TRdaFieldItem& item : layout) {
        out.WriteInteger(item.Number);
        out.WriteInteger(item.Width);
        out.WriteInteger(item.Offset);
        out.WriteInteger(item.Type);
        out.WriteRawString(item.Name);
    }
    out.WriteListEnd();
}

// Each row is stored as its record id followed by its raw record image; the index section later
// names rows by these ids.
void WriteRows(TRdaStreamWriter& out, const TRdaDBList& rows) {
    out.WriteRawString(kRowListClass);
    out.WriteListBegin();
    for (int i = 0; i < rows.Count(); ++i) {
        out.WriteInteger(rows.RecordId(i));
        out.WriteRawString(rows.Image(i));
    }
    out.WriteListEnd();
}

// Each blob is written as its id, the number of the field it belongs to, and its data.
void WriteBlobs(TRdaStreamWriter& out, const TRdaBlobList& blobs) {
    out.WriteRawString(kBlobListClass);
    out.WriteListBegin();
    for (const TRdaBlobItem& item : blobs) {
        out.WriteInteger(item.Id);
        out.WriteInteger(item.FieldNumber);
        out.WriteTextString(item.Data);
    }
    out.WriteListEnd();
}

// Unlike the list sections, this section uses counted strings and plain 32-bit values, so
// ReadSectionClass can test its class name from a 4-byte length prefix.
void WriteIndexes(TRdaStreamWriter& out, const TRdaIndexes& indexes, const TRdaDBList& rows) {
    out.WriteCountedString(kIndexesClass);
    out.WriteByte(indexes.Maintained() ? 1 : 0);
    const TRdaIndex* selected = indexes.Selected();
    out.WriteCountedString(selected ? std::string_view(selected->Name()) : std::string_view());
    out.WriteInt32(indexes.Count());
    for (int i = 0; i < indexes.Count(); ++i) {
        const TRdaIndex& index = indexes[i];
        out.WriteCountedString(kIndexClass);
        out.WriteCountedString(index.Name());
        out.WriteCountedString(index.Fields());
        // Only the low 8 option bits are kept; the reader masks its value the same way.
        out.WriteInt32(static_cast<std::int32_t>(index.Options().Bits() & 0xFF));
        out.WriteInt32(index.StateBits());
        // A natural-order index stores no row order, and the reader skips the count for it as
        // well.
        if (index.Options().Contains(ioNatural)) continue;
        out.WriteInt32(index.Count());
        // Slots are written as record ids because slots are not kept across a reload; ReadIndexes
        // maps each id back to a slot with IndexOfRecordId.
        for (int k = 0; k < index.Count(); ++k) out.WriteInt32(rows.SlotRecordId(index.SlotAt(k)));
    }
}

void WriteAggregates(TRdaStreamWriter& out, const TRdaAggregates& aggregates) {
    out.WriteCountedString(kAggregatesClass);
    out.WriteByte(aggregates.Active() ? 1 : 0);
    out.WriteInt32(aggregates.Count());
    for (int i = 0; i < aggregates.Count(); ++i) {
        const TRdaAggregate& a = aggregates[i];
        out.WriteCountedString(kAggregateClass);
        // A name that only repeats the default display text is not kept.
        out.WriteCountedString(a.Name() == a.DefaultDisplayText() ? std::string_view()
                                                                  : std::string_view(a.Name()));
        out.WriteCountedString(a.FieldName());
        // The kind goes out as one byte; ReadAggregates rejects any value above akMax.
        out.WriteByte(static_cast<std::uint8_t>(a.AggKind()));
        out.WriteCountedString(a.IndexName());
        out.WriteInt32(a.Level());
        out.WriteByte(a.Active() ? 1 : 0);
    }
}

// ---- reading ------------------------------------------------------------------------------------

void ReadCollectionStart(TRdaStreamReader& in) {
    in.ReadString();  // the class name is not checked
    in.ReadListBegin();
}

// Errors from AddStored become InvalidPropertyValue, while EReadError is rethrown unchanged so a
// truncated stream still reports as a read error.
TRdaFieldList ReadFieldLayout(TRdaStreamReader& in) {
    TRdaFieldList layout;
    ReadCollectionStart(in);
    while (!in.ReadListEndIfAny()) {
        const std::int32_t number = in.ReadInteger();
        const std::int32_t width = in.ReadInteger();
        const std::int32_t offset = in.ReadInteger();
        const std::int32_t type = in.ReadInteger();
        std::string name = in.ReadString();
        try {
            layout.AddStored(number, width, offset, TypeFromCode(type), std::move(name));
        } catch (const EReadError&) {
            throw;
        } catch (const Exception&) {
            InvalidPropertyValue();  // a layout too large for any record
        }
    }
    return layout;
}

void ReadRows(TRdaStreamReader& in, TRdaDBList& rows) {
    ReadCollectionStart(in);
    while (!in.ReadListEndIfAny()) {
        const std::int32_t id = in.ReadInteger();
        const std::string image = in.ReadString();
        rows.Append(id, image);  // cut or zero-filled to the record length
    }
}

void ReadBlobs(TRdaStreamReader& in, TRdaBlobList& blobs) {
    ReadCollectionStart(in);
    while (!in.ReadListEndIfAny()) {
        const std::int32_t id = in.ReadInteger();
        const std::int32_t field = in.ReadInteger();
        blobs.AddLoaded(id, field, in.ReadString());
    }
}

// The class-name check of the index and aggregate sections. On a mismatch, or when the stream
// ends inside it, the position goes back and the section counts as absent.
bool ReadSectionClass(TMemoryStream& stream, std::string_view expected) {
    // Example: kIndexesClass is 12 bytes with its zero and 11 without, so only a length of 12 or
    // 11 followed by the matching name passes. Any other length, or fewer than 4 bytes left,
    // rewinds the stream to start.
    const std::size_t start = stream.Position();
    const std::string_view bare = expected.substr(0, expected.size() - 1);
    const std::string_view lengthBytes = stream.Read(4);
    if (lengthBytes.size() == 4) {
        const std::uint32_t length =
            slots::LoadLE<std::uint32_t>(reinterpret_cast<const std::uint8_t*>(lengthBytes.data()));
        // Also accepted without the terminating zero: the name is the same.
        if (length == expected.size() || length == bare.size()) {
            const std::string_view name = stream.Read(length);
            if (name == expected || name == bare) return true;
        }
    }
    stream.SetPosition(start);
    return false;
}

void ReadIndexes(TRdaCustomDataSet& dataSet, TMemoryStream& stream, TRdaStreamReader& in) {
    TRdaIndexes& indexes = dataSet.Indexes();
    // The indexes are cleared first, so a stream without an index section leaves the dataset with
    // none.
    indexes.Clear();
    if (!ReadSectionClass(stream, kIndexesClass)) return;
    TRdaDBList* rows = dataSet.RowList();
    indexes.SetMaintained(in.ReadByte() != 0);
    const std::string selected = in.ReadCountedString();
    const std::int32_t count = in.ReadCount();
    for (std::int32_t i = 0; i < count; ++i) {
        in.ReadCountedString();  // class name
        std::string name = in.ReadCountedString();
        std::string fields = in.ReadCountedString();
        const auto options =
            TRdaIndexOptions::FromBits(static_cast<std::uint32_t>(in.ReadInt32()) & 0xFF);
        auto state = static_cast<std::uint8_t>(in.ReadInt32() & 0xFF);
        TRdaIndex& index = indexes.Add(std::move(name), std::move(fields), options);
        index.ClearRows();
        if (!options.Contains(ioNatural)) {
            const std::int32_t stored = in.ReadCount();
            for (std::int32_t k = 0; k < stored; ++k) {
                const std::int32_t id = in.ReadInt32();
                // With no row list every id is skipped and the sorted bit is kept; with a row
                // list, an id that matches no row is dropped.
                const int position = rows ? rows->IndexOfRecordId(id) : -1;
                if (position >= 0) {
                    index.AppendStoredRow(rows->SlotAt(position));
                } else if (rows) {
                    // The stored order is now missing a row, so the view no longer counts as
                    // sorted.
                    state = static_cast<std::uint8_t>(state & ~kIndexSorted);
                }
            }
        }
        index.SetStateBits(state);
        // Field names are checked only when a layout is loaded; a name not in it raises
        // DatabaseError prefixed with the dataset's name.
        if (rows && !rows->FieldList().Empty()) {
            const std::string missing = index.Bind(*rows);
            if (!missing.empty()) {
                DatabaseError(FormatMessage("Field '%s' not found", missing), dataSet.Name());
            }
        }
    }
    // Every view either sorts itself afresh now or waits, unsorted, for the next rebuild.
    for (int i = 0; i < indexes.Count(); ++i) {
        TRdaIndex& index = indexes[i];
        index.SetStateBits(static_cast<std::uint8_t>(index.StateBits() & ~kIndexSorted));
    }
    dataSet.SetIndexName(selected);  // raises "Index with name '%s' does not found"
    // All sorted bits were just cleared, so every active index on an open dataset is rebuilt here.
    if (dataSet.Active() && rows) {
        for (int i = 0; i < indexes.Count(); ++i) {
            TRdaIndex& index = indexes[i];
            if (indexes.IsActive(index) && !index.Sorted()) index.Rebuild(*rows);
        }
    }
}

void ReadAggregates(TRdaCustomDataSet& dataSet, TMemoryStream& stream, TRdaStreamReader& in) {
    TRdaAggregates& aggregates = dataSet.Aggregates();
    aggregates.Clear();
    if (!ReadSectionClass(stream, kAggregatesClass)) return;
    const TRdaDBList* rows = dataSet.RowList();
    aggregates.SetActive(in.ReadByte() != 0);
    const std::int32_t count = in.ReadCount();
    for (std::int32_t i = 0; i < count; ++i) {
        in.ReadCountedString();  // class name
        std::string name = in.ReadCountedString();
        std::string fieldName = in.ReadCountedString();
        const std::uint8_t kind = in.ReadByte();
        // The kind is checked before Add, so an out-of-range byte does not create an aggregate for
        // this entry.
        if (kind > akMax) InvalidPropertyValue();
        std::string indexName = in.ReadCountedString();
        const std::int32_t level = in.ReadInt32();
        const bool active = in.ReadByte() != 0;
        TRdaAggregate& a = aggregates.Add();
        a.SetName(std::move(name));
        a.SetFieldName(std::move(fieldName));
        a.SetAggKind(static_cast<TRdaAggKind>(kind));
        a.SetIndexName(std::move(indexName));
        a.SetLevel(level);
        a.SetActive(active);
        // An aggregate that fails to bind raises only when it names a field.
        if (rows && !rows->FieldList().Empty() && !a.Bind(*rows) && !a.FieldName().empty()) {
            DatabaseError(FormatMessage("Field '%s' not found", a.FieldName()), dataSet.Name());
        }
        // Invalidate runs for every aggregate read, even one that did not bind.
        a.Invalidate();
    }
}

// The counter a loaded dataset continues from: the highest record id plus one.
void ContinueRecordIds(TRdaCustomDataSet& dataSet) {
    // Example: ids 3, 7 and 5 give a highest id of 7, so the counter continues at 8. An empty or
    // missing row list restarts it at 0. At INT32_MAX the counter stays at that value rather than
    // overflowing, and SkipUsedRecordIds is left to move it on.
    const TRdaDBList* rows = dataSet.RowList();
    if (!rows || rows->Empty()) {
        dataSet.SetNextRecordId(0);
        return;
    }
    std::int32_t highest = std::numeric_limits<std::int32_t>::min();
    for (int i = 0; i < rows->Count(); ++i) highest = std::max(highest, rows->RecordId(i));
    dataSet.SetNextRecordId(highest < std::numeric_limits<std::int32_t>::max() ? highest + 1
                                                                               : highest);
    dataSet.SkipUsedRecordIds();
}

}  // namespace

// ---- the whole stream
// -----------------------------------------------------------------------------

void SaveDataSetStream(TRdaCustomDataSet& dataSet, TMemoryStream& stream) {
    TRdaStreamWriter out(stream);
    const TRdaStreamSaveOptions options = dataSet.StreamOptions();
    // The loader compares the first 4 bytes with this magic to tell a headed stream from a legacy
    // one.
    out.WriteInt32(static_cast<std::int32_t>(kDataSetStreamMagic));
    out.WriteInt32(static_cast<std::int32_t>(options.Bits()));
    // Without a row list only the header is written, followed by the stream event when one
    // applies.
    if (TRdaDBList* rows = dataSet.RowList()) {
        WriteFieldLayout(out, rows->FieldList());
        WriteRows(out, *rows);
        WriteBlobs(out, dataSet.BlobList());
        if (options.Contains(ssIndexes)) WriteIndexes(out, dataSet.Indexes(), *rows);
        if (options.Contains(ssAggregates)) WriteAggregates(out, dataSet.Aggregates());
        if (dataSet.Active()) dataSet.RowsChanged();
    }
    // When saving, the handler runs after everything is written and receives false; when loading,
    // it runs before anything is read and receives true.
    if (!options.Contains(ssBlobOnlyStreamEvent) && dataSet.OnStreamEvent) {
        dataSet.OnStreamEvent(dataSet, stream, false);
    }
}

void LoadDataSetStream(TRdaCustomDataSet& dataSet, TMemoryStream& stream) {
    TRdaStreamReader in(stream);
    // With ssRdaLegacy already set, header detection is skipped and reading starts at the stream's
    // current position.
    if (!dataSet.StreamOptions().Contains(ssRdaLegacy)) {
        if (!dataSet.StreamOptions().Contains(ssBlobOnlyStreamEvent) && dataSet.OnStreamEvent) {
            dataSet.OnStreamEvent(dataSet, stream, true);
            // Reading starts again from position 0 whatever the handler did with the stream.
            stream.SetPosition(0);
        }
        const std::size_t start = stream.Position();
        const std::string_view magic = stream.Read(4);
        if (magic.size() == 4 && slots::LoadLE<std::uint32_t>(reinterpret_cast<const std::uint8_t*>(
                                     magic.data())) == kDataSetStreamMagic) {
            const auto bits = static_cast<std::uint32_t>(in.ReadInt32());
            // Only the known option bits are kept, which decides whether the index and aggregate
            // sections are read later.
            dataSet.SetStreamOptions(TRdaStreamSaveOptions::FromBits(bits & kAllStreamOptions));
        } else {
            // No header: the stream starts with the field layout.
            dataSet.SetStreamOptions({ssRdaLegacy});
            stream.SetPosition(start);
        }
    }
    TRdaDBList* rows = dataSet.RowList();
    // Without a row list nothing more is read.
    if (!rows) return;

    // Edits in progress refer to rows that are about to go.
    if (dataSet.State() == dsEdit || dataSet.State() == dsInsert) dataSet.Cancel();

    TRdaFieldList layout = ReadFieldLayout(in);
    // An open dataset's record buffers are laid out for its current record length; a stream of
    // another structure cannot be shown through them.
    if (dataSet.Active() && layout.RecordSize() != rows->RecordLength()) InvalidPropertyValue();
    // The old rows go, and the new layout sets the record length before any row is read, because
    // Append cuts or zero-fills each image to that length.
    dataSet.SetNextRecordId(0);
    dataSet.RemoveAllRows();
    rows->FieldList() = std::move(layout);
    rows->UpdateRecordLength();
    dataSet.Indexes().UnbindAll();
    dataSet.Aggregates().RowsChanged();
    // When reading fails partway, the rows read so far stay. The indexes are told the rows were
    // cleared and marked unsorted, the id counter continues past the rows read, and the exception
    // is rethrown.
    try {
        ReadRows(in, *rows);
    } catch (...) {
        dataSet.Indexes().RowsCleared();
        for (int i = 0; i < dataSet.Indexes().Count(); ++i) {
            TRdaIndex& index = dataSet.Indexes()[i];
            index.SetStateBits(static_cast<std::uint8_t>(index.StateBits() & ~kIndexSorted));
        }
        ContinueRecordIds(dataSet);
        throw;
    }
    // The views learnt nothing of the rows read: they sort again when next used.
    for (int i = 0; i < dataSet.Indexes().Count(); ++i) {
        TRdaIndex& index = dataSet.Indexes()[i];
        index.ClearRows();
        index.SetStateBits(static_cast<std::uint8_t>(index.StateBits() & ~kIndexSorted));
    }
    // The counter is worked out here from the rows and again after the optional sections.
    ContinueRecordIds(dataSet);

    TRdaBlobList& blobs = dataSet.BlobList();
    blobs.Clear();
    ReadBlobs(in, blobs);

    const TRdaStreamSaveOptions options = dataSet.StreamOptions();
    if (options.Contains(ssIndexes)) ReadIndexes(dataSet, stream, in);
    if (options.Contains(ssAggregates)) ReadAggregates(dataSet, stream, in);

    ContinueRecordIds(dataSet);
    if (dataSet.Active()) {
        // An open dataset sorts its views and moves to the first record so the window shows a row
        // of the new data.
        dataSet.RebuildIndexes();
        dataSet.First();
    }
}

void LoadDataSetStreamWithFields(TRdaCustomDataSet& dataSet, TMemoryStream& stream) {
    // The dataset is closed and its old definitions, rows and field definitions are dropped before
    // the stream replaces the structure.
    dataSet.Close();
    dataSet.ClearFieldDefinitions();
    dataSet.ReleaseRows();
    dataSet.FieldDefs().Clear();
    // A fresh row list keeps LoadDataSetStream from stopping at its null check, and the
    // dereference below relies on it.
    dataSet.EnsureRowList();

    LoadDataSetStream(dataSet, stream);

    TRdaDBList& rows = *dataSet.RowList();
    for (const TRdaFieldItem& item : rows.FieldList()) {
        // One field definition is added for each stored layout item, using the item's name, type
        // and declared size.
        dataSet.AddFieldDefinition(item.Name, item.Type, item.DeclaredSize());
    }
    // When the dataset has no fields or the stream carried an empty layout, the layout is built
    // from the definitions instead.
    if (dataSet.Fields().Empty() || rows.FieldList().Empty()) {
        dataSet.BuildLayoutFromDefinitions();
    }
    rows.UpdateRecordLength();

    dataSet.Open();
    // Opening can change the row list, so the id counter is worked out again before the refresh
    // reads the current record.
    ContinueRecordIds(dataSet);
    dataSet.Refresh();
}

std::string DataSetToString(TRdaCustomDataSet* dataSet) {
    // A null dataset gives an empty string, and DataSetFromString maps an empty string back to
    // null.
    if (!dataSet) return {};
    TMemoryStream stream;
    dataSet->SaveToStream(stream);
    return std::move(stream.Bytes());
}

std::unique_ptr<TRdaDataSet> DataSetFromString(std::string_view bytes) {
    // Empty bytes give null instead of a dataset with no structure.
    if (bytes.empty()) return nullptr;
    auto dataSet = std::make_unique<TRdaDataSet>();
    TMemoryStream stream{std::string(bytes)};
    dataSet->LoadFromStreamWithFields(stream);
    return dataSet;
}

void InstallParamDataSetLoader() {
    // Each image passed in loads into a new dataset that the param wrapper takes ownership of; an
    // empty image gives null.
    SetParamDataSetLoader([](const std::string& image) -> std::unique_ptr<IRdaParamDataSet> {
        std::unique_ptr<TRdaDataSet> dataSet = DataSetFromString(image);
        if (!dataSet) return nullptr;
        return std::make_unique<TRdaOwningParamDataSet>(std::move(dataSet));
    });
}

namespace {
// Programs that carry the dataset streams can read nested datasets from param items.
const bool kLoaderInstalled = (InstallParamDataSetLoader(), true);
}  // namespace

}  // namespace datasets
