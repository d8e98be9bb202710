// Field layout: slot widths by type, declared sizes given back, offsets and image sizes.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "datasets/field_list.h"
#include "platform/exception.h"

namespace {

// One row of the width table. The type is a plain int so that codes past the named ones, such as
// 38 and 255, can be listed too.
struct WidthCase {
    int type;
    int declaredSize;
    int width;
    int sizeBack;  // the declared size the layout field gives back
};

// Each type code goes into its own empty layout, so the whole slot area equals that one field's
// width. For example, ftWideString with size 10 takes 20 bytes and gives back 10, while ftInteger
// takes 4 bytes and gives back 0 whatever size is declared.
TEST(RecordLayout, SlotWidthAndDeclaredSizeForEveryTypeCode) {
    const WidthCase cases[] = {
        {ftUnknown, 10, 0, 0},
        {ftString, 10, 10, 10},
        {ftSmallint, 10, 2, 0},
        {ftInteger, 10, 4, 0},
        {ftWord, 10, 2, 0},
        {ftBoolean, 10, 2, 0},
        {ftFloat, 10, 8, 0},
        {ftCurrency, 10, 8, 0},
        {ftBCD, 10, 8, 0},
        {ftDate, 10, 8, 0},
        {ftTime, 10, 4, 0},
        {ftDateTime, 10, 8, 0},
        {ftBytes, 10, 10, 10},
        {ftVarBytes, 10, 10, 10},
        {ftAutoInc, 10, 4, 0},
        {ftBlob, 10, 4, 0},
        {ftMemo, 10, 4, 0},
        {ftGraphic, 10, 4, 0},
        {ftFmtMemo, 10, 4, 0},
        {ftParadoxOle, 10, 0, 0},
        {ftDBaseOle, 10, 0, 0},
        {ftTypedBinary, 10, 4, 0},
        {ftCursor, 10, 0, 0},
        {ftFixedChar, 10, 10, 10},
        {ftWideString, 10, 20, 10},
        {ftLargeint, 10, 8, 0},
        {ftADT, 10, 0, 0},
        {ftArray, 10, 0, 0},
        {ftReference, 10, 0, 0},
        {ftDataSet, 10, 4, 4},
        {ftOraBlob, 10, 4, 0},
        {ftOraClob, 10, 4, 0},
        {ftVariant, 10, 0, 0},
        {ftInterface, 10, 0, 0},
        {ftIDispatch, 10, 0, 0},
        {ftGuid, 38, 38, 38},
        {ftTimeStamp, 10, 16, 0},
        {ftFMTBcd, 10, 34, 0},
        // Codes beyond the known ones have no slot either.
        {38, 10, 0, 0},
        {255, 10, 0, 0},
        // A negative declared size counts as none.
        {ftString, -5, 0, 0},
        {ftWideString, -5, 0, 0},
    };
    for (const WidthCase& c : cases) {
        // The cast lets numbers that no enumerator names reach Add unchanged.
        const auto type = static_cast<TFieldType>(c.type);
        SCOPED_TRACE("type " + std::to_string(c.type) + " size " + std::to_string(c.declaredSize));
        TRdaFieldList layout;
        const TRdaFieldItem& item = layout.Add("F", type, c.declaredSize);
        EXPECT_EQ(item.Width, c.width);
        EXPECT_EQ(item.DeclaredSize(), c.sizeBack);
        EXPECT_EQ(layout.FieldsWidth(), c.width);
    }
}

// Worked numbers: ID (4 bytes) is at 0, NAME (10) is at 4 and AMOUNT (8) is at 14, so the slots
// take 22 bytes. One reserved byte puts the bitmap at 23. One 4-byte word plus three reserved
// bytes makes 22+1+4+3 = 30. Numbers count from 1.
TEST(RecordLayout, OffsetsNumbersAndImageSizeOfTheThreeFieldExample) {
    TRdaFieldList layout;
    layout.Add("ID", ftInteger, 0);
    layout.Add("NAME", ftString, 10);
    layout.Add("AMOUNT", ftFloat, 0);
    ASSERT_EQ(layout.Count(), 3);
    EXPECT_EQ(layout[0].Number, 1);
    EXPECT_EQ(layout[1].Number, 2);
    EXPECT_EQ(layout[2].Number, 3);
    EXPECT_EQ(layout[0].Offset, 0);
    EXPECT_EQ(layout[1].Offset, 4);
    EXPECT_EQ(layout[2].Offset, 14);
    EXPECT_EQ(layout[1].Name, "NAME");
    EXPECT_EQ(layout[1].Type, ftString);
    EXPECT_EQ(layout.FieldsWidth(), 22);
    EXPECT_EQ(layout.NullBitmapOffset(), 23);
    EXPECT_EQ(layout.NullBitmapWords(), 1);
    EXPECT_EQ(layout.RecordSize(), 30);
    // A new image is the record size in zero bytes.
    EXPECT_EQ(layout.NewImage(), std::string(30, '\0'));
}

// The word count is fields/32 + 1, so even an empty layout keeps one word. For example, 32 fields
// give 2 words and a record of 128+1+8+3 = 140 bytes.
TEST(RecordLayout, BitmapWordsGrowAtEveryMultipleOf32Fields) {
    const struct {
        int fields;
        int words;
    } cases[] = {{0, 1}, {1, 1}, {31, 1}, {32, 2}, {63, 2}, {64, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.fields) + " fields");
        TRdaFieldList layout;
        for (int i = 0; i < c.fields; ++i) layout.Add("F" + std::to_string(i), ftInteger, 0);
        EXPECT_EQ(layout.NullBitmapWords(), c.words);
        // Slots, the reserved byte, the words, three reserved bytes.
        EXPECT_EQ(layout.RecordSize(), 4 * c.fields + 1 + 4 * c.words + 3);
    }
}

// Thirty-two variant fields take no slot bytes but still need 2 bitmap words: 0+1+8+3 = 12.
TEST(RecordLayout, ZeroWidthFieldsStillCountForTheBitmap) {
    TRdaFieldList layout;
    for (int i = 0; i < 32; ++i) layout.Add("V" + std::to_string(i), ftVariant, 0);
    EXPECT_EQ(layout.FieldsWidth(), 0);
    EXPECT_EQ(layout.RecordSize(), 12);
}

// AddStored takes the number, width, offset, type and name as given. The slot area is the sum of
// the widths, and a slot fits only if its offset is not negative and it ends inside that area.
TEST(RecordLayout, StoredItemsAreKeptAsStoredAndCheckedAgainstTheSlotArea) {
    TRdaFieldList layout;
    // A stream may carry any numbers; they are kept for writing back unchanged.
    layout.AddStored(7, 4, 0, ftInteger, "A");
    layout.AddStored(9, 10, 8, ftString, "B");   // ends at 18; the area is only 14 so far
    layout.AddStored(2, 4, -4, ftInteger, "C");  // never fits
    EXPECT_EQ(layout[0].Number, 7);
    EXPECT_EQ(layout[1].Offset, 8);
    EXPECT_EQ(layout[2].Offset, -4);
    EXPECT_EQ(layout.FieldsWidth(), 18);
    // 4 + 10 + 4 = 18: B's slot lies inside the area now that C widened it.
    EXPECT_TRUE(layout.SlotFits(0));
    EXPECT_TRUE(layout.SlotFits(1));
    EXPECT_FALSE(layout.SlotFits(2));
    // A slot that does not fit is shown with width 0.
    EXPECT_EQ(layout.Slots()[2].width, 0u);

    // Here B starts at 100, far past the 14-byte area.
    TRdaFieldList beyond;
    beyond.AddStored(1, 4, 0, ftInteger, "A");
    beyond.AddStored(2, 10, 100, ftString, "B");
    EXPECT_FALSE(beyond.SlotFits(1));
    beyond.AddStored(3, -3, 0, ftString, "C");  // a negative width adds nothing to the area
    EXPECT_EQ(beyond.FieldsWidth(), 14);
    // A slot with a negative width never fits, even at offset 0.
    EXPECT_FALSE(beyond.SlotFits(2));
}

// After Clear, the record size is the bare 1+4+3 = 8 of an empty layout, and numbering restarts at
// 1.
TEST(RecordLayout, ClearEmptiesTheLayout) {
    TRdaFieldList layout;
    layout.Add("A", ftString, 20);
    layout.Clear();
    EXPECT_TRUE(layout.Empty());
    EXPECT_EQ(layout.FieldsWidth(), 0);
    EXPECT_EQ(layout.RecordSize(), 8);
    EXPECT_EQ(layout.Add("B", ftInteger, 0).Number, 1);
}

// A wide string of INT_MAX characters would need twice that many bytes, so Add refuses it and
// names the field.
TEST(RecordLayout, ALayoutTooLargeForAnImageIsRefused) {
    TRdaFieldList layout;
    layout.Add("A", ftString, 1000);
    try {
        layout.Add("HUGE", ftWideString, INT_MAX);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Record layout too large at field 'HUGE'");
    }
    // The refused field left the layout as it was.
    EXPECT_EQ(layout.Count(), 1);
    EXPECT_EQ(layout.FieldsWidth(), 1000);
    // A stored width of INT_MAX on top of the existing 1000 bytes is refused as well.
    EXPECT_THROW(layout.AddStored(2, INT_MAX, 0, ftString, "S"), Exception);
    // With one field, only index 0 is valid.
    EXPECT_THROW(layout.Item(1), Exception);
    EXPECT_THROW(layout.Item(-1), Exception);
}

}  // namespace
