// Dataset streams: the bytes of a saved dataset, save and reload of every slot type and of blob
// values, streams without header, the optional index and aggregate sections, stream events, and
// damaged streams that must fail cleanly. Also the datasets param items carry.
#include "datasets/dataset_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "dataclient/param_item.h"
#include "datasets/db_errors.h"
#include "datasets/field_param_bridge.h"
#include "datasets/rda_dataset.h"
#include "datasets/record_image.h"
#include "datasets/transfer_texts.h"

namespace {

using namespace std::string_literals;

// Hex writes each byte as two uppercase hex digits with single spaces between them, so "\x0C\xFF"
// becomes "0C FF" and empty input gives "". Tests compare these strings rather than the raw bytes,
// so a mismatch prints a readable position instead of binary.
std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        // c is an unsigned char, so bytes above 0x7F still give nibbles from 0 to 15 and never
        // index digits with a negative value.
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Le32 copies v's four bytes in host order. On a little-endian host Le32(4) gives "\x04\0\0\0" and
// Le32(-1) gives four 0xFF bytes.
std::string Le32(std::int32_t v) {
    std::string s(4, '\0');
    std::memcpy(s.data(), &v, 4);
    return s;
}

// One integer field ID and one row with the value 7 and record id 1.
void MakeExample(TRdaDataSet& ds) {
    // The tests reuse this dataset as a small source. Its value 7 and bookmark 1 are what the
    // reload checks look for.
    ds.AddFieldDefinition("ID", ftInteger, 0);
    ds.Open();
    ds.Append();
    ds.FieldByName("ID").SetAsInteger(7);
    ds.Post();
}

// The exact bytes DataSetToString must produce for MakeExample. The pieces are joined with the s
// suffix so that embedded zero bytes stay in the string instead of ending the literal. Other tests
// use substr(8) to take off the eight-byte header.
const std::string kExampleStream =
    "\x69\xA8\xFE\x26\x88\x00\x00\x00"s +
    "\x06\x0E"
    "TRdaFieldList\0"s +
    "\x01\x02\x01\x02\x04\x02\x00\x02\x03\x06\x02"
    "ID\x00"s +
    "\x06\x0B"
    "TRdaDBList\0"s +
    "\x01\x02\x01\x06\x0C\x07\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00"s +
    "\x06\x0D"
    "TRdaBlobList\0"s +
    "\x01\x00"s +
    "\x0C\x00\x00\x00"
    "TRdaIndexes\0"s +
    "\x01\x00\x00\x00\x00\x00\x00\x00\x00"s +
    "\x0F\x00\x00\x00"
    "TRdaAggregates\0"s +
    "\x01\x00\x00\x00\x00"s;

TEST(DataSetStream, TheExampleDataSetIsWrittenByteForByte) {
    TRdaDataSet ds;
    MakeExample(ds);
    EXPECT_EQ(Hex(datasets::DataSetToString(&ds)), Hex(kExampleStream));
    // Both empty directions hold: a null dataset saves as an empty string, and an empty string
    // loads as a null dataset.
    EXPECT_EQ(datasets::DataSetToString(nullptr), "");
    EXPECT_EQ(datasets::DataSetFromString(""), nullptr);

    const auto loaded = datasets::DataSetFromString(kExampleStream);
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->Active());
    EXPECT_EQ(loaded->FastFields(), std::vector<std::string>{"ID,3,0"});
    // The lowercase "id" still finds the field, so this lookup does not depend on the case of the
    // name.
    EXPECT_EQ(loaded->FieldByName("id").AsInteger(), 7);
    EXPECT_EQ(loaded->GetBookmark(), TBookmark(1));
    // The loaded dataset takes its options from the stream, here the ssIndexes and ssAggregates
    // the example was saved with.
    EXPECT_EQ(loaded->StreamOptions(), TRdaStreamSaveOptions({ssIndexes, ssAggregates}));
}

// A dataset holding every slot type, a null in each, a deleted row (ids 1, 3, 4) and blob values
// with bytes of every value.
std::unique_ptr<TRdaDataSet> EveryTypeDataSet() {
    auto ds = std::make_unique<TRdaDataSet>();
    const std::vector<std::pair<std::string, std::pair<TFieldType, int>>> defs = {
        {"S", {ftString, 8}},       {"SI", {ftSmallint, 0}},  {"I", {ftInteger, 0}},
        {"W", {ftWord, 0}},         {"B", {ftBoolean, 0}},    {"F", {ftFloat, 0}},
        {"C", {ftCurrency, 0}},     {"BCD", {ftBCD, 0}},      {"D", {ftDate, 0}},
        {"T", {ftTime, 0}},         {"DT", {ftDateTime, 0}},  {"BY", {ftBytes, 3}},
        {"VB", {ftVarBytes, 4}},    {"AI", {ftAutoInc, 0}},   {"BL", {ftBlob, 0}},
        {"M", {ftMemo, 0}},         {"G", {ftGraphic, 0}},    {"FM", {ftFmtMemo, 0}},
        {"TB", {ftTypedBinary, 0}}, {"FC", {ftFixedChar, 2}}, {"WS", {ftWideString, 3}},
        {"L", {ftLargeint, 0}},     {"NDS", {ftDataSet, 4}},  {"OB", {ftOraBlob, 0}},
        {"OC", {ftOraClob, 0}},     {"GU", {ftGuid, 38}},     {"TS", {ftTimeStamp, 0}},
        {"FB", {ftFMTBcd, 0}},      {"VAR", {ftVariant, 0}},
    };
    // There are 29 definitions, one per slot type, and every row string below must give a value to
    // each of them in this order.
    for (const auto& [name, def] : defs) ds->AddFieldDefinition(name, def.first, def.second);
    // A row list has to exist before Open so that AppendRows can fill it from the encoded row
    // text.
    ds->CreateTransientRowList();
    std::string binary;
    // binary holds all 256 byte values from 255 down to 0, so the blob save must keep zero bytes
    // and high bytes alike.
    for (int b = 255; b >= 0; --b) binary += static_cast<char>(b);
    // run builds a length-prefixed value: a leading byte, the four-byte length from Le32, the
    // bytes themselves, and the \x02 that also follows each plain text value in row.
    const auto run = [](const std::string& bytes) {
        return "\x06"s + Le32(static_cast<std::int32_t>(bytes.size())) + bytes + "\x02";
    };
    // dbl carries a double as its eight raw host-order bytes, between its own leading byte and the
    // same trailing \x02.
    const auto dbl = [](double v) {
        std::string s(8, '\0');
        std::memcpy(s.data(), &v, 8);
        return "\x05"s + s + "\x02";
    };
    std::string row =
        "text\x02-7\x02"
        "100000\x02"
        "65000\x02"
        "1\x02" +
        dbl(-1.75) + dbl(3.25) + "12.3456\x02" + dbl(46003.25) + dbl(0.5) + dbl(46003.75) +
        run("abc") + run("wxyz") + "5\x02" + run(binary) + run("memo \xE9t\xE9") + run("g") +
        run("fm") + run("tb") +
        "XY\x02"
        "\xC4\xD6\xDC\x02"
        "-5000000000\x02" +
        run("nested") + run("ob") + run("oc") + "{12345678-1234-1234-1234-123456789012}\x02" +
        dbl(46003.5) +
        "-1.5\x02"
        "v\x02\x04";
    const std::string nulls = std::string(29 * 2, '\0');
    std::string nullRow;
    // Each of the 29 fields gets the \x03 value, which makes this row the one with a null in every
    // field.
    for (int i = 0; i < 29; ++i) nullRow += "\x03\x02";
    nullRow += "\x04";
    // Four rows are appended in this order: full, all-null, full, full.
    datasets::AppendRows(*ds, row + nullRow + row + row);
    ds->Open();
    // First followed by two Next calls lands on the third row, which Delete then removes.
    ds->First();
    ds->Next();
    ds->Next();
    ds->Delete();                 // record id 3 goes: 1, 2, 4 stay
    ds->SetTransientRows(false);  // keep the rows across close, as a loaded dataset does
    // Because transient rows were switched off just above, the rows survive this Close, and the
    // caller gets back a closed dataset that still has rows to save.
    ds->Close();
    return ds;
}

TEST(DataSetStream, SaveAndReloadKeepsStructureRowsIdsAndBlobs) {
    auto original = EveryTypeDataSet();
    const std::string bytes = datasets::DataSetToString(original.get());
    const auto copy = datasets::DataSetFromString(bytes);
    ASSERT_NE(copy, nullptr);

    // The row lists are compared directly, not through fields, so record ids and raw images are
    // checked byte for byte.
    const TRdaDBList& a = *original->RowList();
    const TRdaDBList& b = *copy->RowList();
    ASSERT_EQ(b.FieldList().Count(), a.FieldList().Count());
    for (int k = 0; k < a.FieldList().Count(); ++k) {
        EXPECT_EQ(b.FieldList()[k].Name, a.FieldList()[k].Name);
        EXPECT_EQ(b.FieldList()[k].Type, a.FieldList()[k].Type);
        EXPECT_EQ(b.FieldList()[k].DeclaredSize(), a.FieldList()[k].DeclaredSize());
        // Offset is compared as well, so the rebuilt layout must place every field at the same
        // byte position.
        EXPECT_EQ(b.FieldList()[k].Offset, a.FieldList()[k].Offset);
    }
    EXPECT_EQ(copy->FastFields(), original->FastFields());
    ASSERT_EQ(b.Count(), 3);
    for (int i = 0; i < a.Count(); ++i) {
        EXPECT_EQ(b.RecordId(i), a.RecordId(i));
        EXPECT_EQ(Hex(std::string(b.Image(i))), Hex(std::string(a.Image(i))));
    }
    // The gap left by the deleted row survives the reload: the last row keeps id 4 and is not
    // renumbered to 3.
    EXPECT_EQ(b.RecordId(2), 4);
    ASSERT_EQ(copy->BlobList().Count(), original->BlobList().Count());
    for (int i = 0; i < original->BlobList().Count(); ++i) {
        EXPECT_EQ(copy->BlobList()[i].Id, original->BlobList()[i].Id);
        EXPECT_EQ(copy->BlobList()[i].FieldNumber, original->BlobList()[i].FieldNumber);
        EXPECT_EQ(copy->BlobList()[i].Data, original->BlobList()[i].Data);
    }
    // Read through the fields as any user would.
    copy->First();
    EXPECT_EQ(copy->FieldByName("S").AsString(), "text");
    // 256 is the full length of binary, so no byte was lost or changed in size.
    EXPECT_EQ(copy->FieldByName("BL").AsBytes().size(), 256u);
    EXPECT_EQ(copy->FieldByName("M").AsString(), "memo \xE9t\xE9");
    // The next row added continues after the highest record id.
    copy->Append();
    copy->FieldByName("I").SetAsInteger(1);
    copy->Post();
    // The new bookmark goes above 4, so the next id follows the highest stored id rather than the
    // row count of 3.
    EXPECT_GT(*copy->GetBookmark(), 4);
    // And the copy saves to the same bytes (its options came from the stream).
    copy->Last();
    // Removing the row just added brings the copy back to the original's rows, and its stream must
    // then equal bytes exactly.
    copy->Delete();
    EXPECT_EQ(Hex(datasets::DataSetToString(copy.get())), Hex(bytes));
}

TEST(DataSetStream, AStreamWithoutHeaderIsReadAsLegacy) {
    TRdaDataSet ds;
    MakeExample(ds);
    ds.SetStreamOptions({ssRdaLegacy});
    const std::string withHeader = datasets::DataSetToString(&ds);
    // A legacy dataset still writes the header, and the sections its options name (none here).
    EXPECT_EQ(withHeader.substr(0, 8), "\x69\xA8\xFE\x26\x01\x00\x00\x00"s);
    // Taking off the first eight bytes leaves the same sections without the header.
    const std::string headerless = withHeader.substr(8);

    const auto loaded = datasets::DataSetFromString(headerless);
    // A stream that has no header loads with ssRdaLegacy as its options.
    EXPECT_EQ(loaded->StreamOptions(), TRdaStreamSaveOptions({ssRdaLegacy}));
    EXPECT_EQ(loaded->FieldByName("ID").AsInteger(), 7);

    // The example stream without its header: layout, rows and blobs are read, the index and
    // aggregate bytes after them are left alone.
    const auto trimmed = datasets::DataSetFromString(kExampleStream.substr(8));
    EXPECT_EQ(trimmed->StreamOptions(), TRdaStreamSaveOptions({ssRdaLegacy}));
    EXPECT_EQ(trimmed->FieldByName("ID").AsInteger(), 7);

    // A dataset that expects no header reads one as data: its first byte is no tag.
    TRdaDataSet legacy;
    legacy.SetStreamOptions({ssRdaLegacy});
    // This dataset already has ssRdaLegacy set, so it treats the header bytes as data and fails
    // with "Invalid property value".
    TMemoryStream stream(kExampleStream);
    try {
        legacy.LoadFromStreamWithFields(stream);
        ADD_FAILURE() << "no error";
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), "Invalid property value");
    }
}

TEST(DataSetStream, TheStreamsOptionsGovernTheLoad) {
    TRdaDataSet source;
    MakeExample(source);
    // With the second row's 9, the descending index gives the order 9, 7 and the sum comes to 7 +
    // 9 = 16.
    source.Indexes().Add("DOWN", "ID", {ioDescending});
    TRdaAggregate& sum = source.Aggregates().Add();
    sum.SetFieldName("ID");
    sum.SetAggKind(akSum);
    source.Append();
    source.FieldByName("ID").SetAsInteger(9);
    source.Post();
    source.SetIndexName("DOWN");
    const std::string bytes = datasets::DataSetToString(&source);

    TRdaDataSet target;
    // The target asks for ssCustom, yet after the load it reports the options the stream carried.
    target.SetStreamOptions({ssCustom});
    TMemoryStream stream(bytes);
    // The target defines no fields, so the layout and the rows come from the stream alone.
    target.LoadFromStreamWithFields(stream);
    EXPECT_EQ(target.StreamOptions(), TRdaStreamSaveOptions({ssIndexes, ssAggregates}));
    ASSERT_EQ(target.Indexes().Count(), 1);
    EXPECT_EQ(target.IndexName(), "DOWN");
    std::vector<int> order;
    for (target.First(); !target.Eof(); target.Next()) {
        order.push_back(target.FieldByName("ID").AsInteger());
    }
    EXPECT_EQ(order, (std::vector<int>{9, 7}));
    ASSERT_EQ(target.Aggregates().Count(), 1);
    EXPECT_EQ(target.Aggregates()[0].Name(), "");  // it only repeated "SUM(ID)"
    EXPECT_EQ(VarToDouble(target.Aggregates()[0].Value(*target.RowList())), 16.0);

    // Without ssIndexes the saved stream has no index section at all.
    source.SetStreamOptions({ssAggregates});
    // Each section is detected by searching for its name in the saved bytes.
    const std::string noIndexes = datasets::DataSetToString(&source);
    EXPECT_EQ(noIndexes.find("TRdaIndexes"), std::string::npos);
    EXPECT_NE(noIndexes.find("TRdaAggregates"), std::string::npos);
}

TEST(DataSetStream, MissingOrForeignSectionsCountAsAbsent) {
    TRdaDataSet source;
    MakeExample(source);
    TRdaAggregate& count = source.Aggregates().Add();
    count.SetAggKind(akCount);
    count.SetName("Rows");
    const std::string full = datasets::DataSetToString(&source);
    // The sections are found by the bytes that begin them. indexAt is where the index section
    // starts.
    const std::size_t indexAt = full.find("\x0C\x00\x00\x00TRdaIndexes"s);
    const std::size_t aggregateAt = full.find("\x0F\x00\x00\x00TRdaAggregates"s);
    ASSERT_NE(indexAt, std::string::npos);

    // The index section left out: the aggregate section is found where the index section was.
    const auto noIndex =
        datasets::DataSetFromString(full.substr(0, indexAt) + full.substr(aggregateAt));
    ASSERT_EQ(noIndex->Aggregates().Count(), 1);
    EXPECT_EQ(noIndex->Aggregates()[0].Name(), "Rows");
    // A section under another name is no index section either.
    std::string renamed = full;
    // indexAt + 4 is the 'T' of the searched name. Changing it drops both optional sections, while
    // the rows still load.
    renamed[indexAt + 4] = 'X';
    const auto foreign = datasets::DataSetFromString(renamed);
    EXPECT_EQ(foreign->Indexes().Count(), 0);
    EXPECT_EQ(foreign->Aggregates().Count(), 0);
    EXPECT_EQ(foreign->FieldByName("ID").AsInteger(), 7);
    // Both sections cut off at the end.
    const auto bare = datasets::DataSetFromString(full.substr(0, indexAt));
    EXPECT_EQ(bare->RecordCount(), 1);
}

TEST(DataSetStream, SelectedIndexAndFieldNamesMustExist) {
    TRdaDataSet source;
    MakeExample(source);
    source.Indexes().Add("BYID", "ID");
    source.SetIndexName("BYID");
    std::string bytes = datasets::DataSetToString(&source);
    // The selected name is stored right after the maintenance flag.
    const std::size_t selectedAt = bytes.find("BYID");
    ASSERT_NE(selectedAt, std::string::npos);
    std::string wrongSelection = bytes;
    wrongSelection[selectedAt] = 'Z';
    try {
        datasets::DataSetFromString(wrongSelection);
        ADD_FAILURE() << "no error";
    } catch (const EReadError&) {
        // EReadError is caught first, so a read error counts as a failure. Only other Exception
        // types reach the message check, which quotes the changed name "ZYID".
        ADD_FAILURE() << "wrong class";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Index with name 'ZYID' does not found");
    }
    // An index over a field the layout does not have.
    std::string wrongField = bytes;
    // The search starts after "TRdaIndex\0" so that it matches the index's field list and not the
    // layout's field name. Offset 4 is the 'I', which turns the name into "QD".
    const std::size_t fieldsAt = bytes.find("\x02\x00\x00\x00ID"s, bytes.find("TRdaIndex\0"s));
    ASSERT_NE(fieldsAt, std::string::npos);
    wrongField[fieldsAt + 4] = 'Q';
    try {
        datasets::DataSetFromString(wrongField);
        ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Field 'QD' not found");
    }
}

TEST(DataSetStream, StreamEventsSeeTheWholeStream) {
    TRdaDataSet source;
    MakeExample(source);
    std::vector<bool> calls;
    // XOR with 0x5A undoes itself when applied twice, so one function both enciphers on save and
    // deciphers on load. calls records whether each call was made while loading.
    const auto cipher = [&](TRdaCustomDataSet&, TMemoryStream& stream, bool loading) {
        calls.push_back(loading);
        for (char& c : stream.Bytes()) c = static_cast<char>(c ^ 0x5A);
    };
    source.OnStreamEvent = cipher;
    const std::string enciphered = datasets::DataSetToString(&source);
    EXPECT_EQ(calls, std::vector<bool>{false});
    EXPECT_NE(enciphered, kExampleStream);

    TRdaDataSet target;
    target.OnStreamEvent = cipher;
    TMemoryStream stream(enciphered);
    // The load still succeeds from position 5, because reading starts at 0 once the event has run.
    stream.SetPosition(5);  // reading starts at 0 after the event
    target.LoadFromStreamWithFields(stream);
    EXPECT_EQ(calls, (std::vector<bool>{false, true}));
    EXPECT_EQ(target.FieldByName("ID").AsInteger(), 7);

    // Per-blob events replace the whole-stream calls.
    source.SetStreamOptions({ssBlobOnlyStreamEvent, ssIndexes, ssAggregates});
    calls.clear();
    const std::string plain = datasets::DataSetToString(&source);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(plain.substr(8), kExampleStream.substr(8));
}

TEST(DataSetStream, LoadingIntoAnOpenDataSetReplacesItsRows) {
    TRdaDataSet source;
    MakeExample(source);
    for (int v : {8, 9}) {
        source.Append();
        source.FieldByName("ID").SetAsInteger(v);
        source.Post();
    }
    TMemoryStream stream;
    source.SaveToStream(stream);

    TRdaDataSet target;
    // The target is already open with its own row and sits on its last row when the load replaces
    // it.
    MakeExample(target);
    target.Last();
    stream.SetPosition(0);
    target.LoadFromStream(stream);
    EXPECT_TRUE(target.Active());
    EXPECT_EQ(target.RecordCount(), 3);
    EXPECT_EQ(target.FieldByName("ID").AsInteger(), 7);  // moved to the first row
    // Three rows, 7, 8 and 9, were loaded, and the next record id is 4.
    EXPECT_EQ(target.NextRecordId(), 4);

    // A stream of another structure cannot be shown through the open dataset's buffers.
    TRdaDataSet wide;
    wide.AddFieldDefinition("NAME", ftString, 30);
    wide.Open();
    TMemoryStream other;
    wide.SaveToStream(other);
    other.SetPosition(0);
    // The single string layout does not match the open target, so the load throws and the target
    // keeps its three rows.
    EXPECT_THROW(target.LoadFromStream(other), EReadError);
    EXPECT_EQ(target.RecordCount(), 3);
}

// Every prefix and many damaged copies of a real stream: only read errors (or a clean partial
// load), never a read or write outside the bytes, the rows or the buffers.
TEST(DataSetStream, DamagedStreamsFailCleanly) {
    auto original = EveryTypeDataSet();
    // A two-field index and an aggregate are added so the damaged bytes also reach those sections.
    original->Indexes().Add("BYI", "I;S", {ioCaseInsensitive});
    TRdaAggregate& max = original->Aggregates().Add();
    max.SetFieldName("F");
    max.SetAggKind(akMax);
    const std::string bytes = datasets::DataSetToString(original.get());

    // load turns each outcome into a string: "ok", the EReadError message, or the message prefixed
    // with "other: " for any other Exception. An unexpected kind of failure therefore shows up in
    // the assertion text.
    const auto load = [](const std::string& data) {
        TRdaDataSet ds;
        TMemoryStream stream(data);
        try {
            ds.LoadFromStreamWithFields(stream);
            return std::string("ok");
        } catch (const EReadError& e) {
            return e.Message();
        } catch (const Exception& e) {
            return "other: " + e.Message();
        }
    };
    // Shorter than the magic value: read as a stream without header, whose first byte is no tag.
    EXPECT_EQ(load(bytes.substr(0, 3)), "Invalid property value");
    // Every prefix from 4 bytes up to one byte short of the full stream must end in a read error
    // or a partial load that reports "ok", never in another kind of exception.
    for (std::size_t n = 4; n < bytes.size(); ++n) {
        const std::string outcome = load(bytes.substr(0, n));
        EXPECT_TRUE(outcome == "Stream read error" || outcome == "ok") << n << " " << outcome;
    }
    // The fixed seed 3 makes the 3000 damaged copies the same on every run. Each copy gets three
    // random positions overwritten with random bytes, and only the fact that load returns is
    // checked.
    std::mt19937 random(3);
    for (int round = 0; round < 3000; ++round) {
        std::string damaged = bytes;
        for (int k = 0; k < 3; ++k) {
            damaged[random() % damaged.size()] = static_cast<char>(random());
        }
        load(damaged);
    }

    // Lengths and counts that run past the end or below zero.
    TRdaStreamSaveOptions none;
    // The header is built from empty options, so no optional sections follow the rows.
    const std::string header = "\x69\xA8\xFE\x26"s + Le32(static_cast<std::int32_t>(none.Bits()));
    const std::string layout =
        "\x06\x0E"
        "TRdaFieldList\0"s +
        "\x01\x00"s;
    // A declared length that runs past the bytes that follow is a read error, while a negative
    // one, here -2, is an invalid value.
    EXPECT_EQ(load(header + "\x0C" + Le32(0x7FFFFFFF) + "abc"), "Stream read error");
    EXPECT_EQ(load(header + "\x0C" + Le32(-2) + "abc"), "Invalid property value");
    EXPECT_EQ(load(header + "\x12" + Le32(0x40000000) + "ab"), "Stream read error");
    EXPECT_EQ(load(header + "\x14" + Le32(-1)), "Invalid property value");
    EXPECT_EQ(load(header + "\x06\x03"
                            "TRd"),
              "Stream read error");
    EXPECT_EQ(load(header + layout + "\x06\x01X\x02"), "Invalid property value");      // no 0x01
    EXPECT_EQ(load(header + layout + "\x06\x01X\x01\x07"), "Invalid property value");  // tag 7
    EXPECT_EQ(load(header + layout + "\x06\x01X\x01"), "Stream read error");
    const std::string indexes =
        "\x0C\x00\x00\x00"
        "TRdaIndexes\0"s +
        "\x01"s + Le32(0);
    // This header's option bits differ from header, so the index section is read after the layout
    // and the bytes that follow it.
    const std::string withIndexes = "\x69\xA8\xFE\x26\x08\x00\x00\x00"s + layout +
                                    "\x06\x01X\x01\x00"
                                    "\x06\x01X\x01\x00"s;
    // After the index section, a count of -1 is rejected as invalid, while 1000 with nothing
    // behind it runs out of bytes.
    EXPECT_EQ(load(withIndexes + indexes + Le32(-1)), "Invalid property value");
    EXPECT_EQ(load(withIndexes + indexes + Le32(1000)), "Stream read error");
}

TEST(DataSetStream, AReadErrorKeepsTheRowsReadSoFar) {
    TRdaDataSet source;
    MakeExample(source);
    for (int v : {8, 9}) {
        source.Append();
        source.FieldByName("ID").SetAsInteger(v);
        source.Post();
    }
    std::string bytes = datasets::DataSetToString(&source);
    // The third row's record id gets an unknown tag.
    const std::size_t rowsAt = bytes.find("TRdaDBList");
    std::size_t third = rowsAt;
    // Each search starts at the previous match, so third ends on the match for the third row.
    for (int i = 0; i < 3; ++i)
        third = bytes.find("\x02"s + static_cast<char>(i + 1) + "\x06\x0C"s, third);
    ASSERT_NE(third, std::string::npos);
    // The damaged byte makes the load fail partway through the rows.
    bytes[third] = '\x09';
    TRdaDataSet target;
    MakeExample(target);
    target.Close();
    TMemoryStream stream(bytes);
    EXPECT_THROW(target.LoadFromStream(stream), EReadError);
    // The target was closed beforehand. After the failed load it still has a row list holding the
    // two rows read before the damage.
    ASSERT_NE(target.RowList(), nullptr);
    EXPECT_EQ(target.RowList()->Count(), 2);
}

TEST(DataSetStream, FilesHoldTheStream) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("dataset_stream_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "data.rds").string();
    TRdaDataSet source;
    MakeExample(source);
    source.SaveToFile(path);
    TRdaDataSet target;
    target.LoadFromFileWithFields(path);
    EXPECT_EQ(target.FieldByName("ID").AsInteger(), 7);
    // A file round trip reproduces the example stream exactly.
    EXPECT_EQ(datasets::DataSetToString(&target), kExampleStream);
    fs::remove_all(dir);
}

TEST(ParamDataSets, AParamItemCarriesADataSet) {
    TRdaDataSet ds;
    MakeExample(ds);
    TRdaParamItem item;
    // The item holds the saved stream as a string, and AsDataSet rebuilds a dataset from it. An
    // item with no value gives nullptr.
    item.AsString(datasets::DataSetToString(&ds));
    std::unique_ptr<IRdaParamDataSet> nested = item.AsDataSet();
    ASSERT_NE(nested, nullptr);
    nested->First();
    EXPECT_FALSE(nested->Eof());
    EXPECT_EQ(nested->FieldByName("ID").AsInteger(), 7);
    TRdaParamItem empty;
    EXPECT_EQ(empty.AsDataSet(), nullptr);
}

// An item assigned from a dataset field takes its name (when it has none), type, size and value.
TEST(ParamDataSets, ItemsTakeTheirValueFromADataSetField) {
    TRdaDataSet ds;
    ds.AddFieldDefinition("NAME", ftString, 10);
    ds.AddFieldDefinition("N", ftInteger, 0);
    ds.AddFieldDefinition("F", ftFloat, 0);
    ds.AddFieldDefinition("M", ftMemo, 0);
    ds.AddFieldDefinition("BY", ftBytes, 2);
    ds.AddFieldDefinition("D", ftDate, 0);
    ds.CreateTransientRowList();
    // The date is stored as the raw bytes of the double 46003, and AsDateTime below must return
    // that same value.
    double day = 46003;
    std::string dayBytes(8, '\0');
    std::memcpy(dayBytes.data(), &day, 8);
    // One row: "Ann", 42, a null float, the memo text "memo", the two bytes 01 02, and the date.
    datasets::AppendRows(ds,
                         "Ann\x02"
                         "42\x02\x03\x02\x06"s +
                             Le32(4) + "memo\x02\x06"s + Le32(2) + "\x01\x02\x02\x05" + dayBytes +
                             "\x02\x04");
    ds.Open();
    // The adapter exposes ds's fields in the form that AssignField takes.
    TRdaParamDataSetAdapter adapter(ds);
    struct Case {
        const char* field;
        TFieldType type;
        bool null;
        std::string text;
    };
    for (const Case& c : std::vector<Case>{{"NAME", ftString, false, "Ann"},
                                           {"N", ftInteger, false, "42"},
                                           {"F", ftFloat, true, ""},
                                           {"M", ftMemo, false, "memo"},
                                           {"D", ftDate, false, ""}}) {
        TRdaParamItem item;
        // Clearing the name lets AssignField take the field's name. "KEEP" below shows that a name
        // already set is kept.
        item.Name("");
        item.AssignField(adapter.FieldByName(c.field));
        EXPECT_EQ(item.Name(), c.field);
        EXPECT_EQ(item.DataType(), c.type) << c.field;
        EXPECT_EQ(item.IsNull(), c.null) << c.field;
        if (!c.text.empty()) {
            EXPECT_EQ(item.AsString(), c.text) << c.field;
        }
    }
    TRdaParamItem named;
    named.Name("KEEP");
    named.AssignField(adapter.FieldByName("BY"));
    EXPECT_EQ(named.Name(), "KEEP");
    EXPECT_EQ(named.DataType(), ftBytes);
    // The size comes from the declared ftBytes size of 2, and Image returns the raw bytes
    // unchanged.
    EXPECT_EQ(named.Size(), 2);
    EXPECT_EQ(named.Image(), "\x01\x02");
    TRdaParamItem date;
    date.AssignField(adapter.FieldByName("D"));
    EXPECT_EQ(date.AsDateTime(), day);
}

}  // namespace
