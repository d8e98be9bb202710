// Record images: exact slot encodings, the null bitmap, bounds of every slot write.
#include "datasets/record_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "datasets/date_codec.h"
#include "datasets/field_list.h"
#include "platform/exception.h"

namespace {

using namespace std::string_literals;

// "41 42 00" -> the three bytes.
std::string Hex(const std::string& text) {
    // Reads whitespace-separated hexadecimal pairs, so any run of blanks may group the bytes; "41
    // 42 00" gives 'A', 'B' and a zero byte.
    std::istringstream in(text);
    std::string out;
    std::string byte;
    while (in >> byte) out.push_back(static_cast<char>(std::stoi(byte, nullptr, 16)));
    return out;
}

// Does the inverse of Hex, in lower case with single blanks; comparing ToHex of both sides makes a
// mismatch print as readable bytes and evens out the grouping blanks.
std::string ToHex(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (char c : bytes) {
        if (!out.empty()) out.push_back(' ');
        // The high nibble comes first, then the low one.
        out.push_back(digits[static_cast<unsigned char>(c) >> 4]);
        out.push_back(digits[static_cast<unsigned char>(c) & 15]);
    }
    return out;
}

// Three fields give 4 + 10 + 8 = 22 slot bytes, followed by one reserved zero byte, one 32-bit
// bitmap word reading 07 because each write set its field's bit, and three trailing zero bytes.
TEST(RecordImage, ThreeFieldExampleByteForByte) {
    TRdaFieldList layout;
    layout.Add("ID", ftInteger, 0);
    layout.Add("CODE", ftString, 10);
    layout.Add("AMOUNT", ftFloat, 0);
    std::string image = layout.NewImage();
    TRdaRecordWriter row(layout, image);
    row.SetInteger(0, 7);
    row.SetText(1, "AB");
    row.SetFloat(2, 1.5);
    EXPECT_EQ(ToHex(image), ToHex(Hex("07 00 00 00"
                                      " 41 42 00 00 00 00 00 00 00 00"
                                      " 00 00 00 00 00 00 f8 3f"
                                      " 00"
                                      " 07 00 00 00"
                                      " 00 00 00")));
}

// Builds n " 00" groups, each with a leading blank, so the result can be appended straight after
// other hex text.
std::string Zeros(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += " 00";
    return out;
}

// Maps each single byte to the same code unit; it is passed to SetWideText to widen single-byte
// text.
char16_t Latin1(unsigned char c) {
    return c;
}

// One slot kind is described by its field type and declared size, how to write it, the expected
// slot bytes, a read-back check, and whether the field's bit must end up set.
struct SlotCase {
    const char* name;
    TFieldType type;
    int size;
    std::function<void(TRdaRecordWriter&, int)> write;
    std::string slot;  // expected slot bytes, hex
    std::function<bool(const TRdaRecordReader&, int)> readsBack;
    bool present = true;
};

TBcd SampleBcd() {
    TBcd bcd;
    bcd.Precision = 5;
    bcd.SignSpecialPlaces = 0x82;  // negative, two places: -123.45
    bcd.Fraction[0] = 0x12;
    bcd.Fraction[1] = 0x34;
    bcd.Fraction[2] = 0x50;
    return bcd;
}

const TSQLTimeStamp kStamp{2024, 2, 29, 13, 14, 15, 678};
// 45296789 ms is 12 h (43200000) + 34 min (2040000) + 56 s (56000) + 789 ms, on the origin's day
// 693594.
const double kMSecs = 693594.0 * 86400000 + 45296789;  // 1899-12-30 12:34:56.789

// The cases come in the order their fields are added, so a case's index is also its field index.
std::vector<SlotCase> SlotCases() {
    using W = TRdaRecordWriter;
    using R = TRdaRecordReader;
    // The guid slot is 38 bytes, exactly the braced text, so its expected bytes are the text's own
    // characters one by one.
    const std::string guid = "{00000000-0000-0000-0000-00000000000A}";
    std::string guidHex;
    for (char c : guid) guidHex += ToHex(std::string(1, c)) + " ";
    // Text slots take the declared count of characters: full text has no terminator and shorter
    // text is zero-padded. Wide text takes two bytes per character, low byte first, and four
    // single-byte characters into three places lose the "!". The s suffix keeps embedded zero
    // bytes. A boolean uses two bytes, and the packed decimal uses 5 + 29 = 34.
    return {
        {"short text", ftString, 5, [](W& w, int f) { w.SetText(f, "AB"); }, "41 42 00 00 00",
         [](const R& r, int f) { return r.Text(f) == "AB"; }},
        {"full text has no terminator", ftString, 3, [](W& w, int f) { w.SetText(f, "ABC"); },
         "41 42 43", [](const R& r, int f) { return r.Text(f) == "ABC"; }},
        {"empty text has a value", ftString, 2, [](W& w, int f) { w.SetText(f, ""); }, "00 00",
         [](const R& r, int f) { return r.Text(f).empty(); }},
        {"fixed char", ftFixedChar, 4, [](W& w, int f) { w.SetText(f, "X Y"); }, "58 20 59 00",
         [](const R& r, int f) { return r.Text(f) == "X Y"; }},
        {"guid", ftGuid, 38, [guid](W& w, int f) { w.SetText(f, guid); }, guidHex,
         [guid](const R& r, int f) { return r.Text(f) == guid; }},
        {"wide text", ftWideString, 3, [](W& w, int f) { w.SetWideText(f, u"A\u00e9"); },
         "41 00 e9 00 00 00", [](const R& r, int f) { return r.WideText(f) == u"A\u00e9"; }},
        {"full wide text", ftWideString, 2, [](W& w, int f) { w.SetWideText(f, u"\u20ac\u4e2d"); },
         "ac 20 2d 4e", [](const R& r, int f) { return r.WideText(f) == u"\u20ac\u4e2d"; }},
        {"wide text from single-byte text", ftWideString, 3,
         [](W& w, int f) { w.SetWideText(f, "\xe9t\xe9!", Latin1); }, "e9 00 74 00 e9 00",
         [](const R& r, int f) { return r.WideText(f) == u"\u00e9t\u00e9"; }},
        {"bytes", ftBytes, 4, [](W& w, int f) { w.SetBytes(f, "\x01\x00\x02"s); }, "01 00 02 00",
         [](const R& r, int f) { return r.Bytes(f) == "\x01\x00\x02\x00"s; }},
        {"var bytes", ftVarBytes, 3, [](W& w, int f) { w.SetBytes(f, "\xff\xfe\xfd"); }, "ff fe fd",
         [](const R& r, int f) { return r.Bytes(f) == "\xff\xfe\xfd"; }},
        {"smallint", ftSmallint, 0, [](W& w, int f) { w.SetSmallint(f, -2); }, "fe ff",
         [](const R& r, int f) { return r.Smallint(f) == -2; }},
        {"word", ftWord, 0, [](W& w, int f) { w.SetWord(f, 0xFFFE); }, "fe ff",
         [](const R& r, int f) { return r.Word(f) == 0xFFFE; }},
        {"true", ftBoolean, 0, [](W& w, int f) { w.SetBoolean(f, true); }, "ff ff",
         [](const R& r, int f) { return r.Boolean(f); }},
        {"false", ftBoolean, 0, [](W& w, int f) { w.SetBoolean(f, false); }, "00 00",
         [](const R& r, int f) { return !r.Boolean(f); }},
        {"integer", ftInteger, 0, [](W& w, int f) { w.SetInteger(f, -2); }, "fe ff ff ff",
         [](const R& r, int f) { return r.Integer(f) == -2; }},
        {"auto inc", ftAutoInc, 0, [](W& w, int f) { w.SetInteger(f, 258); }, "02 01 00 00",
         [](const R& r, int f) { return r.Integer(f) == 258; }},
        {"time", ftTime, 0, [](W& w, int f) { w.SetTimeMSecs(f, 3723004); }, "fc ce 38 00",
         [](const R& r, int f) { return r.TimeMSecs(f) == 3723004; }},
        {"date", ftDate, 0, [](W& w, int f) { w.SetDayNumber(f, 693595); },
         "5b 95 0a 00 00 00 00 00", [](const R& r, int f) { return r.DayNumber(f) == 693595; }},
        {"date-time", ftDateTime, 0, [](W& w, int f) { w.SetDateTimeMSecs(f, kMSecs); },
         "80 4a c2 dd 5e 40 cb 42", [](const R& r, int f) { return r.DateTimeMSecs(f) == kMSecs; }},
        {"float", ftFloat, 0, [](W& w, int f) { w.SetFloat(f, 1.5); }, "00 00 00 00 00 00 f8 3f",
         [](const R& r, int f) { return r.Float(f) == 1.5; }},
        {"currency as double", ftCurrency, 0, [](W& w, int f) { w.SetFloat(f, 2.25); },
         "00 00 00 00 00 00 02 40", [](const R& r, int f) { return r.Float(f) == 2.25; }},
        {"bcd amount", ftBCD, 0, [](W& w, int f) { w.SetBcdAmount(f, Currency{12345678}); },
         "4e 61 bc 00 00 00 00 00",
         [](const R& r, int f) { return r.BcdAmount(f) == Currency{12345678}; }},
        {"large int", ftLargeint, 0, [](W& w, int f) { w.SetLargeint(f, -1); },
         "ff ff ff ff ff ff ff ff", [](const R& r, int f) { return r.Largeint(f) == -1; }},
        {"time stamp", ftTimeStamp, 0, [](W& w, int f) { w.SetSQLTimeStamp(f, kStamp); },
         "e8 07 02 00 1d 00 0d 00 0e 00 0f 00 a6 02 00 00",
         [](const R& r, int f) { return r.SQLTimeStamp(f) == kStamp; }},
        {"packed decimal", ftFMTBcd, 0, [](W& w, int f) { w.SetFmtBcd(f, SampleBcd()); },
         "05 82 12 34 50" + Zeros(29),
         [](const R& r, int f) { return r.FmtBcd(f) == SampleBcd(); }},
        {"blob", ftBlob, 0, [](W& w, int f) { w.SetBlobId(f, 1); }, "01 00 00 00",
         [](const R& r, int f) { return r.BlobId(f) == 1; }},
        {"memo", ftMemo, 0, [](W& w, int f) { w.SetBlobId(f, 2); }, "02 00 00 00",
         [](const R& r, int f) { return r.BlobId(f) == 2; }},
        {"graphic", ftGraphic, 0, [](W& w, int f) { w.SetBlobId(f, 3); }, "03 00 00 00",
         [](const R& r, int f) { return r.BlobId(f) == 3; }},
        {"formatted memo", ftFmtMemo, 0, [](W& w, int f) { w.SetBlobId(f, 4); }, "04 00 00 00",
         [](const R& r, int f) { return r.BlobId(f) == 4; }},
        {"typed binary", ftTypedBinary, 0, [](W& w, int f) { w.SetBlobId(f, 5); }, "05 00 00 00",
         [](const R& r, int f) { return r.BlobId(f) == 5; }},
        {"nested dataset", ftDataSet, 0, [](W& w, int f) { w.SetBlobId(f, 6); }, "06 00 00 00",
         [](const R& r, int f) { return r.BlobId(f) == 6; }},
        {"ora blob", ftOraBlob, 0, [](W& w, int f) { w.SetBlobId(f, 7); }, "07 00 00 00",
         [](const R& r, int f) { return r.BlobId(f) == 7; }},
        {"ora clob", ftOraClob, 0, [](W& w, int f) { w.SetBlobId(f, 0x01020304); }, "04 03 02 01",
         [](const R& r, int f) { return r.BlobId(f) == 0x01020304; }},
        // A type without a record form has no slot and stays null.
        {"variant", ftVariant, 0, [](W& w, int f) { w.SetText(f, "x"); }, "",
         [](const R& r, int f) { return r.Slot(f).empty(); }, false},
    };
}

// Every slot type in one image: each slot holds exactly its encoding, nothing leaks into a
// neighbour, every value reads back, and the bitmap and reserved bytes are as laid out.
TEST(RecordImage, EverySlotTypeWritesItsEncodingAndReadsBack) {
    const std::vector<SlotCase> cases = SlotCases();
    TRdaFieldList layout;
    // Adding the cases in order makes field index f match case f.
    for (const SlotCase& c : cases) layout.Add(c.name, c.type, c.size);
    std::string image = layout.NewImage();
    TRdaRecordWriter writer(layout, image);
    // All writes go into one image before anything is read, so a write that spilled over would
    // show in its neighbour's slot.
    for (int f = 0; f < layout.Count(); ++f) cases[f].write(writer, f);

    const TRdaRecordReader reader(layout, image);
    // The expected bitmap is built bit by bit, with field f setting bit f % 8 of byte f / 8; its
    // length is rounded up to whole 32-bit words.
    std::string bitmap(static_cast<std::size_t>(4 * layout.NullBitmapWords()), '\0');
    for (int f = 0; f < layout.Count(); ++f) {
        const SlotCase& c = cases[f];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToHex(reader.Slot(f)), ToHex(Hex(c.slot)));
        EXPECT_TRUE(c.readsBack(reader, f));
        EXPECT_EQ(reader.HasValue(f), c.present);
        if (c.present) bitmap[f / 8] = static_cast<char>(bitmap[f / 8] | (1 << (f % 8)));
    }
    // F is the width of the slot area. The byte right after it is reserved and stays zero, the
    // bitmap follows it, and three zero bytes end the image.
    const std::size_t F = static_cast<std::size_t>(layout.FieldsWidth());
    EXPECT_EQ(image[F], '\0');
    EXPECT_EQ(ToHex(image.substr(F + 1, bitmap.size())), ToHex(bitmap));
    EXPECT_EQ(image.substr(F + 1 + bitmap.size()), std::string(3, '\0'));
    EXPECT_EQ(image.size(), F + 1 + bitmap.size() + 3);
}

TEST(RecordImage, NullBitmapBitsAcrossWords) {
    TRdaFieldList layout;
    // Seventy two-byte slots need three 32-bit bitmap words, so the chosen bits cross both word
    // boundaries.
    for (int i = 0; i < 70; ++i) layout.Add("F" + std::to_string(i), ftSmallint, 0);
    std::string image = layout.NewImage();
    TRdaRecordWriter row(layout, image);
    const int set[] = {0, 7, 8, 31, 32, 33, 63, 64, 69};
    for (int k : set) row.SetHasValue(k, true);
    // Byte 8 of the bitmap holds bits 64 to 71: bit 64 gives 01 and bit 69 gives 20, together 21.
    const std::size_t bitmap = static_cast<std::size_t>(layout.NullBitmapOffset());
    EXPECT_EQ(bitmap, 141u);  // 140 bytes of slots, one reserved: not word aligned
    // Word 0 = bits 0,7,8,31; word 1 = bits 0,1,31; word 2 = bits 0,5.
    EXPECT_EQ(ToHex(image.substr(bitmap, 12)), "81 01 00 80 03 00 00 80 21 00 00 00");
    for (int k = 0; k < 70; ++k) {
        const bool expected = std::find(std::begin(set), std::end(set), k) != std::end(set);
        EXPECT_EQ(row.HasValue(k), expected) << k;
    }
    // Clearing twice has the same effect as clearing once, and the neighbours 31 and 33, in other
    // words of the bitmap, keep their bits.
    row.SetHasValue(32, false);
    row.SetHasValue(32, false);
    EXPECT_FALSE(row.HasValue(32));
    EXPECT_TRUE(row.HasValue(33));
    EXPECT_TRUE(row.HasValue(31));
    EXPECT_EQ(image.substr(0, 140), std::string(140, '\0'));  // slots untouched
    EXPECT_EQ(image[140], '\0');
    // Past the twelve bitmap bytes, the three trailing bytes stay zero.
    EXPECT_EQ(image.substr(bitmap + 12), std::string(3, '\0'));
}

// A value longer than its slot is cut at the slot's end; the neighbours keep their bytes.
TEST(RecordImage, LongValuesAreCutWithoutTouchingTheNextSlot) {
    // The slots lie at offsets 0, 4, 7, 11, 15 and 17, ending at byte 21.
    TRdaFieldList layout;
    layout.Add("BEFORE", ftInteger, 0);
    layout.Add("S", ftString, 3);
    layout.Add("AFTER", ftInteger, 0);
    layout.Add("W", ftWideString, 2);
    layout.Add("B", ftBytes, 2);
    layout.Add("LAST", ftInteger, 0);
    std::string image = layout.NewImage();
    TRdaRecordWriter row(layout, image);
    row.SetInteger(0, -1);
    row.SetInteger(2, -1);
    row.SetInteger(5, -1);
    row.SetText(1, "ABCDEFGHIJ");
    row.SetWideText(3, u"wxyz");
    row.SetBytes(4, "\x01\x02\x03\x04"s);
    // Each -1 integer guards a neighbour; the cut values stop at 3 text bytes, two wide characters
    // in four bytes, and two raw bytes.
    EXPECT_EQ(ToHex(image.substr(0, 21)),
              ToHex(Hex("ff ff ff ff  41 42 43  ff ff ff ff  77 00 78 00  01 02  ff ff ff ff")));
    EXPECT_EQ(row.Text(1), "ABC");
    EXPECT_EQ(row.WideText(3), u"wx");
    // A shorter value written over a longer one clears the rest of the slot.
    row.SetText(1, "Z");
    row.SetWideText(3, u"q");
    // Without the s suffix this is a one-byte value, so the slot's second byte is cleared to zero.
    row.SetBytes(4, "\x09");
    EXPECT_EQ(ToHex(image.substr(0, 21)),
              ToHex(Hex("ff ff ff ff  5a 00 00  ff ff ff ff  71 00 00 00  09 00  ff ff ff ff")));
    // Text ends at its first zero byte, also when written.
    row.SetText(1, "A\0C"s);
    EXPECT_EQ(ToHex(row.Slot(1)), "41 00 00");
}

TEST(RecordImage, SetNullZeroesTheSlotAndClearsTheBit) {
    TRdaFieldList layout;
    layout.Add("M", ftMemo, 0);
    layout.Add("S", ftString, 4);
    std::string image = layout.NewImage();
    TRdaRecordWriter row(layout, image);
    row.SetBlobId(0, 42);
    row.SetText(1, "ABCD");
    // SetNull zeroes the slot, so the blob id reads 0, and clears the bit; the text slot and its
    // bit are untouched.
    row.SetNull(0);
    EXPECT_FALSE(row.HasValue(0));
    EXPECT_EQ(row.BlobId(0), 0);
    EXPECT_TRUE(row.HasValue(1));
    EXPECT_EQ(row.Text(1), "ABCD");
}

struct DateCase {
    TDateTime value;
    TDateTime dateBack;  // ftDate keeps the day
    TDateTime timeBack;  // ftTime keeps the time of day
};

TEST(RecordImage, DateTimeValuesByFieldType) {
    TRdaFieldList layout;
    layout.Add("D", ftDate, 0);
    layout.Add("T", ftTime, 0);
    layout.Add("DT", ftDateTime, 0);
    layout.Add("TS", ftTimeStamp, 0);
    const DateCase cases[] = {
        {1.5, 1.0, 0.5},
        {45351.25, 45351.0, 0.25},
        {-1.25, -1.0, 0.25},          // 29 December 1899, 06:00
        {-36522.75, -36522.0, 0.75},  // 1 January 1800, 18:00
        {-693593.0, -693593.0, 0.0},  // 1 January 0001, day number 1
        {2958465.5, 2958465.0, 0.5},  // 31 December 9999, 12:00
    };
    for (const DateCase& c : cases) {
        SCOPED_TRACE(c.value);
        std::string image = layout.NewImage();
        TRdaRecordWriter row(layout, image);
        // SetDateTime picks each slot's encoding from its field type.
        for (int f = 0; f < 4; ++f) row.SetDateTime(f, c.value);
        for (int f = 0; f < 4; ++f) EXPECT_TRUE(row.HasValue(f));
        // The day and time from the codec are the reference that the raw slot readings must match.
        const datasets::DayAndTime dt = datasets::DateTimeToDayAndTime(c.value);
        EXPECT_EQ(row.DayNumber(0), dt.Date);
        EXPECT_EQ(row.TimeMSecs(1), dt.Time);
        EXPECT_EQ(row.DateTimeMSecs(2), double(dt.Date) * 86400000 + dt.Time);
        // A negative value keeps its time as a positive fraction: -1.25 reads back as -1.0 from
        // the date field and 0.25 from the time field.
        EXPECT_DOUBLE_EQ(row.DateTime(0), c.dateBack);
        EXPECT_DOUBLE_EQ(row.DateTime(1), c.timeBack);
        EXPECT_DOUBLE_EQ(row.DateTime(2), c.value);
        EXPECT_DOUBLE_EQ(row.DateTime(3), c.value);
    }
}

TEST(RecordImage, ZeroDateTimeIsAnAllZeroSlotWithItsBitSet) {
    TRdaFieldList layout;
    layout.Add("D", ftDate, 0);
    layout.Add("T", ftTime, 0);
    layout.Add("DT", ftDateTime, 0);
    layout.Add("TS", ftTimeStamp, 0);
    std::string image = layout.NewImage();
    TRdaRecordWriter row(layout, image);
    // Nonzero values are written first, so the zeros below must really overwrite the slots.
    for (int f = 0; f < 4; ++f) row.SetDateTime(f, 45351.5);
    // Zero is a value, not null: every slot, the time stamp's too, becomes all zero bytes, while
    // each bit stays set.
    for (int f = 0; f < 4; ++f) row.SetDateTime(f, 0.0);
    EXPECT_EQ(image.substr(0, static_cast<std::size_t>(layout.FieldsWidth())),
              std::string(static_cast<std::size_t>(layout.FieldsWidth()), '\0'));
    for (int f = 0; f < 4; ++f) {
        EXPECT_TRUE(row.HasValue(f));
        EXPECT_EQ(row.DateTime(f), 0.0);
    }
}

TEST(RecordImage, DateTimeErrorsLeaveTheImageAlone) {
    TRdaFieldList layout;
    layout.Add("I", ftInteger, 0);
    layout.Add("DT", ftDateTime, 0);
    layout.Add("TS", ftTimeStamp, 0);
    std::string image = layout.NewImage();
    TRdaRecordWriter row(layout, image);
    // An integer field refuses both writing and reading a date-time.
    EXPECT_THROW(row.SetDateTime(0, 1.0), EConvertError);
    EXPECT_THROW(row.DateTime(0), EConvertError);
    EXPECT_THROW(row.SetDateTime(1, std::numeric_limits<double>::quiet_NaN()), EConvertError);
    // 1e12 days cannot give a 32-bit day number.
    EXPECT_THROW(row.SetDateTime(1, 1e12), EConvertError);
    EXPECT_THROW(row.SetDateTime(2, 1e8), EConvertError);  // beyond a 16-bit year
    // Comparing with a fresh image shows that the refused writes changed neither a slot nor a bit.
    EXPECT_EQ(image, layout.NewImage());
    // A stored time stamp that is no real date does not read as one.
    row.SetSQLTimeStamp(2, TSQLTimeStamp{2023, 2, 29, 0, 0, 0, 0});
    EXPECT_THROW(row.DateTime(2), EConvertError);
}

TEST(RecordImage, BooleanReadsAnyNonZeroAsTrue) {
    TRdaFieldList layout;
    layout.Add("B", ftBoolean, 0);
    std::string image = layout.NewImage();
    // Byte 1 is the second byte of the two-byte boolean slot; a 1 there, not the ff ff the writer
    // produces, still reads as true.
    image[1] = '\x01';
    EXPECT_TRUE(TRdaRecordReader(layout, image).Boolean(0));
}

TEST(RecordImage, ShortImagesAndBadIndexesAreRefused) {
    TRdaFieldList layout;
    layout.Add("A", ftInteger, 0);
    std::string image(layout.RecordSize() - 1, '\0');
    EXPECT_THROW((TRdaRecordWriter{layout, image}), Exception);
    EXPECT_THROW((TRdaRecordReader{layout, image}), Exception);
    image.push_back('\0');
    TRdaRecordWriter row(layout, image);
    // A one-field layout has no field 1, -1 or 7; each access raises, and the image stays equal to
    // a fresh one.
    EXPECT_THROW(row.SetInteger(1, 5), Exception);
    EXPECT_THROW(row.SetHasValue(-1, true), Exception);
    EXPECT_THROW(row.Integer(7), Exception);
    EXPECT_EQ(image, layout.NewImage());
}

// A stored layout is used as stored; a slot outside the slot area, or narrower than its type's
// value, never lets a write reach another slot.
TEST(RecordImage, StoredLayoutWritesStayInsideTheirSlots) {
    TRdaFieldList layout;
    layout.AddStored(1, 2, 0, ftInteger, "NARROW");
    layout.AddStored(2, 4, 2, ftInteger, "NEXT");
    layout.AddStored(3, 10, 100, ftString, "FAR");
    layout.AddStored(4, 8, 6, ftTimeStamp, "HALF");
    // 24 is the sum of the second arguments, 2 + 4 + 10 + 8, not the end of the farthest slot.
    ASSERT_EQ(layout.FieldsWidth(), 24);
    std::string image = layout.NewImage();
    TRdaRecordWriter row(layout, image);
    // NEXT is written first, so a later write to the two-byte NARROW slot would show if it reached
    // NEXT's bytes.
    row.SetInteger(1, -1);
    // Only the low two bytes 44 33 fit, so NARROW reads back 0x3344.
    row.SetInteger(0, 0x11223344);
    // FAR lies outside the 24-byte slot area: the text is dropped and the field reads empty, yet
    // its bit is set.
    row.SetText(2, "far away text");
    // The 16-byte stamp is cut to the slot's eight bytes, which hold year, month, day and hour, so
    // the minute reads back as 0.
    row.SetSQLTimeStamp(3, kStamp);
    EXPECT_EQ(ToHex(image.substr(0, 24)),
              ToHex(Hex("44 33  ff ff ff ff  e8 07 02 00 1d 00 0d 00") + std::string(10, '\0')));
    EXPECT_EQ(row.Integer(0), 0x3344);
    EXPECT_EQ(row.Text(2), "");
    EXPECT_TRUE(row.HasValue(2));
    const TSQLTimeStamp half = row.SQLTimeStamp(3);
    EXPECT_EQ(half.Year, 2024);
    EXPECT_EQ(half.Hour, 13);
    EXPECT_EQ(half.Minute, 0);
}

}  // namespace
