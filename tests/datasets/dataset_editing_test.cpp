// Editing an in-memory dataset: Insert, Append, Post, Cancel, Delete, the state rules for
// writing fields, ReadOnly, old values of an edit, auto-increment values.
#include <gtest/gtest.h>

#include "dataset_test_fixture.h"
#include "datasets/db_errors.h"

using dstest::Column;
using dstest::ErrorText;

namespace {

// Each test starts in dsBrowse with three rows, (a,1), (b,2) and (c,3), in arrival order with
// record ids 1 to 3. Names() reads the whole Name column, while Name() reads only the current row.
class EditingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dstest::Define(ds, {{"Name", ftString, 10}, {"N", ftInteger}});
        dstest::AppendRows(ds, {{"a", "1"}, {"b", "2"}, {"c", "3"}});
    }
    std::vector<std::string> Names() { return Column(ds, "Name"); }
    std::string Name() { return ds.FieldByName("Name").AsString(); }
    TRdaDataSet ds{"Edit"};
};

// Insert puts the new row before the current one in the view. Its record id still comes from the
// counter, so the row posted between a and b gets bookmark 4, not 2. Append always goes to the
// end.
TEST_F(EditingTest, InsertGoesBeforeTheCurrentRowAppendAtTheEnd) {
    ds.First();
    ds.Next();  // on "b"
    ds.Insert();
    EXPECT_EQ(ds.State(), dsInsert);
    EXPECT_TRUE(ds.FieldByName("Name").IsNull());  // a new record is all null
    ds.FieldByName("Name").SetAsString("ins");
    ds.Post();
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(Name(), "ins");  // the posted row is current
    EXPECT_EQ(*ds.GetBookmark(), 4);
    ds.Append();
    ds.FieldByName("Name").SetAsString("app");
    ds.Post();
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "ins", "b", "c", "app"}));
    EXPECT_EQ(ds.RecordCount(), 5);
}

// Cancelling an insert drops the unposted row and makes the row current again that was current
// when Insert was called. Cancelling an edit restores the values read before Edit, even though
// Modified was true.
TEST_F(EditingTest, CancelDiscardsAndReturnsToTheRecordBefore) {
    ds.First();
    ds.Next();
    ds.Insert();
    ds.FieldByName("Name").SetAsString("gone");
    ds.Cancel();
    EXPECT_EQ(Name(), "b");
    ds.Edit();
    ds.FieldByName("Name").SetAsString("changed");
    EXPECT_TRUE(ds.Modified());
    ds.Cancel();
    EXPECT_EQ(Name(), "b");
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c"}));
}

// Posting an edit keeps the record id, so a bookmark taken before the edit still reaches the row.
// OldFieldText gives the value from before Edit while the edit is in progress.
TEST_F(EditingTest, EditRewritesTheRowInPlaceAndKeepsItsRecordId) {
    ds.First();
    ds.Next();
    const TBookmark before = ds.GetBookmark();
    ds.Edit();
    EXPECT_EQ(ds.OldFieldText(ds.FieldByName("Name")), "b");
    ds.FieldByName("Name").SetAsString("B2");
    // Clear stores null rather than 0, which the check after GotoBookmark confirms.
    ds.FieldByName("N").Clear();
    ds.Post();
    EXPECT_EQ(ds.GetBookmark(), before);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "B2", "c"}));
    ds.GotoBookmark(before);
    EXPECT_TRUE(ds.FieldByName("N").IsNull());
}

// Moving with Next while in dsEdit posts the pending change first, so the 10 is kept and the state
// is dsBrowse again.
TEST_F(EditingTest, MovingAwayPostsAModifiedRecord) {
    ds.First();
    ds.Edit();
    ds.FieldByName("N").SetAsInteger(10);
    ds.Next();  // posts first
    EXPECT_EQ(ds.State(), dsBrowse);
    ds.First();
    EXPECT_EQ(ds.FieldByName("N").AsInteger(), 10);
}

// After Delete the next row becomes current, and when the last row is deleted the row before it
// does. Trace: deleting b makes c current, deleting c makes a current, and deleting a leaves the
// dataset empty.
TEST_F(EditingTest, DeleteMakesTheNextRowCurrentOrThePriorAtTheEnd) {
    ds.First();
    ds.Next();
    ds.Delete();
    EXPECT_EQ(Name(), "c");
    ds.Delete();
    EXPECT_EQ(Name(), "a");
    ds.Delete();
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_EQ(ds.RecordCount(), 0);
    EXPECT_EQ(ErrorText<EDatabaseError>([&] { ds.Delete(); }),
              "Edit: Cannot perform this operation on an empty dataset");
    // Edit on an empty dataset starts an insert.
    ds.Edit();
    EXPECT_EQ(ds.State(), dsInsert);
    ds.FieldByName("Name").SetAsString("z");
    ds.Post();
    EXPECT_EQ(Names(), (std::vector<std::string>{"z"}));
}

// Writing a field in dsBrowse throws and leaves the stored 1 unchanged. A closed dataset refuses
// Edit with its own message.
TEST_F(EditingTest, FieldsCanOnlyBeWrittenInTheEditingStates) {
    ds.First();
    EXPECT_EQ(ErrorText<EDatabaseError>([&] { ds.FieldByName("N").SetAsInteger(1); }),
              "Edit: DataSet Not in Edit or Insert Mode");
    EXPECT_EQ(ds.FieldByName("N").AsInteger(), 1);
    ds.Close();
    EXPECT_EQ(ErrorText<EDatabaseError>([&] { ds.Edit(); }),
              "Edit: Cannot perform this operation on a closed dataset");
}

TEST_F(EditingTest, ReadOnlyRefusesChangesButNotReads) {
    ds.SetReadOnly(true);
    ds.First();
    // All four actions are called through member pointers to TDataSet. Each one must throw the
    // read-only message and leave the state at dsBrowse, and the rows stay as they were.
    for (auto action : {&TDataSet::Edit, &TDataSet::Insert, &TDataSet::Append, &TDataSet::Delete}) {
        EXPECT_EQ(ErrorText<EDatabaseError>([&] { (ds.*action)(); }),
                  "Edit: Cannot modify a read-only dataset");
        EXPECT_EQ(ds.State(), dsBrowse);
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_FALSE(ds.CanModify());
}

// OnValidate runs before the value is stored, and it can see the value through ValidatingValue.
// Setting 5 passes validation and then fires OnChange, which logs "VC". Setting 13 throws inside
// validation, so nothing is logged, nothing is stored, and N still reads 5.
TEST_F(EditingTest, ValidateAndChangeEventsAndRequiredFields) {
    std::string log;
    TField& n = ds.FieldByName("N");
    n.OnValidate = [&](TField& f) {
        if (f.ValidatingValue() && (*f.ValidatingValue())[0] == 13) throw Exception("unlucky");
        log += "V";
    };
    n.OnChange = [&](TField&) { log += "C"; };
    ds.First();
    ds.Edit();
    n.SetAsInteger(5);
    EXPECT_THROW(n.SetAsInteger(13), Exception);
    EXPECT_EQ(n.AsInteger(), 5);  // the rejected value was not stored
    EXPECT_EQ(log, "VC");
    ds.Post();
    // A required field left null makes Post throw and keeps dsInsert, so the row can be corrected.
    // Cancel then discards the row.
    ds.FieldByName("Name").SetRequired(true);
    ds.Append();
    EXPECT_EQ(ErrorText<EDatabaseError>([&] { ds.Post(); }),
              "Edit: Field 'Name' must have a value");
    EXPECT_EQ(ds.State(), dsInsert);  // the record stays for correction
    ds.Cancel();
}

// The third row keeps the 7 it supplies, and the other two rows are numbered 1 and 2 when they are
// posted.
TEST(DataSetEditing, AutoIncrementFieldsAreNumberedAtPost) {
    TRdaDataSet ds;
    dstest::Define(ds, {{"Id", ftAutoInc}, {"Name", ftString, 5}});
    dstest::AppendRows(ds, {{"\x01", "x"}, {"\x01", "y"}, {"7", "z"}});
    EXPECT_EQ(Column(ds, "Id"), (std::vector<std::string>{"1", "2", "7"}));
}

}  // namespace
