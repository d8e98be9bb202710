// The row list: stable slots, row-list order through appends, inserts and deletes, record id
// search, and the memory a large result takes.
#include <gtest/gtest.h>

#include <chrono>

#include "datasets/db_list.h"
#include "datasets/record_image.h"
#include "platform/exception.h"

namespace {

void MakeIntegerRows(TRdaDBList& rows) {
    rows.FieldList().Add("N", ftInteger, 0);
    rows.UpdateRecordLength();
}

std::string Image(const TRdaDBList& rows, std::int32_t v) {
    std::string image = rows.FieldList().NewImage();
    TRdaRecordWriter(rows.FieldList(), image).SetInteger(0, v);
    return image;
}

std::vector<std::int32_t> Values(const TRdaDBList& rows) {
    std::vector<std::int32_t> out;
    for (int i = 0; i < rows.Count(); ++i) {
        out.push_back(TRdaRecordReader(rows.FieldList(), rows.Image(i)).Integer(0));
    }
    return out;
}

TEST(RowList, InsertsDeletesAndSlotsStayPut) {
    TRdaDBList rows;
    MakeIntegerRows(rows);
    EXPECT_EQ(rows.RecordLength(), 12);
    std::vector<TRdaRowSlot> slots;
    for (int i = 1; i <= 20; ++i) slots.push_back(rows.Append(i, Image(rows, i * 10)));
    rows.Insert(0, 21, Image(rows, 5));
    rows.Delete(5);  // the row with value 50
    rows.Insert(rows.Count(), 22, Image(rows, 999));
    const std::vector<std::int32_t> values = Values(rows);
    ASSERT_EQ(values.size(), 21u);
    EXPECT_EQ(values.front(), 5);
    EXPECT_EQ(values[5], 60);
    EXPECT_EQ(values.back(), 999);
    // Slots handed out before the changes still name the same rows.
    EXPECT_EQ(rows.SlotRecordId(slots[0]), 1);
    EXPECT_EQ(TRdaRecordReader(rows.FieldList(), rows.SlotImage(slots[19])).Integer(0), 200);
    EXPECT_EQ(rows.IndexOfRecordId(1), 1);
    EXPECT_EQ(rows.IndexOfRecordId(5), -1);
    EXPECT_EQ(rows.IndexOfRecordId(22), 20);
    EXPECT_EQ(rows.PositionOfSlot(slots[19]), 19);
    // A freed slot is used again.
    rows.Delete(0);
    const TRdaRowSlot reused = rows.Append(23, Image(rows, 7));
    EXPECT_LT(reused, 22u);
    EXPECT_EQ(Values(rows).back(), 7);
}

TEST(RowList, ImagesAreCutOrZeroFilledToTheRecordLength) {
    TRdaDBList rows;
    MakeIntegerRows(rows);
    rows.Append(1, std::string(3, '\x7F'));
    rows.Append(2, std::string(100, '\x01'));
    EXPECT_EQ(rows.Image(0), std::string(3, '\x7F') + std::string(9, '\0'));
    EXPECT_EQ(rows.Image(1), std::string(12, '\x01'));
    // The record length cannot change under stored rows.
    rows.FieldList().Add("M", ftInteger, 0);
    EXPECT_THROW(rows.UpdateRecordLength(), Exception);
    rows.Clear();
    rows.UpdateRecordLength();
    EXPECT_EQ(rows.RecordLength(), 16);
}

TEST(RowList, AMillionRowsTakeLittleMoreThanTheirImages) {
    TRdaDBList rows;
    rows.FieldList().Add("ID", ftInteger, 0);
    rows.FieldList().Add("Name", ftString, 40);
    rows.FieldList().Add("Amount", ftFloat, 0);
    rows.UpdateRecordLength();
    const std::string image = Image(rows, 0);
    constexpr int kRows = 1'000'000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 1; i <= kRows; ++i) rows.Append(i, image);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(rows.Count(), kRows);
    // Ids that follow the rows cost nothing: the images are all there is.
    const std::size_t payload = static_cast<std::size_t>(kRows) * rows.RecordLength();
    EXPECT_GE(rows.ArenaBytes(), payload);
    // At most one partly used chunk of 1 MiB beyond the rows themselves.
    EXPECT_LE(rows.ArenaBytes(), payload + (std::size_t{1} << 20));
    EXPECT_EQ(rows.RecordId(kRows - 1), kRows);
    EXPECT_EQ(rows.IndexOfRecordId(777'777), 777'776);
    RecordProperty(
        "append_ms",
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
}

// Record ids are kept only once they stop following the slots; every way of breaking the
// pattern must leave each row with the id it was given.
TEST(RowList, RecordIdsSurviveEveryBreakOfTheSequence) {
    struct Case {
        const char* name;
        void (*change)(TRdaDBList&);
        std::vector<std::int32_t> ids;  // in row-list order afterwards
    };
    const std::vector<Case> cases = {
        {"sequence from 5", [](TRdaDBList&) {}, {5, 6, 7}},
        {"append out of sequence", [](TRdaDBList& r) { r.Append(40, Image(r, 0)); }, {5, 6, 7, 40}},
        {"append after the last row was dropped",
         [](TRdaDBList& r) {
             r.Delete(2);
             r.Append(8, Image(r, 0));
         },
         {5, 6, 8}},
        {"insert in the middle", [](TRdaDBList& r) { r.Insert(1, 9, Image(r, 0)); }, {5, 9, 6, 7}},
        {"freed slot taken again",
         [](TRdaDBList& r) {
             r.Delete(0);
             r.Append(8, Image(r, 0));
         },
         {6, 7, 8}},
        {"zero row with the next id", [](TRdaDBList& r) { r.AppendZero(8); }, {5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRdaDBList rows;
        MakeIntegerRows(rows);
        for (std::int32_t id : {5, 6, 7}) rows.Append(id, Image(rows, id));
        c.change(rows);
        std::vector<std::int32_t> ids;
        for (int i = 0; i < rows.Count(); ++i) ids.push_back(rows.RecordId(i));
        EXPECT_EQ(ids, c.ids);
        for (int i = 0; i < rows.Count(); ++i) EXPECT_EQ(rows.IndexOfRecordId(c.ids[i]), i);
        rows.Clear();
        rows.Append(100, Image(rows, 1));
        EXPECT_EQ(rows.RecordId(0), 100);
    }
}

}  // namespace
