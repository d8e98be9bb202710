// Field-definition texts and rows texts applied to a dataset: definition lines with their
// defaults and limits, every conversion of a rows text into record slots, the side list of byte
// values, the rows that end or cut short the data, and what stays after a failure.
#include "datasets/transfer_texts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dataclient/param_bcd.h"
#include "datasets/date_codec.h"
#include "datasets/db_errors.h"
#include "datasets/rda_dataset.h"
#include "datasets/record_image.h"

namespace {

using namespace std::string_literals;

std::string Le32(std::int32_t v) {
    std::string s(4, '\0');
    std::memcpy(s.data(), &v, 4);
    return s;
}
std::string Le64(std::int64_t v) {
    std::string s(8, '\0');
    std::memcpy(s.data(), &v, 8);
    return s;
}
std::string DoubleRun(double v) {
    std::string s(8, '\0');
    std::memcpy(s.data(), &v, 8);
    return "\x05"s + s;
}
std::string CurrencyRun(std::int64_t scaled) {
    return "\x08"s + Le64(scaled);
}
std::string BytesRun(std::string_view bytes) {
    return "\x06"s + Le32(static_cast<std::int32_t>(bytes.size())) + std::string(bytes);
}

struct Def {
    std::string name;
    int type;
    int size;
};

// A dataset holding the definitions, with an empty transient row list of that layout.
void Prepare(TRdaCustomDataSet& ds, const std::vector<Def>& defs) {
    for (const Def& d : defs) ds.AddFieldDefinition(d.name, d.type, d.size);
    ds.CreateTransientRowList();
}

TRdaRecordReader Row(TRdaCustomDataSet& ds, int position) {
    return TRdaRecordReader(ds.RowList()->FieldList(), ds.RowList()->Image(position));
}

// ---- field definitions ------------------------------------------------------------------------

TEST(FieldDefinitionsText, RecordsBecomeDefinitionLinesWithDefaults) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"ID\x02"
         "3\x02"
         "0\x02\x04NAME\x02"
         "1\x02"
         "40\x02\x04",
         {"ID,3,25", "NAME,1,40"}},
        // Type and size 0 (and anything that is not a number) take the defaults.
        {"X\x02"
         "0\x02"
         "0\x02\x04",
         {"X,1,25"}},
        {"X\x02"
         "-4\x02"
         "abc\x02\x04",
         {"X,1,25"}},
        // Parts after the third are ignored; text after the last record too.
        {"A\x02"
         "6\x02"
         "0\x02"
         "extra\x02more\x02\x04"
         "B\x02"
         "3\x02",
         {"A,6,25"}},
        // A part without its end byte counts as missing.
        {"A\x02"
         "3\x04",
         {"A,1,25"}},
        {"lonely\x04", {",1,25"}},
        {"\x04", {",1,25"}},
        // A GUID is always 38 wide; a name may hold commas.
        {"G\x02"
         "35\x02"
         "10\x02\x04"
         "A,B\x02"
         "1\x02"
         "5\x02\x04",
         {"G,35,38", "A,B,1,5"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        TRdaDataSet ds;
        ds.AddFieldDefinition("OLD", 3, 0);
        datasets::ApplyFieldDefinitions(ds, c.text);
        EXPECT_EQ(ds.FastFields(), c.lines) << testing::PrintToString(c.text);
    }
    // The name keeps its commas through the definition line.
    TRdaDataSet ds;
    datasets::ApplyFieldDefinitions(ds,
                                    "A,B\x02"
                                    "1\x02"
                                    "5\x02\x04");
    std::string name;
    int type = 0, size = 0;
    TRdaCustomDataSet::ParseFieldDefinition(ds.FastFields()[0], name, type, size);
    EXPECT_EQ(name, "A,B");
    EXPECT_EQ(type, 1);
    EXPECT_EQ(size, 5);
}

TEST(FieldDefinitionsText, RecordsBeyondTheSingleByteLimitsAreRefused) {
    const std::string good =
        "OK\x02"
        "3\x02"
        "0\x02\x04";
    // The third part may end at byte 254 of its record, not later.
    const std::string name250(250, 'N');  // its third part ends at byte 254
    const std::string atLimit = name250 +
                                "\x02"
                                "1\x02"
                                "9\x02\x04";
    const std::string pastLimit = name250 +
                                  "N\x02"
                                  "1\x02"
                                  "9\x02\x04";
    std::string separators250 =
        "S\x02"
        "1\x02"
        "4\x02";
    for (int i = 3; i < 250; ++i) separators250 += '\x02';
    const std::string separators251 = separators250 + "\x02";
    {
        TRdaDataSet ds;
        datasets::ApplyFieldDefinitions(ds, good + atLimit + separators250 + "\x04");
        EXPECT_EQ(ds.FastFields().size(), 3u);
        EXPECT_EQ(ds.FastFields()[1], name250 + ",1,9");
    }
    for (const std::string& bad : {pastLimit, separators251 + "\x04"}) {
        TRdaDataSet ds;
        try {
            datasets::ApplyFieldDefinitions(ds, good + bad + good);
            ADD_FAILURE() << "no error";
        } catch (const EReadError& e) {
            EXPECT_EQ(e.Message(), "Invalid property value");
        }
        // What was read before the bad record stays.
        EXPECT_EQ(ds.FastFields(), std::vector<std::string>{"OK,3,25"});
    }
}

// ---- rows --------------------------------------------------------------------------------------

TEST(RowsText, IntegerAndNullStringRow) {
    TRdaDataSet ds;
    Prepare(ds, {{"N", ftInteger, 0}, {"S", ftString, 10}});
    EXPECT_EQ(datasets::AppendRows(ds, "\x35\x02\x03\x02\x04"), 1u);
    ASSERT_EQ(ds.RowList()->Count(), 1);
    EXPECT_EQ(ds.RowList()->RecordId(0), 1);
    const auto row = Row(ds, 0);
    EXPECT_TRUE(row.HasValue(0));
    EXPECT_EQ(row.Integer(0), 5);
    EXPECT_FALSE(row.HasValue(1));

    // Read through the dataset as the installer does.
    ds.Open();
    EXPECT_EQ(ds.FieldByName("n").AsInteger(), 5);
    EXPECT_TRUE(ds.FieldByName("S").IsNull());
    EXPECT_EQ(ds.FieldByName("S").AsString(), "");
}

TEST(RowsText, NullRowEndsTheData) {
    const std::string row = "7\x02\x04";
    struct Case {
        std::string text;
        std::size_t rows;
    };
    for (const Case& c : std::vector<Case>{
             {"NULL\x04" + row + row, 0},
             {row + "NULL\x04" + row, 1},
             {row + "NULL", 1},  // unfinished, not a row end: dropped anyway
             {"NULLX\x04" + row, 2},
             {"NU" + "\x06"s + Le32(0) + "LL\x04" + row, 0},  // an empty run adds no text
         }) {
        TRdaDataSet ds;
        Prepare(ds, {{"N", ftInteger, 0}});
        EXPECT_EQ(datasets::AppendRows(ds, c.text), c.rows) << testing::PrintToString(c.text);
        EXPECT_EQ(ds.RowList()->Count(), static_cast<int>(c.rows));
    }
}

TEST(RowsText, LongTextIsCutWithoutTouchingTheNextSlot) {
    TRdaDataSet ds;
    Prepare(ds, {{"S", ftString, 4}, {"N", ftInteger, 0}, {"W", ftWideString, 3}});
    datasets::AppendRows(ds,
                         "ABCDEFGH\x02"
                         "-1\x02"
                         "xy\xE9z\x02\x04"
                         "AB\x02"
                         "2\x02\x02\x04");
    ASSERT_EQ(ds.RowList()->Count(), 2);
    const std::string_view image = ds.RowList()->Image(0);
    EXPECT_EQ(image.substr(0, 4), "ABCD");               // full slot, no terminator
    EXPECT_EQ(image.substr(4, 4), "\xFF\xFF\xFF\xFF"s);  // -1 intact behind it
    EXPECT_EQ(Row(ds, 0).WideText(2), u"xy\u00E9");
    EXPECT_EQ(Row(ds, 1).Text(0), "AB");
    EXPECT_TRUE(Row(ds, 1).HasValue(2));
    EXPECT_EQ(Row(ds, 1).WideText(2), u"");
}

TEST(RowsText, BooleanIsTrueOnlyForOne) {
    TRdaDataSet ds;
    Prepare(ds, {{"B", ftBoolean, 0}});
    datasets::AppendRows(ds,
                         "1\x02\x04True\x02\x04"
                         "0\x02\x04\x03\x02\x04");
    const TRdaDBList& rows = *ds.RowList();
    EXPECT_EQ(rows.Image(0).substr(0, 2), "\xFF\xFF"s);
    EXPECT_EQ(rows.Image(1).substr(0, 2), "\0\0"s);
    EXPECT_TRUE(Row(ds, 1).HasValue(0));
    EXPECT_TRUE(Row(ds, 2).HasValue(0));
    EXPECT_FALSE(Row(ds, 3).HasValue(0));
}

// One row per case: the field text as the server might send it, and what the slot holds.
TEST(RowsText, EveryTypeConvertsFromItsText) {
    const double when = 46003.5734375;  // 2025-12-12 13:45:45
    const datasets::DayAndTime dt = datasets::DateTimeToDayAndTime(when);
    TRdaDataSet ds;
    Prepare(ds, {{"S", ftString, 8},     {"SI", ftSmallint, 0},   {"W", ftWord, 0},
                 {"I", ftInteger, 0},    {"B", ftBoolean, 0},     {"F", ftFloat, 0},
                 {"C", ftCurrency, 0},   {"BCD", ftBCD, 0},       {"D", ftDate, 0},
                 {"T", ftTime, 0},       {"DT", ftDateTime, 0},   {"BY", ftBytes, 3},
                 {"AI", ftAutoInc, 0},   {"BL", ftBlob, 0},       {"M", ftMemo, 0},
                 {"FC", ftFixedChar, 3}, {"WS", ftWideString, 4}, {"L", ftLargeint, 0},
                 {"G", ftGuid, 38},      {"TS", ftTimeStamp, 0},  {"FB", ftFMTBcd, 0},
                 {"VB", ftVarBytes, 4},  {"CUR", ftCursor, 0}});
    std::string row;
    row += "hello\x02";
    row += "-12\x02";
    row += "65535\x02";
    row += "2147483647\x02";
    row += "1\x02";
    row += DoubleRun(-2.5) + "\x02";
    row += CurrencyRun(123450) + "\x02";  // a currency run into a float slot: 12.345
    row += CurrencyRun(-98765) + "\x02";
    row += DoubleRun(when) + "\x02";
    row += DoubleRun(when) + "\x02";
    row += DoubleRun(when) + "\x02";
    row += BytesRun("\x01\x02\x03\x04\x05") + "\x02";  // cut to 3
    row += "9\x02";
    row += BytesRun("blob\0value"s) + "\x02";
    row += BytesRun("memo text") + "\x02";
    row += "fix\x02";
    row += "w\xFCrd\x02";
    row += "-9000000000\x02";
    row += "{00000000-0000-0000-0000-000000000001}\x02";
    row += DoubleRun(when) + "\x02";
    row += "-123.4500\x02";
    row += BytesRun("\x00\x07"s) + "\x02";
    row += "ignored\x02";
    row += "\x04";
    ASSERT_EQ(datasets::AppendRows(ds, row), 1u);

    const auto r = Row(ds, 0);
    EXPECT_EQ(r.Text(0), "hello");
    EXPECT_EQ(r.Smallint(1), -12);
    EXPECT_EQ(r.Word(2), 65535);
    EXPECT_EQ(r.Integer(3), 2147483647);
    EXPECT_TRUE(r.Boolean(4));
    EXPECT_EQ(r.Float(5), -2.5);
    EXPECT_EQ(r.Float(6), 12.345);
    EXPECT_EQ(r.BcdAmount(7).scaled, -98765);
    EXPECT_EQ(r.DayNumber(8), dt.Date);
    EXPECT_EQ(r.Slot(8).substr(4), "\0\0\0\0"s);
    EXPECT_EQ(r.TimeMSecs(9), dt.Time);
    EXPECT_EQ(r.DateTimeMSecs(10), datasets::DayAndTimeToMSecs(dt));
    EXPECT_EQ(r.Bytes(11), "\x01\x02\x03");
    EXPECT_EQ(r.Integer(12), 9);
    const TRdaBlobList& blobs = ds.BlobList();
    ASSERT_EQ(blobs.Count(), 2);
    EXPECT_EQ(blobs.Find(r.BlobId(13))->Data, "blob\0value"s);
    EXPECT_EQ(blobs.Find(r.BlobId(13))->FieldNumber, 14);
    EXPECT_EQ(blobs.Find(r.BlobId(14))->Data, "memo text");
    EXPECT_EQ(r.Text(15), "fix");
    EXPECT_EQ(r.WideText(16), u"w\u00FCrd");
    EXPECT_EQ(r.Largeint(17), -9000000000LL);
    EXPECT_EQ(r.Text(18), "{00000000-0000-0000-0000-000000000001}");
    const TSQLTimeStamp ts = r.SQLTimeStamp(19);
    EXPECT_EQ(ts.Year, 2025);
    EXPECT_EQ(ts.Month, 12);
    EXPECT_EQ(ts.Day, 12);
    EXPECT_EQ(ts.Hour, 13);
    EXPECT_EQ(ts.Minute, 45);
    EXPECT_EQ(ts.Second, 45);
    EXPECT_EQ(r.FmtBcd(20), StrToBcd("-123.4500"));
    EXPECT_EQ(r.Bytes(21), "\x00\x07\x00\x00"s);
    for (int k = 0; k < 22; ++k) EXPECT_TRUE(r.HasValue(k)) << k;
    EXPECT_FALSE(r.HasValue(22));  // a type without a record form stays null
}

// Text that does not convert still counts as a value: 0, or the empty packed decimal, or the
// all-zero date; only the null mark (and, for bytes, the empty text) makes a field null.
TEST(RowsText, UnconvertibleTextGivesZeroWithTheBitSet) {
    TRdaDataSet ds;
    Prepare(ds, {{"I", ftInteger, 0},
                 {"SI", ftSmallint, 0},
                 {"F", ftFloat, 0},
                 {"BCD", ftBCD, 0},
                 {"D", ftDate, 0},
                 {"T", ftTime, 0},
                 {"L", ftLargeint, 0},
                 {"TS", ftTimeStamp, 0},
                 {"FB", ftFMTBcd, 0},
                 {"BY", ftBytes, 2},
                 {"BL", ftBlob, 0},
                 {"S", ftString, 4}});
    // Overflowing integers, words, "0" dates and junk; a short row leaves the rest empty.
    datasets::AppendRows(ds,
                         "2147483648\x02x\x02"
                         "1,5\x02"
                         "1e\x02"
                         "0\x02\x02"
                         "12a\x02"
                         "NAN\x02"
                         "1.2.3\x02\x02\x02\x04"
                         "\x03\x02\x04");
    ASSERT_EQ(ds.RowList()->Count(), 2);
    const auto r = Row(ds, 0);
    const std::string_view image = ds.RowList()->Image(0);
    const auto& layout = ds.RowList()->FieldList();
    for (int k = 0; k < 9; ++k) {
        EXPECT_TRUE(r.HasValue(k)) << k;
        const std::string_view slot = image.substr(static_cast<std::size_t>(layout[k].Offset),
                                                   static_cast<std::size_t>(layout[k].Width));
        EXPECT_EQ(slot.find_first_not_of('\0'), std::string_view::npos) << k;
    }
    EXPECT_FALSE(r.HasValue(9));   // empty text: no bytes
    EXPECT_FALSE(r.HasValue(10));  // empty text: no blob
    EXPECT_TRUE(r.HasValue(11));   // past the row's last part end: the empty text
    EXPECT_EQ(r.Text(11), "");

    const auto second = Row(ds, 1);
    EXPECT_FALSE(second.HasValue(0));  // the null mark
    for (int k = 1; k < 12; ++k) EXPECT_EQ(second.HasValue(k), k != 9 && k != 10) << k;
    EXPECT_EQ(ds.BlobList().Count(), 0);
}

TEST(RowsText, RunsInsideTextAreShownAsDecimalText) {
    TRdaDataSet ds;
    Prepare(ds, {{"S", ftString, 40}, {"F", ftFloat, 0}, {"I", ftInteger, 0}, {"C", ftString, 20}});
    std::string text;
    text += "a" + DoubleRun(0.5) + "b" + DoubleRun(0.0) + "c" + DoubleRun(-1234.125) + "\x02";
    text += "1" + DoubleRun(0.25) + "\x02";  // "1.25"
    text += DoubleRun(42.0) + "\x02";        // "42" reads as an integer
    text += CurrencyRun(-12345) + BytesRun("xyz") + BytesRun("q") + "\x02";
    text += "\x04";
    datasets::AppendRows(ds, text);
    const auto r = Row(ds, 0);
    EXPECT_EQ(r.Text(0), "a.5bc-1234.125");
    EXPECT_EQ(r.Float(1), 1.25);
    EXPECT_EQ(r.Integer(2), 42);
    EXPECT_EQ(r.Text(3), "-1.234501");  // the amount's text, then the side-list indices 0 and 1
}

TEST(RowsText, SideListIndicesNameTheRowsByteValues) {
    TRdaDataSet ds;
    Prepare(ds, {{"A", ftBlob, 0}, {"B", ftVarBytes, 5}, {"C", ftMemo, 0}});
    std::string text;
    // Plain index texts may refer to any entry of the row; a zero or negative length adds none.
    text += BytesRun("first") +
            "\x02"
            "0\x02" +
            "\x06"s + Le32(-7) + "\x02\x04";
    text += BytesRun("") + "\x02" + "\x03\x02" + BytesRun("x") + BytesRun("y") + "\x02\x04";
    ASSERT_EQ(datasets::AppendRows(ds, text), 2u);
    const auto r0 = Row(ds, 0);
    EXPECT_EQ(ds.BlobList().Find(r0.BlobId(0))->Data, "first");
    EXPECT_EQ(r0.Bytes(1), "first");
    EXPECT_FALSE(r0.HasValue(2));
    const auto r1 = Row(ds, 1);
    EXPECT_FALSE(r1.HasValue(0));
    EXPECT_FALSE(r1.HasValue(1));
    // Two runs in one field make the text "01": index 1 of that row.
    EXPECT_EQ(ds.BlobList().Find(r1.BlobId(2))->Data, "y");
    EXPECT_EQ(ds.BlobList().Count(), 2);
}

TEST(RowsText, AMissingSideEntryFailsTheRowAndKeepsTheRowsBefore) {
    TRdaDataSet ds;
    Prepare(ds, {{"A", ftBlob, 0}, {"B", ftBlob, 0}});
    const std::string good = BytesRun("ok") + "\x02" + BytesRun("ok2") + "\x02\x04";
    const std::string bad = BytesRun("lost") +
                            "\x02"
                            "5\x02\x04";
    try {
        datasets::AppendRows(ds, good + bad + good);
        ADD_FAILURE() << "no error";
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), "List index out of bounds (5)");
    }
    ASSERT_EQ(ds.RowList()->Count(), 1);
    // The failed row's first blob went back out of the store.
    EXPECT_EQ(ds.BlobList().Count(), 2);
    // Not a number at all: the integer conversion error.
    TRdaDataSet other;
    Prepare(other, {{"A", ftBytes, 2}});
    EXPECT_THROW(datasets::AppendRows(other, "x\x02\x04"), EConvertError);
}

TEST(RowsText, UnfinishedAndCutRowsAreDropped) {
    const std::vector<std::string> tails = {
        "8\x02",                      // no row end
        DoubleRun(1.0).substr(0, 5),  // a run cut short
        "\x06"s + Le32(100) + "abc",  // a byte run longer than the text
        "\x06\x01\x00",               // its length cut short
        std::string("\x07", 1) + std::string(20, '\x01'),
    };
    for (const std::string& tail : tails) {
        TRdaDataSet ds;
        Prepare(ds, {{"N", ftInteger, 0}, {"F", ftFloat, 0}, {"B", ftBlob, 0}});
        const std::string text = "1\x02\x02" + BytesRun("b") + "\x02\x04" + "2\x02" + tail;
        EXPECT_EQ(datasets::AppendRows(ds, text), 1u) << testing::PrintToString(tail);
        EXPECT_EQ(ds.BlobList().Count(), 1);
    }
}

TEST(RowsText, RecordIdsProgressAndLaterTexts) {
    TRdaDataSet ds;
    Prepare(ds, {{"N", ftInteger, 0}});
    std::vector<std::size_t> positions;
    const std::string text =
        "1\x02\x04"
        "22\x02\x04"
        "333\x02\x04";
    datasets::AppendRows(ds, text, [&](std::size_t p) { positions.push_back(p); });
    EXPECT_EQ(positions, (std::vector<std::size_t>{3, 7, 12}));
    datasets::AppendRows(ds, "4\x02\x04");
    ASSERT_EQ(ds.RowList()->Count(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ds.RowList()->RecordId(i), i + 1);
    ds.Open();
    EXPECT_EQ(ds.RecordCount(), 4);
}

TEST(RowsText, WithoutARowListOneIsMadeFromTheDefinitions) {
    TRdaDataSet ds;
    datasets::ApplyFieldDefinitions(ds,
                                    "ID\x02"
                                    "3\x02"
                                    "0\x02\x04NAME\x02"
                                    "1\x02"
                                    "5\x02\x04");
    datasets::AppendRows(ds,
                         "7\x02"
                         "Seven\x02\x04");
    ASSERT_NE(ds.RowList(), nullptr);
    EXPECT_TRUE(ds.TransientRows());
    ds.Open();
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 7);
    EXPECT_EQ(ds.FieldByName("NAME").AsString(), "Seven");
}

TEST(RowsText, PerBlobStreamEventsSeeEachValueBeforeItIsStored) {
    TRdaDataSet ds;
    Prepare(ds, {{"B", ftBlob, 0}});
    ds.SetStreamOptions({ssBlobOnlyStreamEvent});
    ds.OnStreamEvent = [](TRdaCustomDataSet&, TMemoryStream& stream, bool) {
        for (char& c : stream.Bytes()) c = static_cast<char>(c ^ 0x20);
    };
    datasets::AppendRows(ds, BytesRun("abc") + "\x02\x04");
    EXPECT_EQ(ds.BlobList()[0].Data, "ABC");  // stored as the handler left it
    ds.Open();
    EXPECT_EQ(ds.FieldByName("B").AsString(), "abc");  // and passed back on reading
}

TEST(RowsText, AnIndexViewSortsTheAppendedRows) {
    TRdaDataSet ds;
    Prepare(ds, {{"N", ftInteger, 0}});
    ds.Indexes().Add("BYN", "N");
    ds.SetIndexName("BYN");
    datasets::AppendRows(ds,
                         "3\x02\x04"
                         "1\x02\x04"
                         "2\x02\x04");
    ds.Open();
    std::vector<int> seen;
    for (ds.First(); !ds.Eof(); ds.Next()) seen.push_back(ds.FieldByName("N").AsInteger());
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

// Random bytes over a layout of every kind must never read or write outside the text, the image
// or the side list; the only failures allowed are the two a bad side-list index raises.
TEST(RowsText, GarbageNeverStraysOutsideItsData) {
    std::uint32_t seed = 12345;
    const auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 24;
    };
    for (int round = 0; round < 3000; ++round) {
        TRdaDataSet ds;
        Prepare(ds, {{"S", ftString, 3},
                     {"I", ftInteger, 0},
                     {"B", ftBlob, 0},
                     {"BY", ftBytes, 2},
                     {"D", ftDateTime, 0},
                     {"W", ftWideString, 2},
                     {"FB", ftFMTBcd, 0},
                     {"T", ftTimeStamp, 0}});
        std::string text;
        const int length = static_cast<int>(next() % 120);
        for (int i = 0; i < length; ++i) {
            const unsigned b = next();
            text += static_cast<char>(b < 160 ? 2 + b % 7 : b < 200 ? '0' + b % 10 : b);
        }
        try {
            datasets::AppendRows(ds, text);
        } catch (const EListError&) {
        } catch (const EConvertError&) {
        }
        for (int i = 0; i < ds.RowList()->Count(); ++i) {
            const auto r = Row(ds, i);
            if (r.HasValue(2)) {
                EXPECT_NE(ds.BlobList().Find(r.BlobId(2)), nullptr);
            }
        }
    }
}

// ---- rows text in pieces ----------------------------------------------------------------------

// Everything a rows text leaves in a dataset, for comparing two ways of reading it.
struct Outcome {
    std::vector<std::string> images;
    std::vector<std::int32_t> ids;
    std::vector<std::string> blobs;  // "id/field/data"
    std::int64_t blobCounter = 0;
    std::vector<std::size_t> progress;
    std::string error;
    bool operator==(const Outcome&) const = default;
};

template <typename Read>
Outcome ReadInto(const std::vector<Def>& defs, Read read) {
    TRdaDataSet ds;
    Prepare(ds, defs);
    Outcome out;
    const datasets::RowsProgress progress = [&](std::size_t at) { out.progress.push_back(at); };
    try {
        read(ds, progress);
    } catch (const Exception& e) {
        out.error = e.Message();
    }
    for (int i = 0; i < ds.RowList()->Count(); ++i) {
        out.images.emplace_back(ds.RowList()->Image(i));
        out.ids.push_back(ds.RowList()->RecordId(i));
    }
    if (TRdaBlobList* blobs = ds.BlobListIfAny()) {
        for (const TRdaBlobItem& b : *blobs) {
            out.blobs.push_back(std::to_string(b.Id) + "/" + std::to_string(b.FieldNumber) + "/" +
                                b.Data);
        }
        out.blobCounter = blobs->Counter();
    }
    return out;
}

TEST(RowsText, PiecesOfAnySizeLeaveWhatTheWholeTextLeaves) {
    const std::vector<Def> defs = {
        {"N", ftInteger, 0}, {"S", ftString, 6}, {"F", ftFloat, 0}, {"M", ftMemo, 0}};
    const std::string row1 =
        "1\x02"
        "abc\x02" +
        DoubleRun(1.5) + "\x02" + BytesRun("memo one") + "\x02\x04";
    // A run inside text, a null, a long value cut to its slot.
    const std::string row2 =
        "2\x02"
        "x" +
        CurrencyRun(25000) + "y\x02\x03\x02" + BytesRun(std::string(300, 'm')) + "\x02\x04";
    const std::string row3 =
        "3\x02"
        "toolongtext\x02\x02\x03\x02\x04";
    struct Case {
        const char* name;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"rows", row1 + row2 + row3},
        {"unfinished last row with a blob",
         row1 + row2 + "4\x02z\x02\x02" + BytesRun("gone") + "\x02"},
        {"NULL row ends the data", row1 + "NULL\x04" + row2},
        {"missing side entry", row1 + BytesRun("lost") +
                                   "\x02"
                                   "\x02\x02"
                                   "7\x02\x04" +
                                   row3},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome whole = ReadInto(defs, [&](TRdaCustomDataSet& ds, auto& progress) {
            datasets::AppendRows(ds, c.text, progress);
        });
        for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7},
                                  std::size_t{64}, std::size_t{1000}}) {
            SCOPED_TRACE(piece);
            const Outcome pieces = ReadInto(defs, [&](TRdaCustomDataSet& ds, auto& progress) {
                datasets::TRowsAppender appender(ds, progress);
                for (std::size_t at = 0; at < c.text.size(); at += piece) {
                    appender.Feed(std::string_view(c.text).substr(at, piece));
                }
                appender.Finish();
            });
            EXPECT_EQ(pieces, whole);
        }
    }
    // The cases above mean something only if the whole text leaves rows and blobs.
    const Outcome rows = ReadInto(defs, [&](TRdaCustomDataSet& ds, auto& progress) {
        datasets::AppendRows(ds, cases[1].text, progress);
    });
    EXPECT_EQ(rows.images.size(), 2u);
    EXPECT_EQ(rows.blobs.size(), 2u);
    EXPECT_EQ(rows.blobCounter, 3);  // the unfinished row's blob took id 3 and went back
    const Outcome failed = ReadInto(defs, [&](TRdaCustomDataSet& ds, auto& progress) {
        datasets::AppendRows(ds, cases[3].text, progress);
    });
    EXPECT_EQ(failed.error, "List index out of bounds (7)");
    EXPECT_EQ(failed.images.size(), 1u);
}

}  // namespace
