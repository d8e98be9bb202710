// Field objects over an in-memory dataset: the typed getters and setters, their conversions and
// error texts, nulls, text cutting, wide text, blobs.
#include <gtest/gtest.h>

#include "dataset_test_fixture.h"
#include "datasets/db_errors.h"
#include "datasets/field_convert.h"
#include "datasets/field_param_bridge.h"
#include "datasets/name_compare.h"

using dstest::ErrorText;

namespace {

// The fixture gives every test one freshly appended, not yet posted record over twelve fields of
// different types; tests set values first and post when they need the stored form.
class FieldTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dstest::Define(ds, {{"Code", ftString, 10},
                            {"Num", ftInteger},
                            {"Small", ftSmallint},
                            {"Amount", ftFloat},
                            {"Flag", ftBoolean},
                            {"Day", ftDate},
                            {"Stamp", ftDateTime},
                            {"Big", ftLargeint},
                            {"Money", ftBCD},
                            {"Wide", ftWideString, 5},
                            {"Note", ftMemo},
                            {"Raw", ftBytes, 4}});
        ds.Open();
        ds.Append();
    }
    TField& F(const char* name) { return ds.FieldByName(name); }

    TRdaDataSet ds{"Table"};
};

TEST_F(FieldTest, NullTextAndNullIntegerReadAsTheRuntimeDoes) {
    // Posting the untouched record stores every field as null.
    ds.Post();
    EXPECT_TRUE(F("Code").IsNull());
    EXPECT_EQ(F("Code").AsString(), "");
    // A null text field reads as empty text, and AsInteger parses that text, so it raises with ''
    // in the message; a null integer field instead reads as 0.
    EXPECT_EQ(ErrorText<EConvertError>([&] { F("Code").AsInteger(); }),
              "'' is not a valid integer value");
    EXPECT_TRUE(F("Num").IsNull());
    EXPECT_EQ(F("Num").AsInteger(), 0);
    EXPECT_EQ(F("Num").AsString(), "");
}

TEST_F(FieldTest, TextReadAsIntegerFollowsTheRuntimeRules) {
    struct Case {
        const char* text;
        bool ok;
        std::int32_t value;
    };
    // Leading blanks and a sign are accepted, but trailing or inner blanks are not. $ starts
    // hexadecimal digits, and $FFFFFFFF wraps to -1 in 32 bits, while the decimal 2147483648 is
    // out of range.
    const Case cases[] = {
        {"9406", true, 9406}, {"  -12", true, -12},     {"+7", true, 7},
        {"$1F", true, 31},    {"-$10", true, -16},      {"$FFFFFFFF", true, -1},
        {"9406A", false, 0},  {"94 06", false, 0},      {"12 ", false, 0},
        {"", false, 0},       {"2147483648", false, 0}, {"-000000012", true, -12},
    };
    for (const Case& c : cases) {
        // The same field is reused, and each SetAsString replaces the previous text in the
        // unposted record.
        F("Code").SetAsString(c.text);
        if (c.ok) {
            EXPECT_EQ(F("Code").AsInteger(), c.value) << c.text;
        } else {
            EXPECT_EQ(ErrorText<EConvertError>([&] { F("Code").AsInteger(); }),
                      std::string("'") + c.text + "' is not a valid integer value");
        }
    }
}

TEST_F(FieldTest, TextOfDeclaredSizeIsKeptWholeAndLongerTextIsCut) {
    // Ten characters exactly fill the declared size 10 and are kept whole; the eleven characters
    // below lose their last one.
    F("Code").SetAsString("0123456789");
    F("Num").SetAsInteger(5);
    ds.Post();
    EXPECT_EQ(F("Code").AsString(), "0123456789");
    // Edit puts the posted record back into edit state before the next change.
    ds.Edit();
    F("Code").SetAsString("ABCDEFGHIJK");
    ds.Post();
    EXPECT_EQ(F("Code").AsString(), "ABCDEFGHIJ");
    EXPECT_EQ(F("Num").AsInteger(), 5);  // the next slot is untouched
    // Text is not trimmed.
    ds.Edit();
    F("Code").SetAsString(" a b ");
    ds.Post();
    EXPECT_EQ(F("Code").AsString(), " a b ");
}

TEST_F(FieldTest, NumbersDatesAndBooleansAsText) {
    F("Num").SetAsInteger(-42);
    F("Small").SetAsString("300");
    F("Amount").SetAsFloat(1.5);
    F("Flag").SetAsBoolean(true);
    F("Day").SetAsDateTime(36526.75);  // 2000-01-01 18:00; a date field keeps the day only
    F("Stamp").SetAsString("2024-02-29 13:45:10.250");
    F("Big").SetAsLargeInt(9000000000LL);
    F("Money").SetAsString("12.5");
    ds.Post();
    EXPECT_EQ(F("Num").AsString(), "-42");
    EXPECT_EQ(F("Small").AsInteger(), 300);
    EXPECT_EQ(F("Amount").AsString(), "1.5");
    // AsInteger rounds rather than truncates: 1.5 gives 2 where truncation would give 1.
    EXPECT_EQ(F("Amount").AsInteger(), 2);  // half to even
    EXPECT_EQ(F("Flag").AsString(), "True");
    EXPECT_EQ(F("Day").AsString(), "2000-01-01");
    EXPECT_DOUBLE_EQ(F("Day").AsDateTime(), 36526.0);
    EXPECT_EQ(F("Stamp").AsString(), "2024-02-29 13:45:10.250");
    EXPECT_EQ(F("Big").AsString(), "9000000000");
    // scaled carries four decimal places: 12.5 * 10000 = 125000.
    EXPECT_EQ(F("Money").AsCurrency().scaled, 125000);
    EXPECT_EQ(F("Money").AsString(), "12.5");
}

TEST_F(FieldTest, ConversionsThatCannotHoldTheValueRaise) {
    // The smallint range is checked before storing, and the error is a database error naming the
    // field.
    EXPECT_EQ(ErrorText<EDatabaseError>([&] { F("Small").SetAsInteger(40000); }),
              "40000 is not a valid value for field 'Small'. The allowed range is -32768 to 32767");
    F("Big").SetAsLargeInt(9000000000LL);
    // Cutting to 32 bits would give another number.
    EXPECT_EQ(ErrorText<EConvertError>([&] { F("Big").AsInteger(); }),
              "'9000000000' is not a valid integer value");
    // A boolean field offers no integer reading at all, which raises a different error class than
    // a failed text conversion.
    EXPECT_EQ(ErrorText<EDatabaseError>([&] { F("Flag").AsInteger(); }),
              "Cannot access field 'Flag' as type Integer");
    EXPECT_EQ(ErrorText<EDatabaseError>([&] { F("Flag").SetAsString("maybe"); }),
              "'maybe' is not a valid boolean value for field 'Flag'");
    // Only a point is taken as the decimal separator.
    EXPECT_EQ(ErrorText<EConvertError>([&] { F("Amount").SetAsString("1,5"); }),
              "'1,5' is not a valid floating point value");
    // A failed conversion leaves the record as it was.
    F("Amount").SetAsFloat(2.25);
    EXPECT_THROW(F("Amount").SetAsString("x"), EConvertError);
    EXPECT_DOUBLE_EQ(F("Amount").AsFloat(), 2.25);
}

TEST_F(FieldTest, BooleanTextAcceptsLeadingPartsOfTrueAndFalse) {
    // Any leading part of True or False, in any letter case, reads as that value.
    for (const char* t : {"t", "TR", "true"}) {
        F("Flag").SetAsString(t);
        EXPECT_TRUE(F("Flag").AsBoolean()) << t;
    }
    for (const char* f : {"F", "fal", "FALSE"}) {
        F("Flag").SetAsString(f);
        EXPECT_FALSE(F("Flag").AsBoolean()) << f;
    }
    // Empty text on a boolean field makes it null rather than raising.
    F("Flag").SetAsString("");
    EXPECT_TRUE(F("Flag").IsNull());
}

TEST_F(FieldTest, EmptyTextCountsAsNullOnlyWhenTheProcessWideRuleIsOn) {
    // With the rule off, empty text is a value, not null, for both narrow and wide text.
    F("Code").SetAsString("");
    F("Wide").SetAsString("");
    EXPECT_FALSE(F("Code").IsNull());
    EXPECT_FALSE(F("Wide").IsNull());
    datasets::EmptyTextAsNull() = true;
    F("Code").SetAsString("");
    F("Wide").SetAsString("");
    // Results are captured and the process-wide rule is turned off again before any check, so the
    // setting does not carry into later tests.
    const bool codeNull = F("Code").IsNull(), wideNull = F("Wide").IsNull();
    // Non-empty text still sets a value while the rule is on.
    F("Code").SetAsString("x");
    const bool codeSet = !F("Code").IsNull();
    datasets::EmptyTextAsNull() = false;
    EXPECT_TRUE(codeNull);
    EXPECT_TRUE(wideNull);
    EXPECT_TRUE(codeSet);
}

TEST_F(FieldTest, WideTextRoundTripsThroughTheSingleByteCodePage) {
    F("Wide").SetAsString("\x80uro\xE9!");  // euro sign, e acute; six characters, five fit
    ds.Post();
    // The sixth character is cut, and the two bytes above 0x7F come back unchanged after passing
    // through wide storage; Size reports the five declared characters.
    EXPECT_EQ(F("Wide").AsString(), "\x80uro\xE9");
    EXPECT_EQ(F("Wide").Size(), 5);
}

TEST_F(FieldTest, BlobValuesLiveInTheBlobStoreAndAreFreedWithTheirRow) {
    // The explicit length 15 keeps the zero byte inside the memo text, where a plain literal would
    // end.
    F("Note").SetAsString(std::string("line 1\r\nline\0 2", 15));
    F("Raw").SetAsBytes(std::string("\x00\x01\x02", 3));
    ds.Post();
    EXPECT_EQ(F("Note").AsString(), std::string("line 1\r\nline\0 2", 15));
    // Raw is a fixed four-byte field, so three bytes read back padded with one zero byte.
    EXPECT_EQ(F("Raw").AsBytes(), std::string("\x00\x01\x02\x00", 4));
    // Only the memo uses the blob store; the bytes field lives in the record itself.
    ASSERT_EQ(ds.BlobList().Count(), 1);

    ds.Edit();  // replacing the value frees the old one at post
    F("Note").SetAsString("new");
    ds.Post();
    EXPECT_EQ(F("Note").AsString(), "new");
    // The count stays at 1 because the new value was added and the old one freed at Post.
    EXPECT_EQ(ds.BlobList().Count(), 1);

    ds.Edit();  // a cancelled edit leaves nothing behind
    F("Note").SetAsString("discarded");
    // Cancel drops the value written during the edit, so the count is unchanged and the old text
    // reads back.
    ds.Cancel();
    EXPECT_EQ(F("Note").AsString(), "new");
    EXPECT_EQ(ds.BlobList().Count(), 1);

    ds.Edit();
    F("Note").SetAsString("");  // no bytes: null
    ds.Post();
    EXPECT_TRUE(F("Note").IsNull());
    // Empty memo text stores null and frees the stored value, leaving the store empty.
    EXPECT_EQ(ds.BlobList().Count(), 0);

    ds.Edit();
    F("Note").SetAsString("again");
    ds.Post();
    // Deleting the row frees its blob.
    ds.Delete();
    EXPECT_EQ(ds.BlobList().Count(), 0);
}

TEST_F(FieldTest, ValueCarriesTheTypedValueBothWays) {
    // Each setter gets the Variant alternative matching its field type, and Value returns that
    // same alternative; a date-time travels as VarDate.
    F("Num").SetValue(Variant{std::int32_t{12}});
    F("Code").SetValue(Variant{std::string("abc")});
    F("Amount").SetValue(Variant{2.5});
    F("Stamp").SetValue(Variant{VarDate{45000.5}});
    F("Flag").SetValue(Variant{false});
    ds.Post();
    EXPECT_EQ(std::get<std::int32_t>(F("Num").Value()), 12);
    EXPECT_EQ(std::get<std::string>(F("Code").Value()), "abc");
    EXPECT_DOUBLE_EQ(std::get<double>(F("Amount").Value()), 2.5);
    EXPECT_DOUBLE_EQ(std::get<VarDate>(F("Stamp").Value()).value, 45000.5);
    EXPECT_FALSE(std::get<bool>(F("Flag").Value()));
    // Big was never set, so its Value is null.
    EXPECT_TRUE(VarIsNull(F("Big").Value()));
    ds.Edit();
    F("Num").SetValue(VarNull{});
    ds.Post();
    EXPECT_TRUE(F("Num").IsNull());
}

TEST(FieldConvert, RuntimeIntegerReadingBounds) {
    std::int32_t i = 0;
    // The lowest 32-bit value is accepted; "$100000000" needs 33 bits and is refused, unlike
    // "$FFFFFFFF", which wraps.
    EXPECT_TRUE(datasets::TryRuntimeStrToInt("-2147483648", i));
    EXPECT_EQ(i, INT32_MIN);
    EXPECT_FALSE(datasets::TryRuntimeStrToInt("$100000000", i));
    std::int64_t v = 0;
    EXPECT_TRUE(datasets::TryRuntimeStrToInt64("-9223372036854775808", v));
    EXPECT_EQ(v, INT64_MIN);
    // This text is one above the largest 64-bit value, and the 17-digit hexadecimal text below
    // needs 65 bits.
    EXPECT_FALSE(datasets::TryRuntimeStrToInt64("9223372036854775808", v));
    EXPECT_FALSE(datasets::TryRuntimeStrToInt64("$10000000000000000", v));
    // A prefix or sign with no digits is refused, and so are blanks alone.
    EXPECT_FALSE(datasets::TryRuntimeStrToInt64("$", v));
    EXPECT_FALSE(datasets::TryRuntimeStrToInt64("-", v));
    EXPECT_FALSE(datasets::TryRuntimeStrToInt64("   ", v));
}

}  // namespace

namespace {

TEST(FieldParamBridge, ParamInterfacesSeeTheCurrentRowAndWriteThroughTheField) {
    TRdaDataSet ds("P");
    dstest::Define(ds, {{"Id", ftInteger}, {"Name", ftString, 8}});
    dstest::AppendRows(ds, {{"1", "one"}, {"2", "two"}});
    TRdaParamDataSetAdapter rows(ds);
    std::vector<std::string> seen;
    for (rows.First(); !rows.Eof(); rows.Next()) {
        // Field lookups ignore letter case, as the mixed spellings across this test show.
        IRdaParamField& name = rows.FieldByName("name");
        seen.push_back(std::to_string(rows.FieldByName("ID").AsInteger()) + name.AsString());
        // Looking the same name up again, in another spelling, returns the very same adapter
        // object.
        EXPECT_EQ(&name, &rows.FieldByName("NAME"));  // one adapter per field
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"1one", "2two"}));
    EXPECT_EQ(rows.FieldByName("Name").DataType(), ftString);
    EXPECT_EQ(rows.FieldByName("Name").Size(), 8);
    // The dataset is put into edit state directly; the adapter's SetValue then writes through the
    // dataset's field of the current row.
    ds.Edit();
    rows.FieldByName("Name").SetValue(Variant{std::string("deux")});
    ds.Post();
    EXPECT_EQ(ds.FieldByName("Name").AsString(), "deux");
    // An unknown name raises an EDatabaseError.
    EXPECT_THROW(rows.FieldByName("Missing"), EDatabaseError);
}

}  // namespace
