// Ordering an in-memory dataset through index views: IndexFieldNames, IndexName, the ad-hoc
// default index, options, keeping the current row, and maintenance while rows change.
#include <gtest/gtest.h>

#include "dataset_test_fixture.h"
#include "datasets/db_errors.h"

using dstest::Column;
using dstest::ErrorText;
using Names = std::vector<std::string>;

namespace {

// Five rows arrive in the order delta, Alpha, charlie, bravo, alpha, with Grp values 2, 1, 2, 1,
// 3. The mixed case of the two alphas tests case sensitivity.
class IndexTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dstest::Define(ds, {{"Name", ftString, 10}, {"Grp", ftInteger}, {"Amount", ftFloat}});
        dstest::AppendRows(ds, {{"delta", "2", "1.5"},
                                {"Alpha", "1", "\x01"},
                                {"charlie", "2", "-3"},
                                {"bravo", "1", "10"},
                                {"alpha", "3", "0"}});
    }
    TRdaDataSet ds{"Ix"};
};

TEST_F(IndexTest, IndexFieldNamesOrdersByThoseFieldsAndEmptyRestoresArrivalOrder) {
    ds.SetIndexFieldNames("Name");
    // Case-sensitive by default: upper-case letters sort before lower-case ones.
    EXPECT_EQ(Column(ds, "Name"), (Names{"Alpha", "alpha", "bravo", "charlie", "delta"}));
    // The sort is by Grp first and then by Name. Group 1 gives Alpha and bravo, group 2 gives
    // charlie and delta, and group 3 gives alpha.
    ds.SetIndexFieldNames("Grp;Name");
    EXPECT_EQ(Column(ds, "Name"), (Names{"Alpha", "bravo", "charlie", "delta", "alpha"}));
    ds.SetIndexFieldNames("Amount");  // nulls first, then by value
    EXPECT_EQ(Column(ds, "Name"), (Names{"Alpha", "charlie", "alpha", "delta", "bravo"}));
    // An empty IndexFieldNames drops the ordering and returns the arrival order. RecordCount does
    // not depend on the view.
    ds.SetIndexFieldNames("");
    EXPECT_EQ(Column(ds, "Name"), (Names{"delta", "Alpha", "charlie", "bravo", "alpha"}));
    EXPECT_EQ(ds.RecordCount(), 5);
}

// The sort is stable. In group 1 Alpha arrived before bravo, and in group 2 delta arrived before
// charlie, and both orders are kept.
TEST_F(IndexTest, EqualKeysKeepTheirArrivalOrder) {
    ds.SetIndexFieldNames("Grp");
    EXPECT_EQ(Column(ds, "Name"), (Names{"Alpha", "bravo", "delta", "charlie", "alpha"}));
}

// The first SetIndexFieldNames creates one index named __RDA__DEFAULT. Later calls rewrite its
// fields instead of adding a second index. When a named index already covers the same fields,
// compared without regard to case ("grp" against "GRP"), that index is selected instead.
TEST_F(IndexTest, TheDefaultIndexIsCreatedOnceAndReused) {
    ds.SetIndexFieldNames("Grp");
    ASSERT_EQ(ds.Indexes().Count(), 1);
    EXPECT_EQ(ds.Indexes()[0].Name(), "__RDA__DEFAULT");
    ds.SetIndexFieldNames("Name");
    ASSERT_EQ(ds.Indexes().Count(), 1);
    EXPECT_EQ(ds.Indexes()[0].Fields(), "Name");
    // An index that already has the fields is selected instead.
    ds.Indexes().Add("ByGroup", "GRP");
    ds.SetIndexFieldNames("grp");
    EXPECT_EQ(ds.Indexes().Selected()->Name(), "ByGroup");
}

// Index names are matched without regard to case. With the descending Amount index the order is
// bravo 10, delta 1.5, alpha 0, charlie -3, and Alpha sorts last. A failed SetIndexName keeps the
// previous index selected.
TEST_F(IndexTest, IndexNameSelectsANamedIndexWithItsOptions) {
    ds.Indexes().Add("NameCi", "Name", {ioCaseInsensitive});
    ds.Indexes().Add("AmountDesc", "Amount", {ioDescending});
    ds.SetIndexName("nameci");
    EXPECT_EQ(Column(ds, "Name"), (Names{"Alpha", "alpha", "bravo", "charlie", "delta"}));
    ds.SetIndexName("AmountDesc");
    EXPECT_EQ(Column(ds, "Name"), (Names{"bravo", "delta", "alpha", "charlie", "Alpha"}));
    EXPECT_EQ(ErrorText<Exception>([&] { ds.SetIndexName("Missing"); }),
              "Index with name 'Missing' does not found");
    EXPECT_EQ(ds.IndexName(), "AmountDesc");
    EXPECT_EQ(ErrorText<EDatabaseError>([&] { ds.SetIndexFieldNames("Nope"); }),
              "Ix: Field 'Nope' not found");
}

// Changing the index keeps the same row current. Charlie is third in arrival order but fourth by
// Name, so RecNo becomes 4 and Next goes on to delta.
TEST_F(IndexTest, SelectingAnIndexKeepsTheCurrentRow) {
    ds.First();
    ds.Next();
    ds.Next();  // "charlie", third in arrival order
    ds.SetIndexFieldNames("Name");
    EXPECT_EQ(ds.FieldByName("Name").AsString(), "charlie");
    EXPECT_EQ(ds.RecNo(), 4);
    ds.Next();
    EXPECT_EQ(ds.FieldByName("Name").AsString(), "delta");
}

// Post places each row at its key position. Beta lands third, after Alpha and alpha. Editing Alpha
// to zulu moves it to sixth. After the first row (alpha) is deleted, arrival order shows zulu in
// Alpha's old slot and beta at the end.
TEST_F(IndexTest, PostedAndDeletedRowsKeepTheViewInOrder) {
    ds.SetIndexFieldNames("Name");
    ds.Append();
    ds.FieldByName("Name").SetAsString("beta");
    ds.Post();
    EXPECT_EQ(ds.FieldByName("Name").AsString(), "beta");
    EXPECT_EQ(ds.RecNo(), 3);
    ds.First();
    ds.Edit();  // "Alpha" becomes "zulu" and moves to the end
    ds.FieldByName("Name").SetAsString("zulu");
    ds.Post();
    EXPECT_EQ(ds.RecNo(), 6);
    ds.First();
    ds.Delete();
    EXPECT_EQ(Column(ds, "Name"), (Names{"beta", "bravo", "charlie", "delta", "zulu"}));
    ds.SetIndexFieldNames("");
    EXPECT_EQ(Column(ds, "Name"), (Names{"delta", "zulu", "charlie", "bravo", "beta"}));
}

// A unique index checks at Post. Renaming Alpha to bravo throws, and Cancel restores the view
// unchanged. An appended duplicate is refused and discarded, so five rows remain. Selecting a
// unique index over data that already has duplicate Grp values throws when the index is selected.
TEST_F(IndexTest, UniqueIndexRefusesDuplicatesAndRestoresTheRow) {
    ds.Indexes().Add("UName", "Name", {ioUnique});
    ds.SetIndexName("UName");
    ds.First();  // "Alpha"
    ds.Edit();
    ds.FieldByName("Name").SetAsString("bravo");
    EXPECT_EQ(ErrorText<Exception>([&] { ds.Post(); }), "Violation of unique index UName(Name)");
    ds.Cancel();
    EXPECT_EQ(Column(ds, "Name"), (Names{"Alpha", "alpha", "bravo", "charlie", "delta"}));
    ds.Append();
    ds.FieldByName("Name").SetAsString("delta");
    EXPECT_THROW(ds.Post(), Exception);
    ds.Cancel();
    EXPECT_EQ(ds.RecordCount(), 5);  // the refused row was discarded

    ds.Indexes().Add("UGrp", "Grp", {ioUnique});
    EXPECT_EQ(ErrorText<Exception>([&] { ds.SetIndexName("UGrp"); }),
              "Duplicate record in unique index UGrp(Grp)");
}

// An index chosen while the dataset is closed is stored and applied when Open builds the view.
TEST_F(IndexTest, IndexChosenWhileClosedAppliesAtOpen) {
    ds.Close();
    ds.SetIndexFieldNames("Name");
    ds.Open();
    EXPECT_EQ(Column(ds, "Name").front(), "Alpha");
}

}  // namespace

namespace {

// Key search needs an active index. FindKey with fewer values than index fields matches on the
// leading fields only, so group 2 finds charlie, which the index orders before delta. A miss
// returns false and does not move. After SetKey only the index fields can be written. GotoKey
// searches with those values and returns the dataset to dsBrowse.
TEST_F(IndexTest, KeySearchNeedsAnIndexAndFindsTheFirstMatch) {
    EXPECT_EQ(ErrorText<EDatabaseError>([&] { ds.SetKey(); }), "Ix: No index currently active");
    ds.SetIndexFieldNames("Grp;Name");
    EXPECT_TRUE(ds.FindKey({Variant{std::int32_t{2}}}));
    EXPECT_EQ(ds.FieldByName("Name").AsString(), "charlie");
    EXPECT_TRUE(ds.FindKey({Variant{std::int32_t{1}}, Variant{std::string("bravo")}}));
    EXPECT_EQ(ds.FieldByName("Name").AsString(), "bravo");
    EXPECT_FALSE(ds.FindKey({Variant{std::int32_t{9}}}));
    EXPECT_EQ(ds.FieldByName("Name").AsString(), "bravo");  // no move when nothing matches
    ds.SetKey();
    EXPECT_EQ(ErrorText<EDatabaseError>([&] { ds.FieldByName("Amount").SetAsFloat(1); }),
              "Ix: Field 'Amount' is not indexed and cannot be modified");
    ds.FieldByName("Grp").SetAsInteger(3);
    EXPECT_TRUE(ds.GotoKey());
    EXPECT_EQ(ds.FieldByName("Name").AsString(), "alpha");
    EXPECT_EQ(ds.State(), dsBrowse);
}

}  // namespace
