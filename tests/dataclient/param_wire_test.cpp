/*
 * Checks the list's binary wire form. Each item is a chunk: a 4-byte little-endian length, then
 * 0x06-separated text fields for name, data type, direction, null flag and value length, then the
 * value image. The tests pin exact bytes and round-trip every value kind. They also filter by
 * direction, read loose numeric fields, and reject damaged lengths with item-numbered errors while
 * keeping the items read before the damage. A last test follows the writer's buffer growth. Bytes
 * and Chunk build input by hand, and ExpectSameItem compares the fields a round trip keeps.
 */
#include "dataclient/param_wire.h"

#include <gtest/gtest.h>

#include <string>

#include "dataclient/param_list.h"

namespace {

// Turns each int into one char, so expected binary text can be spelled out, including NUL bytes.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

// Prefixes the text with its size as four bytes, lowest byte first. For example, "B" becomes 01 00
// 00 00 followed by B.
std::string Chunk(const std::string& text) {
    const auto n = static_cast<std::uint32_t>(text.size());
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    return s + text;
}

// Compares only what a round trip is expected to keep; Size is left out because it is not written.
void ExpectSameItem(const TRdaParamItem& a, const TRdaParamItem& b) {
    EXPECT_EQ(a.Name(), b.Name());
    EXPECT_EQ(a.DataType(), b.DataType());
    EXPECT_EQ(a.ParamType(), b.ParamType());
    EXPECT_EQ(a.IsNull(), b.IsNull());
    EXPECT_EQ(a.Image(), b.Image());
}

}  // namespace

// Pins exact bytes for integer, string, empty-string and float items with the input-only filter
// off. Any change to field order, separators or number text shows up here.
TEST(ParamWire, ChunksByteForByte) {
    TRdaParamList list;
    TRdaParamItem& id = list.Add();
    id.Name("ID");
    id.AsInteger(42);
    EXPECT_EQ(list.SaveToString(false), Bytes({0x0D, 0, 0, 0, 0x49, 0x44, 6, 0x33, 6, 0x31, 6, 0x30,
                                               6, 0x32, 6, 0x34, 0x32}));

    list.Clear();
    TRdaParamItem& name = list.Add();
    name.Name("NAME");
    name.AsString("ABC");
    EXPECT_EQ(list.SaveToString(false),
              Bytes({0x10, 0,    0, 0,    0x4E, 0x41, 0x4D, 0x45, 6,    0x31,
                     6,    0x31, 6, 0x30, 6,    0x33, 6,    0x41, 0x42, 0x43}));

    list.Clear();
    TRdaParamItem& code = list.Add();
    code.Name("CODE");
    code.AsString("");  // empty makes it a null ftString
    EXPECT_EQ(list.SaveToString(false), Bytes({0x0D, 0, 0, 0, 0x43, 0x4F, 0x44, 0x45, 6, 0x31, 6,
                                               0x31, 6, 0x31, 6, 0x30, 6}));

    list.Clear();
    TRdaParamItem& f = list.Add();
    f.Name("F");
    f.AsFloat(1.5);
    const std::string wire = list.SaveToString(false);
    // F 06 6 06 1 06 0 06 9 06, then the marker and the double.
    EXPECT_EQ(wire.substr(4, 10), std::string("F\x06"
                                              "6\x06"
                                              "1\x06"
                                              "0\x06"
                                              "9\x06"));
    // The 4 length bytes, the 10 text bytes, and a 1-byte marker plus an 8-byte double make 23
    // bytes.
    EXPECT_EQ(wire.size(), 4u + 10u + 9u);
    EXPECT_EQ(wire[14], 0x05);
    EXPECT_EQ(wire.substr(15), Bytes({0, 0, 0, 0, 0, 0, 0xF8, 0x3F}));
}

// Round-trips one item of each value kind. The string image holds 0x00 and 0x06, which shows the
// value is framed by its length and not by separators. The 70000-byte blob forces several growth
// steps. An empty-named result item and an explicit null are included too. Saving the loaded list
// again must give identical bytes.
TEST(ParamWire, WriteThenReadKeepsEverythingButSize) {
    TRdaParamList list;
    list.Add().AsInteger(-7);
    list.Add().AsString(
        std::string("a\x00"
                    "b\x06"
                    "c",
                    5));                            // image with 0x00 and 0x06
    list.Add().AsBlob(std::string(70000, '\x06'));  // larger than any one step
    list.Add().AsFloat(-0.25);
    list.Add().AsCurrency(Currency{-123456789});
    list.Add().AsDateTime(-1.25);
    list.Add().AsBoolean(true);
    list.Add().AsSQLTimeStamp(TSQLTimeStamp{2024, 6, 1, 8, 5, 9, 7});
    list.Add().AsGUID("{01234567-89AB-CDEF-0123-456789ABCDEF}");
    list.Add().SetNull();
    TRdaParamItem& out = list.Add();
    out.Name("");
    out.ParamType(ptResult);
    out.DataType(ftGraphic);
    out.Value(VarBytes{std::string("\x00\x01", 2)});
    list[1].Size(99);

    const std::string wire = list.SaveToString(false);
    TRdaParamList back = TRdaParamList::CreateFromString(wire);
    ASSERT_EQ(back.Count(), list.Count());
    for (int i = 0; i < list.Count(); ++i) {
        SCOPED_TRACE(i);
        ExpectSameItem(back[i], list[i]);
    }
    EXPECT_EQ(back[1].Size(), 0);  // Size does not travel
    EXPECT_EQ(back.SaveToString(false), wire);
}

// With the filter on, only ptInput and ptInputOutput items are written. A list holding only output
// items therefore saves as an empty string, as an empty list does. Loading keeps the saved names
// Param3 and Param5, so the skipped items leave gaps in the numbering.
TEST(ParamWire, InputOnlyFilterAndEmptyTexts) {
    TRdaParamList list;
    list.Add().ParamType(ptOutput);
    list.Add().ParamType(ptOutput);
    EXPECT_EQ(list.SaveToString(true), "");
    EXPECT_NE(list.SaveToString(false), "");

    list.Add().ParamType(ptInputOutput);
    list.Add().ParamType(ptResult);
    list.Add().ParamType(ptInput);
    list.Add().ParamType(ptUnknown);
    TRdaParamList back = TRdaParamList::CreateFromString(list.SaveToString(true));
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back[0].Name(), "Param3");
    EXPECT_EQ(back[1].Name(), "Param5");

    EXPECT_EQ(TRdaParamList().SaveToString(false), "");
    EXPECT_EQ(TRdaParamList::CreateFromString("").Count(), 0);
}

TEST(ParamWire, ReaderToleratesOddNumbersAndShortItems) {
    // Non-numeric fields read as 0, numbers keep their low byte, missing fields are empty,
    // bytes after the value inside the chunk are ignored.
    const std::string text = Chunk(std::string("A\x06x\x06"
                                               "259\x06"
                                               "256\x06"
                                               "2\x06"
                                               "hiXX")) +
                             Chunk("B") + Chunk("");
    // In the first chunk "x" reads as 0 (ftUnknown), and 259 keeps its low byte 3 as the
    // direction. Length 2 takes "hi" and leaves "XX" unread. "B" carries no further fields, and an
    // empty chunk gives an item with an empty name.
    TRdaParamList list = TRdaParamList::CreateFromString(text);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list[0].Name(), "A");
    EXPECT_EQ(list[0].DataType(), ftUnknown);
    EXPECT_EQ(list[0].ParamType(), static_cast<TRdaParamType>(3));
    EXPECT_FALSE(list[0].IsNull());  // 256 keeps the low byte 0
    EXPECT_EQ(list[0].Image(), "hi");
    EXPECT_EQ(list[1].Name(), "B");
    EXPECT_EQ(list[1].ParamType(), ptUnknown);
    EXPECT_TRUE(list[1].Image().empty());
    EXPECT_EQ(list[2].Name(), "");
    // The value is read even when the null flag is set.
    TRdaParamList null_with_value =
        TRdaParamList::CreateFromString(Chunk(std::string("N\x06"
                                                          "1\x06"
                                                          "1\x06"
                                                          "1\x06"
                                                          "1\x06"
                                                          "z")));
    EXPECT_TRUE(null_with_value[0].IsNull());
    EXPECT_EQ(null_with_value[0].Image(), "z");
}

// Each case appends one damaged chunk after two good items. Loading must throw ERdaParamException
// whose message names item 3 and the reason, while the two earlier items stay in the list.
// CreateFromString must throw for the same text.
TEST(ParamWire, DamagedTextStopsWithClearErrorAndKeepsEarlierItems) {
    TRdaParamList good;
    good.Add().AsInteger(1);
    good.Add().AsString("two");
    const std::string prefix = good.SaveToString(false);

    struct Case {
        const char* what;
        std::string tail;
        const char* message_part;
        // Set to false where a following chunk would change the remaining-byte count that the
        // expected message quotes.
        bool then_next = true;  // a further good chunk after the damage
    } cases[] = {
        {"length cut", Bytes({5, 0}), "its length needs 4 bytes, only 2 remain", false},
        {"chunk past end", Bytes({100, 0, 0, 0}) + "abc",
         "its length says 100 bytes, only 3 remain", false},
        {"negative chunk", Bytes({0xFF, 0xFF, 0xFF, 0xFF}) + "abc", "negative length -1"},
        {"huge chunk", Bytes({0xFF, 0xFF, 0xFF, 0x7F}), "its length says 2147483647 bytes"},
        {"value past chunk",
         Chunk(std::string("V\x06"
                           "1\x06"
                           "1\x06"
                           "0\x06"
                           "9\x06"
                           "abc")),
         "its value length says 9 bytes, only 3 remain"},
        {"negative value",
         Chunk(std::string("V\x06"
                           "1\x06"
                           "1\x06"
                           "0\x06"
                           "-4\x06"
                           "abcd")),
         "negative value length -4"},
        {"value without separator",
         Chunk(std::string("V\x06"
                           "1\x06"
                           "1\x06"
                           "0\x06"
                           "3")),
         "its value length says 3 bytes, only 0 remain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The value may not borrow bytes of the next chunk either.
        const std::string text = prefix + c.tail + (c.then_next ? Chunk("NEXT") : "");
        TRdaParamList list;
        try {
            list.LoadFromString(text);
            FAIL() << "no error";
        } catch (const ERdaParamException& e) {
            EXPECT_NE(e.Message().find(c.message_part), std::string::npos) << e.Message();
            EXPECT_NE(e.Message().find("(item 3)"), std::string::npos) << e.Message();
        }
        ASSERT_EQ(list.Count(), 2);
        EXPECT_EQ(list[0].AsInteger(), 1);
        EXPECT_EQ(list[1].AsString(), "two");
        EXPECT_THROW(TRdaParamList::CreateFromString(text), ERdaParamException);
    }
}

// Capacity starts at 256, and the step starts at 512 and doubles after each growth up to a cap of
// 32768. GrowFor reports whether it grew and keeps adding steps until the request fits, so 257
// gives 768 and then 769 gives 1792.
TEST(ParamWire, BufferGrowthSteps) {
    ParamWireBufferGrowth g;
    EXPECT_EQ(g.capacity, 256u);
    EXPECT_FALSE(g.GrowFor(256));
    EXPECT_TRUE(g.GrowFor(257));
    EXPECT_EQ(g.capacity, 768u);  // +512
    g.GrowFor(769);
    EXPECT_EQ(g.capacity, 1792u);  // +1024
    // One large chunk takes several steps at once: +2048 +4096 +8192 +16384 +32768 +32768.
    g.GrowFor(1792 + 2048 + 4096 + 8192 + 16384 + 32768 + 1);
    EXPECT_EQ(g.capacity, 1792u + 2048 + 4096 + 8192 + 16384 + 32768 + 32768);
    EXPECT_EQ(g.step, 32768u);
}
