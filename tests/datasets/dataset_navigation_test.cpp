// Opening, closing and moving through an in-memory dataset: empty and field-less datasets, field
// lookup by name, Bof/Eof, record numbers, bookmarks and record ids, rows kept or released at
// close, and the hook that lets a descendant fetch more rows when a forward move runs out.
#include <gtest/gtest.h>

#include "dataset_test_fixture.h"
#include "datasets/db_errors.h"
#include "datasets/record_image.h"

using dstest::Column;
using dstest::ErrorText;

namespace {

// A layout without rows opens with both Bof and Eof true, and its fields read as empty text. Moves
// do nothing, MoveBy reports 0 rows moved, and RecNo is -1.
TEST(DataSetOpen, LayoutWithoutRowsIsEmptyButHasItsFields) {
    TRdaDataSet ds("Q");
    dstest::Define(ds, {{"CompanyName", ftString, 40}, {"Version", ftInteger}});
    ds.Open();
    EXPECT_TRUE(ds.Active());
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_EQ(ds.RecordCount(), 0);
    EXPECT_TRUE(ds.Eof());
    EXPECT_TRUE(ds.Bof());
    EXPECT_EQ(ds.FieldByName("CompanyName").AsString(), "");
    EXPECT_EQ(ds.FieldByName("Version").AsString(), "");
    ds.Next();
    ds.Prior();
    ds.Last();
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_EQ(ds.MoveBy(3), 0);
    EXPECT_EQ(ds.RecNo(), -1);
}

// The error message is prefixed with the dataset name and a colon only when the dataset has a
// name.
TEST(DataSetOpen, DatasetWithoutFieldsIsActiveAndFindsNoField) {
    TRdaDataSet named("qryMisc");
    named.Open();
    EXPECT_TRUE(named.Active());
    EXPECT_TRUE(named.IsEmpty());
    EXPECT_EQ(named.FindField("ID"), nullptr);
    EXPECT_EQ(ErrorText<EDatabaseError>([&] { named.FieldByName("ID"); }),
              "qryMisc: Field 'ID' not found");
    TRdaDataSet unnamed;
    unnamed.Open();
    EXPECT_EQ(ErrorText<EDatabaseError>([&] { unnamed.FieldByName("ID"); }),
              "Field 'ID' not found");
}

// FieldByName matches whole names without regard to case. A prefix such as "Company" does not
// match, and FieldName returns the spelling of the definition.
TEST(DataSetOpen, FieldNamesMatchWithoutRegardToCase) {
    TRdaDataSet ds;
    dstest::Define(ds, {{"CompanyName", ftString, 20}});
    dstest::AppendRows(ds, {{"Acme"}});
    EXPECT_EQ(ds.FieldByName("companyname").AsString(), "Acme");
    EXPECT_EQ(ds.FieldByName("COMPANYNAME").FieldName(), "CompanyName");
    EXPECT_EQ(ds.FindField("Company"), nullptr);
}

TEST(DataSetOpen, FieldDefinitionsComeFromTheLayout) {
    TRdaDataSet ds;
    dstest::Define(ds, {{"Name", ftString, 12},
                        {"Id", ftGuid, 5},
                        {"W", ftWideString, 7},
                        {"N", ftInteger, 99},
                        {"Odd, name", ftFloat}});
    // FastFields keeps each definition as a "name,type,size" line. The Guid line has size 38
    // instead of the 5 that was passed.
    EXPECT_EQ(ds.FastFields()[1], "Id,35,38");
    ds.Open();
    ASSERT_EQ(ds.FieldDefs().Count(), 5);
    // The size is normalised by type: the Guid becomes 38, and the integer and float sizes become
    // 0, so the 99 passed for N is dropped. FieldNo counts from 1.
    const std::pair<TFieldType, int> expected[] = {
        {ftString, 12}, {ftGuid, 38}, {ftWideString, 7}, {ftInteger, 0}, {ftFloat, 0}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ds.FieldDefs()[i].DataType, expected[i].first) << i;
        EXPECT_EQ(ds.FieldDefs()[i].Size, expected[i].second) << i;
        EXPECT_EQ(ds.FieldDefs()[i].FieldNo, i + 1);
    }
    EXPECT_EQ(ds.FieldDefs()[4].Name, "Odd, name");  // names may hold commas
    // The expected record length counts 14 for the wide string of width 7, next to 12 for the
    // string and 38 for the Guid.
    EXPECT_EQ(ds.RowList()->RecordLength(), 12 + 38 + 14 + 4 + 8 + 8);
}

// ParseFieldDefinition splits a line at its last two commas. The name may therefore contain commas
// or be empty, and the size may have a leading space (" 7"). Each bad line throws EConvertError:
// ",," has an empty type and size, "A,x,1" has a type that is not a number, and "12" has no comma.
TEST(DataSetOpen, DefinitionLinesSplitAtTheirLastTwoCommas) {
    struct Case {
        const char* line;
        const char* name;
        int type, size;
    } const cases[] = {{"A,1,10", "A", 1, 10},
                       {"a,b,c,3,0", "a,b,c", 3, 0},
                       {"3,4", "", 3, 4},
                       {",1, 7", "", 1, 7}};
    for (const Case& c : cases) {
        std::string name;
        int type = -1, size = -1;
        TRdaCustomDataSet::ParseFieldDefinition(c.line, name, type, size);
        EXPECT_EQ(name, c.name) << c.line;
        EXPECT_EQ(type, c.type) << c.line;
        EXPECT_EQ(size, c.size) << c.line;
    }
    std::string name;
    int type = 0, size = 0;
    for (const char* bad : {",,", "A,x,1", "12"}) {
        EXPECT_THROW(TRdaCustomDataSet::ParseFieldDefinition(bad, name, type, size), EConvertError)
            << bad;
    }
}

// Each test starts on the first of three rows: (a,1), (b,2) and (c,3).
class NavigationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dstest::Define(ds, {{"Name", ftString, 10}, {"N", ftInteger}});
        dstest::AppendRows(ds, {{"a", "1"}, {"b", "2"}, {"c", "3"}});
        ds.First();
    }
    std::string Name() { return ds.FieldByName("Name").AsString(); }
    TRdaDataSet ds{"Nav"};
};

TEST_F(NavigationTest, ForwardAndBackwardWithBofAndEof) {
    EXPECT_TRUE(ds.Bof());
    EXPECT_FALSE(ds.Eof());
    EXPECT_EQ(Name(), "a");
    EXPECT_EQ(ds.RecNo(), 1);
    ds.Next();
    EXPECT_FALSE(ds.Bof());
    EXPECT_EQ(Name(), "b");
    ds.Next();
    // Next past the last row sets Eof but leaves the last row current, and Prior clears Eof again.
    ds.Next();  // past the last row: Eof, the last row stays current
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(Name(), "c");
    ds.Prior();
    EXPECT_FALSE(ds.Eof());
    EXPECT_EQ(Name(), "b");
    ds.Last();
    EXPECT_TRUE(ds.Eof());
    EXPECT_FALSE(ds.Bof());
    EXPECT_EQ(Name(), "c");
    EXPECT_EQ(ds.RecNo(), 3);
    // From row 3 only two steps back are possible, so MoveBy(-5) returns -2, lands on a and sets
    // Bof.
    EXPECT_EQ(ds.MoveBy(-5), -2);
    EXPECT_TRUE(ds.Bof());
    EXPECT_EQ(Name(), "a");
    ds.SetRecNo(2);
    EXPECT_EQ(Name(), "b");
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_FALSE(ds.IsEmpty());
}

// Bookmarks are record ids, so the second row's bookmark is 2. An unknown id and an empty bookmark
// are both invalid. A failed GotoBookmark throws and leaves the current row in place.
TEST_F(NavigationTest, RecordIdsAreBookmarks) {
    ds.Next();
    const TBookmark b = ds.GetBookmark();
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(*b, 2);
    ds.Last();
    ds.GotoBookmark(b);
    EXPECT_EQ(Name(), "b");
    EXPECT_TRUE(ds.BookmarkValid(b));
    EXPECT_FALSE(ds.BookmarkValid(TBookmark{42}));
    EXPECT_FALSE(ds.BookmarkValid(TBookmark{}));
    EXPECT_EQ(ErrorText<ERdaBookMarkError>([&] { ds.GotoBookmark(TBookmark{42}); }),
              "Bookmark not found");
    EXPECT_EQ(Name(), "b");
}

// An empty bookmark sorts before any present one, and two empty bookmarks are equal. Otherwise the
// ids are compared numerically, and the result is -1, 0 or 1.
TEST_F(NavigationTest, CompareBookmarks) {
    struct Case {
        TBookmark a, b;
        int result;
    } const cases[] = {{{}, {}, 0}, {{}, 3, -1}, {3, {}, 1}, {3, 7, -1}, {7, 3, 1}, {5, 5, 0}};
    for (const Case& c : cases) EXPECT_EQ(ds.CompareBookmarks(c.a, c.b), c.result);
}

// Rows appended through the dataset are kept across Close, although the dataset reads as empty
// while it is closed.
TEST_F(NavigationTest, RowsFilledThroughTheDatasetStayAcrossCloseAndOpen) {
    ds.Close();
    EXPECT_FALSE(ds.Active());
    EXPECT_TRUE(ds.IsEmpty());
    ds.Open();
    EXPECT_EQ(Column(ds, "Name"), (std::vector<std::string>{"a", "b", "c"}));
    // The record id counter starts past the stored rows.
    ds.Append();
    ds.FieldByName("Name").SetAsString("d");
    ds.Post();
    EXPECT_GT(*ds.GetBookmark(), 3);
}

// The filter event hides rows from navigation, but RecordCount still counts all 3. A filter that
// rejects every row makes IsEmpty true, and turning Filtered off brings all three back.
TEST_F(NavigationTest, FilterEventHidesRowsButNotFromTheCount) {
    ds.OnFilterRecord = [](TDataSet& d, bool& accept) {
        accept = d.FieldByName("N").AsInteger() != 2;
    };
    ds.SetFiltered(true);
    EXPECT_EQ(Column(ds, "Name"), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(ds.RecordCount(), 3);
    ds.OnFilterRecord = [](TDataSet&, bool& accept) { accept = false; };
    ds.First();
    EXPECT_TRUE(ds.IsEmpty());
    ds.SetFiltered(false);
    EXPECT_EQ(Column(ds, "Name").size(), 3u);
}

// Each round calls CreateTransientRowList to start a fresh list, so record ids begin at 1 each
// time. Rows keep their arrival order (30, 10, 20) and are not sorted. Close releases the list but
// keeps the definitions, so the last Open builds the layout with no rows.
TEST(DataSetRows, ServerResultsAreTransientAndNumberedFromOneEachTime) {
    TRdaDataSet ds("DataSet");
    dstest::Define(ds, {{"ID", ftInteger}});
    for (int round = 0; round < 2; ++round) {
        // What a query does with a reply: fresh row list, then the rows in arrival order.
        ds.CreateTransientRowList();
        const TRdaFieldList& layout = ds.RowList()->FieldList();
        for (int v : {30, 10, 20}) {
            std::string image = layout.NewImage();
            TRdaRecordWriter(layout, image).SetInteger(0, v);
            ds.AppendRecord(image);
        }
        ds.Open();
        std::vector<std::int32_t> ids;
        std::vector<std::string> values;
        for (ds.First(); !ds.Eof(); ds.Next()) {
            ids.push_back(*ds.GetBookmark());
            values.push_back(ds.FieldByName("ID").AsString());
        }
        EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 2, 3}));
        EXPECT_EQ(values, (std::vector<std::string>{"30", "10", "20"}));
        ds.Close();
        EXPECT_EQ(ds.RowList(), nullptr);       // released with the layout
        EXPECT_EQ(ds.FastFields().size(), 1u);  // the definitions stay for the next open
    }
    ds.Open();  // no new reply: the layout of the kept definitions, no rows
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_NE(ds.FindField("ID"), nullptr);
}

// A descendant that gets its rows in packets: each time a forward move runs out it appends the
// next packet, as a query dataset does with a server cursor.
class PacketDataSet : public TRdaDataSet {
  public:
    // Sets how many further packets FetchMoreRecords will supply before it reports that no rows
    // are left.
    int packetsLeft = 2;
    // Counts the calls that actually appended a packet.
    int fetches = 0;

  protected:
    // Each packet appends two rows, numbered by the current row count plus one, so the values run
    // 1 to 4 over the two packets. Returning false ends a forward move at Eof.
    bool FetchMoreRecords() override {
        if (packetsLeft == 0) return false;
        --packetsLeft;
        ++fetches;
        const TRdaFieldList& layout = RowList()->FieldList();
        for (int i = 0; i < 2; ++i) {
            std::string image = layout.NewImage();
            TRdaRecordWriter(layout, image).SetInteger(0, RowList()->Count() + 1);
            AppendRecord(image);
        }
        // What a reply handler does after appending rows to an open dataset.
        if (Active()) RowsChanged();
        return true;
    }
    // All remaining packets are fetched before the base class moves to the last row, so Last
    // reaches row 4 instead of stopping at 2.
    void InternalLast() override {
        while (FetchMoreRecords()) {
        }
        TRdaDataSet::InternalLast();
    }
};

// The transient list starts empty, so Open already fetches the first packet (fetches is 1).
// Reading the column to its end pulls in the second packet (fetches is 2) and then reaches Eof.
TEST(DataSetRows, ForwardMovesFetchFurtherPacketsWhenTheRowsRunOut) {
    PacketDataSet ds;
    dstest::Define(ds, {{"N", ftInteger}});
    ds.CreateTransientRowList();
    ds.Open();  // the first fetch already runs out of rows
    EXPECT_FALSE(ds.IsEmpty());
    EXPECT_EQ(ds.fetches, 1);
    EXPECT_EQ(Column(ds, "N"), (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(ds.fetches, 2);
    EXPECT_TRUE(ds.Eof());

    PacketDataSet last;
    dstest::Define(last, {{"N", ftInteger}});
    last.CreateTransientRowList();
    last.Open();
    EXPECT_EQ(last.FieldByName("N").AsInteger(), 1);
    last.Last();  // the move to the last row gets the rest first
    EXPECT_EQ(last.FieldByName("N").AsInteger(), 4);
    EXPECT_EQ(last.RecordCount(), 4);
    last.Prior();
    EXPECT_EQ(last.FieldByName("N").AsInteger(), 3);

    // Rows appended outside a move show up without losing the current row.
    PacketDataSet outside;
    dstest::Define(outside, {{"N", ftInteger}});
    outside.CreateTransientRowList();
    outside.packetsLeft = 1;
    outside.Open();
    outside.Next();
    EXPECT_EQ(outside.FieldByName("N").AsInteger(), 2);
    const TRdaFieldList& layout = outside.RowList()->FieldList();
    std::string image = layout.NewImage();
    TRdaRecordWriter(layout, image).SetInteger(0, 99);
    outside.AppendRecord(image);
    outside.RowsChanged();
    EXPECT_EQ(outside.FieldByName("N").AsInteger(), 2);
    outside.Next();
    EXPECT_EQ(outside.FieldByName("N").AsInteger(), 99);
}

// Each event fires once, because Open on an open dataset and Close on a closed one do nothing.
// AfterOpen sees Active as true, and AfterClose sees it as false.
TEST(DataSetRows, OpenAndCloseEventsAndFailedOpen) {
    TRdaDataSet ds("Ev");
    dstest::Define(ds, {{"N", ftInteger}});
    std::string log;
    ds.BeforeOpen = [&](TDataSet&) { log += "BO "; };
    ds.AfterOpen = [&](TDataSet& d) { log += d.Active() ? "AO " : "ao? "; };
    ds.BeforeClose = [&](TDataSet&) { log += "BC "; };
    ds.AfterClose = [&](TDataSet& d) { log += d.Active() ? "ac? " : "AC "; };
    ds.Open();
    ds.Open();  // opening an open dataset does nothing
    ds.Close();
    ds.Close();
    EXPECT_EQ(log, "BO AO BC AC ");

    // A persistent field without a definition closes the dataset and names the field.
    TRdaDataSet bad("Bad");
    dstest::Define(bad, {{"A", ftInteger}});
    // A persistent field with no matching definition makes Open throw, and the dataset stays
    // closed.
    bad.CreateField("B", ftString, 5);
    EXPECT_EQ(ErrorText<EDatabaseError>([&] { bad.Open(); }), "Bad:Field 'B' not found");
    EXPECT_FALSE(bad.Active());
}

// A persistent field binds to the definition with the same name, compared without regard to case.
// A Largeint field still binds to the Integer definition, and only persistent fields are listed. A
// value of 2^40 is outside the 32-bit range and is refused with the range in the message.
TEST(DataSetRows, PersistentFieldsBindByNameAndIntegerTypesCountAsOne) {
    TRdaDataSet ds;
    dstest::Define(ds, {{"A", ftString, 5}, {"B", ftInteger}});
    ds.CreateField("b", ftLargeint);  // an integer of another width still matches
    ds.Open();
    ASSERT_EQ(ds.Fields().Count(), 1);
    ds.Append();
    ds.FieldByName("B").SetAsInteger(9);
    ds.Post();
    EXPECT_EQ(ds.FieldByName("b").AsInteger(), 9);
    ds.Edit();
    ds.FieldByName("b").SetAsLargeInt(-5);  // stored in the 32-bit slot, read back signed
    ds.Post();
    EXPECT_EQ(ds.FieldByName("b").AsLargeInt(), -5);
    ds.Edit();
    EXPECT_EQ(ErrorText<EDatabaseError>([&] { ds.FieldByName("b").SetAsLargeInt(1LL << 40); }),
              "1099511627776 is not a valid value for field 'b'. The allowed range is "
              "-2147483648 to 2147483647");
    ds.Cancel();
    ds.Close();
    EXPECT_EQ(ds.Fields().Count(), 1);  // persistent fields outlive the close

    // Without definitions the layout is taken from the persistent fields.
    TRdaDataSet own;
    own.CreateField("X", ftInteger);
    own.CreateField("Y", ftString, 3);
    own.Open();
    ASSERT_EQ(own.RowList()->FieldList().Count(), 2);
    EXPECT_EQ(own.RowList()->FieldList()[1].Width, 3);
    EXPECT_EQ(own.FieldDefs().Count(), 2);
}

// Calc field entries are named AutoCalc1, AutoCalc2 and so on, and they start as visible integers.
// Switching to string gives them size 20. An entry whose name is only a space cannot be activated.
// At open the active entry becomes the calculated field Twice, next to N, and OnCalcFields fills
// it for each row: 4 gives 8 and 21 gives 42.
TEST(DataSetRows, CalculatedFieldsAreMadeAtOpenAndFilledByOnCalcFields) {
    TRdaDataSet ds("Calc");
    dstest::Define(ds, {{"N", ftInteger}});
    TAutoCreateCalcField& entry = ds.AutoCreateCalcFields().Add();
    EXPECT_EQ(entry.FieldName(), "AutoCalc1");
    EXPECT_EQ(entry.DataType(), cfInteger);
    EXPECT_TRUE(entry.Visible());
    entry.SetDataType(cfString);
    EXPECT_EQ(entry.Size(), 20);
    entry.SetFieldName("Twice");
    entry.SetActive(true);
    EXPECT_EQ(ds.AutoCreateCalcFields().Add().FieldName(), "AutoCalc2");
    TAutoCreateCalcField& blank = ds.AutoCreateCalcFields()[1];
    blank.SetFieldName(" ");
    EXPECT_EQ(ErrorText<EDatabaseError>([&] { blank.SetActive(true); }), "FieldName is required");

    ds.OnCalcFields = [](TDataSet& d) {
        d.FieldByName("Twice").SetAsString(std::to_string(2 * d.FieldByName("N").AsInteger()));
    };
    dstest::AppendRows(ds, {{"4"}, {"21"}});
    EXPECT_EQ(Column(ds, "Twice"), (std::vector<std::string>{"8", "42"}));
    EXPECT_EQ(ds.FieldByName("Twice").FieldKind(), fkCalculated);
    ds.Close();
    // The calculated field and N are both dropped at Close, so Fields is empty until the next
    // Open.
    EXPECT_EQ(ds.Fields().Count(), 0);  // made again at the next open
    ds.Open();
    EXPECT_EQ(ds.Fields().Count(), 2);
}

}  // namespace

namespace {

// MasterFields names the master's field, and DetailFilter names the detail field it is compared
// with. The detail view follows the master's current row: Id 1 shows a and c, and Id 2 shows b. A
// link back to the detail, or to the dataset itself, is refused as circular.
TEST(DataSetLinks, DetailShowsTheRowsOfTheMastersCurrentRow) {
    TRdaDataSet master("Master"), detail("Detail");
    dstest::Define(master, {{"Id", ftInteger}});
    dstest::AppendRows(master, {{"1"}, {"2"}});
    dstest::Define(detail, {{"MasterId", ftInteger}, {"Item", ftString, 5}});
    dstest::AppendRows(detail, {{"1", "a"}, {"2", "b"}, {"1", "c"}});
    detail.SetMasterSource(&master);
    detail.SetMasterFields("Id");
    detail.DetailFilter() = {"MasterId"};
    master.First();
    EXPECT_EQ(Column(detail, "Item"), (std::vector<std::string>{"a", "c"}));
    master.Next();
    EXPECT_EQ(Column(detail, "Item"), (std::vector<std::string>{"b"}));
    EXPECT_EQ(ErrorText<EDatabaseError>([&] { master.SetMasterSource(&detail); }),
              "Master: Circular Reference to DataSource");
    EXPECT_EQ(ErrorText<EDatabaseError>([&] { detail.SetMasterSource(&detail); }),
              "Detail: Circular Reference to DataSource");
}

// Filter expression text is not supported. Turning Filtered on throws, Filtered stays false and
// the row stays visible.
TEST(DataSetLinks, FilterExpressionsAreRefusedRatherThanIgnored) {
    TRdaDataSet ds("F");
    dstest::Define(ds, {{"N", ftInteger}});
    dstest::AppendRows(ds, {{"1"}});
    ds.SetFilter("N > 1");
    EXPECT_THROW(ds.SetFiltered(true), EDatabaseError);
    EXPECT_FALSE(ds.Filtered());
    EXPECT_FALSE(ds.IsEmpty());
}

// Both load calls report a missing file with the dataset name and the full path in the message.
TEST(DataSetFiles, MissingFileCannotBeLoaded) {
    TRdaDataSet ds("Files");
    const std::string name = ::testing::TempDir() + "no_such_dataset_file.rds";
    EXPECT_EQ(ErrorText<EDatabaseError>([&] { ds.LoadFromFile(name); }),
              "Files: Unable to load from " + name);
    EXPECT_EQ(ErrorText<EDatabaseError>([&] { ds.LoadFromFileWithFields(name); }),
              "Files: Unable to load from " + name);
}

}  // namespace
