/*
 * Checks TRdaStringLine, the message builder and parser: a 50-byte header holding the token byte,
 * four object-id bytes and five 9-byte field descriptors, followed by the data area the
 * descriptors point into. A line is built with SetToken, SetObjectId and the Add calls, turned
 * into bytes by Serialize, which leaves the builder empty, and read back with Parse and the Read
 * calls, which walk the fields in order. The tests also fix the error texts for bad tokens, field
 * kinds, field counts and integers, and for descriptors that point outside the data.
 */
#include "dataclient/string_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Turns a list of byte values into a string, so expected wire bytes, zeros included, can be
// written out.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

// One 9-byte descriptor: the kind byte, then start and end as 32-bit little-endian numbers.
std::string Descriptor(int kind, int start, int end) {
    return Bytes({kind, start & 0xFF, (start >> 8) & 0xFF, (start >> 16) & 0xFF,
                  (start >> 24) & 0xFF, end & 0xFF, (end >> 8) & 0xFF, (end >> 16) & 0xFF,
                  (end >> 24) & 0xFF});
}

// Returns the message of the Exception thrown by f, or a marker text when nothing is thrown, so
// error texts can be compared directly.
template <typename F>
std::string ThrownText(F&& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "<nothing thrown>";
}

TEST(StringLine, ServerInformationRequestIs51BytesAsOnTheWire) {
    TRdaStringLine line;
    line.SetToken(48);
    line.SetObjectId(0);
    line.AddInteger(6);
    line.AddText("");
    // Token 48 and a zero object id, a descriptor for the integer "6" at positions 1..2 and one
    // for the empty text at 2..2, then 27 zero bytes for the three unused slots (5 + 9 + 9 + 27 =
    // 50), and the single data byte, 51 in all. Positions are 1-based and the end is excluded.
    const std::string expected = Bytes({0x30, 0, 0, 0, 0}) + Descriptor(6, 1, 2) +
                                 Descriptor(0, 2, 2) + std::string(27, '\0') + "6";
    const std::string got = line.Serialize();
    ASSERT_EQ(got.size(), 51u);
    EXPECT_EQ(got, expected);

    // The builder is empty afterwards: a second serialisation is a bare zero header.
    EXPECT_EQ(line.Serialize(), std::string(50, '\0'));
}

TEST(StringLine, RoundTripKeepsTokenIdKindsAndBytes) {
    const std::string binary("a\0b\xff", 4);
    TRdaStringLine out;
    out.SetToken(3);
    out.SetObjectId(-7);
    out.AddText("SELECT 1");
    out.AddInteger(-75010);
    out.AddStream(binary);
    const std::string wire = out.Serialize();

    TRdaStringLine in = TRdaStringLine::Parse(wire);
    EXPECT_EQ(in.Token(), 3);
    EXPECT_EQ(in.ObjectId(), -7);
    EXPECT_EQ(in.FieldCount(), 3);
    // The fields lie end to end: 8 text bytes at 1..9, the 6 characters of "-75010" at 9..15 and
    // the 4 binary bytes at 15..19, so an integer travels as its decimal text.
    EXPECT_EQ(in.Descriptor(0), (TRdaFieldDescriptor{fkText, 1, 9}));
    EXPECT_EQ(in.Descriptor(1), (TRdaFieldDescriptor{fkInteger, 9, 15}));
    EXPECT_EQ(in.Descriptor(2), (TRdaFieldDescriptor{fkStream, 15, 19}));
    // A slot past the last field compares equal to a default descriptor.
    EXPECT_EQ(in.Descriptor(3), TRdaFieldDescriptor{});
    EXPECT_EQ(in.ReadText(), "SELECT 1");
    EXPECT_EQ(in.ReadInteger(), -75010);
    EXPECT_EQ(in.ReadStream(), binary);
    // A fourth read of a three-field message starts over at the first field.
    EXPECT_EQ(in.ReadText(), "SELECT 1");
    // The second field read as text gives its decimal form.
    EXPECT_EQ(in.ReadText(), "-75010");
}

TEST(StringLine, FiveFieldsFitTheSixthIsRefusedAndReadingWrapsAfterTheFifth) {
    TRdaStringLine line;
    line.SetToken(28);
    for (int i = 1; i <= 5; ++i) line.AddText("f" + std::to_string(i));
    // Five fields is the limit; the sixth throws with this text, and the five already added still
    // serialise.
    EXPECT_EQ(ThrownText([&] { line.AddText("f6"); }),
              "RDASTRINGLINE ERROR: Sending more the MaxFields!  Server & client may need to be "
              "rebuilt.");
    TRdaStringLine in = TRdaStringLine::Parse(line.Serialize());
    std::vector<std::string> got;
    // Seven reads over five fields show that reading wraps to the first field after the fifth.
    for (int i = 0; i < 7; ++i) got.push_back(in.ReadText());
    EXPECT_EQ(got, (std::vector<std::string>{"f1", "f2", "f3", "f4", "f5", "f1", "f2"}));
}

TEST(StringLine, TokenRangeIsCheckedWhenBuildingOnly) {
    struct Case {
        int token;
        bool ok;
    };
    // Tokens 0 to 70 are accepted when building; 71 and above, and negatives, throw.
    for (const Case c : {Case{0, true}, Case{5, true}, Case{70, true}, Case{71, false},
                         Case{133, false}, Case{255, false}, Case{-1, false}}) {
        TRdaStringLine line;
        if (c.ok) {
            EXPECT_NO_THROW(line.SetToken(c.token)) << c.token;
            // The token is the first serialised byte.
            EXPECT_EQ(static_cast<unsigned char>(line.Serialize()[0]), c.token);
        } else {
            EXPECT_EQ(ThrownText([&] { line.SetToken(c.token); }), "BAD TOKEN VALUE") << c.token;
        }
    }
    // A received token byte is kept as it came: 133 is a rows reply (5) with the high bit
    // set, and masking it is the dispatcher's business.
    std::string wire(50, '\0');
    // Parse keeps the token byte as given, with no range check.
    wire[0] = static_cast<char>(133);
    TRdaStringLine in = TRdaStringLine::Parse(wire);
    EXPECT_EQ(in.Token(), 133);
    EXPECT_EQ(in.Token() & 127, 5);
}

TEST(StringLine, OnlyKnownFieldKindsCanBeAdded) {
    for (int kind : {0, 1, 2, 3, 6}) {
        TRdaStringLine line;
        // Kinds 0, 1, 2, 3 and 6 are accepted; 4, 5, 7 and 255 throw.
        EXPECT_NO_THROW(line.AddField(kind, "x")) << kind;
    }
    for (int kind : {4, 5, 7, 255}) {
        TRdaStringLine line;
        EXPECT_EQ(ThrownText([&] { line.AddField(kind, "x"); }),
                  "RDASTRINGLINE ERROR: Bad DataType.")
            << kind;
    }
}

TEST(StringLine, FirstFieldAfterReadingStartsANewDataAreaButKeepsTheObjectId) {
    TRdaStringLine out;
    out.SetToken(15);
    out.SetObjectId(42);
    out.AddInteger(1);
    out.AddText("old");
    TRdaStringLine line = TRdaStringLine::Parse(out.Serialize());
    // Adding to a parsed line starts a new data area, so the old integer and text are dropped
    // while token and object id stay.
    line.AddText("new");
    TRdaStringLine again = TRdaStringLine::Parse(line.Serialize());
    EXPECT_EQ(again.ObjectId(), 42);
    EXPECT_EQ(again.Token(), 15);
    EXPECT_EQ(again.FieldCount(), 1);
    // Data() is the whole data area, here only the new text.
    EXPECT_EQ(again.Data(), "new");
}

TEST(StringLine, IntegerFieldsUseStrictDecimal) {
    struct Case {
        const char* text;
        std::int32_t value;
    };
    for (const Case c :
         {Case{"0", 0}, Case{"6", 6}, Case{"-1", -1}, Case{"+12", 12}, Case{"-99999999", -99999999},
          Case{"2147483647", 2147483647}, Case{"-2147483648", INT32_MIN}, Case{"007", 7}}) {
        TRdaStringLine out;
        out.AddText(c.text);
        TRdaStringLine in = TRdaStringLine::Parse(out.Serialize());
        EXPECT_EQ(in.ReadInteger(), c.value) << c.text;
    }
    // Refused: empty text, a bare sign, surrounding spaces or trailing characters, values one past
    // either end of the 32-bit range, prefixed forms such as $10 and 0x10, and decimals. Each
    // raises EConvertError quoting the text.
    for (const char* bad : {"", "-", "12a", " 1", "1 ", "2147483648", "-2147483649", "$10", "0x10",
                            "1.0", "99999999999999999999"}) {
        TRdaStringLine out;
        out.AddText(bad);
        TRdaStringLine in = TRdaStringLine::Parse(out.Serialize());
        try {
            in.ReadInteger();
            ADD_FAILURE() << "no conversion error for '" << bad << "'";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), std::string("'") + bad + "' is not a valid integer value");
        }
    }
}

TEST(StringLine, DamagedMessagesRaiseInsteadOfReadingOutside) {
    // An input of 49 bytes, or an empty one, is shorter than the 50-byte header and throws from
    // Parse itself.
    EXPECT_THROW(TRdaStringLine::Parse(std::string(49, '\0')), EStringLineException);
    EXPECT_THROW(TRdaStringLine::Parse(""), EStringLineException);

    // A header alone with no fields reads as empty text.
    TRdaStringLine bare = TRdaStringLine::Parse(std::string(50, '\0'));
    // A bare header has no fields, and reading text from it gives an empty string rather than an
    // error.
    EXPECT_EQ(bare.FieldCount(), 0);
    EXPECT_EQ(bare.ReadText(), "");

    struct Case {
        int start, end;
    };
    // Data area "abc": valid positions are 1..4.
    for (const Case c : {Case{1, 5}, Case{3, 2}, Case{-1, 2}, Case{5, 5}, Case{1, INT32_MAX},
                         Case{INT32_MAX, INT32_MIN}}) {
        const std::string wire =
            Bytes({5, 0, 0, 0, 0}) + Descriptor(0, c.start, c.end) + std::string(36, '\0') + "abc";
        TRdaStringLine in = TRdaStringLine::Parse(wire);
        EXPECT_THROW(in.ReadText(), EStringLineException) << c.start << ".." << c.end;
    }
    const std::string edge =
        Bytes({5, 0, 0, 0, 0}) + Descriptor(0, 4, 4) + std::string(36, '\0') + "abc";
    // Start and end both at 4, just past the data, is still in range and reads as empty text.
    EXPECT_EQ(TRdaStringLine::Parse(edge).ReadText(), "");
}

}  // namespace
