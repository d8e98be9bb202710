/*
 * Exercises the parameter list: default naming and its counter, case-insensitive lookup, bounds
 * errors, renaming rules, value setters, cloning and copying by name, and the three builders that
 * fill a list from SQL text, design lines and dataset rows. RowsDouble is a small in-memory
 * dataset that drives the row-based builder without a database. Its one reusable Field holds the
 * current column's value as a Variant. Each test builds its own lists, so no state is shared
 * between tests.
 */
#include "dataclient/param_list.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/exception.h"

namespace {

// Collects item names in index order through Count and operator[], so a test can compare a whole
// list's naming with one vector.
std::vector<std::string> Names(const TRdaParamList& list) {
    std::vector<std::string> names;
    for (int i = 0; i < list.Count(); ++i) names.push_back(list[i].Name());
    return names;
}

// Rows of (ParamType, Name, Datatype) behind the dataset seam.
class RowsDouble : public IRdaParamDataSet {
  public:
    // One row of the fake dataset; FieldByName maps each of the three column names onto one of
    // these members.
    struct Row {
        int param_type;
        std::string name;
        int data_type;
    };
    // Takes the rows by move. The cursor already starts at row 0, so reading before First still
    // sees the first row.
    explicit RowsDouble(std::vector<Row> rows) : rows_(std::move(rows)) {}
    void First() override { at_ = 0; }
    // True once the cursor passes the last row, and at once for an empty row vector.
    bool Eof() const override { return at_ >= rows_.size(); }
    void Next() override { ++at_; }
    // Reads the row under the cursor; rows_.at throws std::out_of_range if this is called past
    // Eof. The same field_ object is overwritten and returned on every call, so a reference kept
    // from an earlier call sees the later value. Unknown column names throw.
    IRdaParamField& FieldByName(const std::string& name) override {
        const Row& r = rows_.at(at_);
        if (name == "ParamType")
            field_ = Field(std::int32_t{r.param_type});
        else if (name == "Name")
            field_ = Field(r.name);
        else if (name == "Datatype")
            field_ = Field(std::int32_t{r.data_type});
        else
            throw Exception("Field '" + name + "' not found");
        return field_;
    }

  private:
    // Value-only field: the metadata getters return fixed empties, and each As* conversion goes to
    // the matching Variant helper. The list therefore reads integers for ParamType and Datatype
    // and a string for Name.
    class Field : public IRdaParamField {
      public:
        Field() = default;
        explicit Field(Variant v) : v_(std::move(v)) {}
        std::string FieldName() const override { return ""; }
        TFieldType DataType() const override { return ftUnknown; }
        std::int32_t Size() const override { return 0; }
        bool IsNull() const override { return false; }
        std::string AsString() const override { return VarToStr(v_); }
        std::int32_t AsInteger() const override { return VarToInteger(v_); }
        std::int64_t AsLargeInt() const override { return VarToInt64(v_); }
        bool AsBoolean() const override { return VarToBool(v_); }
        double AsFloat() const override { return VarToDouble(v_); }
        Currency AsCurrency() const override { return VarToCurrency(v_); }
        TDateTime AsDateTime() const override { return VarToDateTime(v_); }
        TBcd AsFMTBCD() const override { return VarToBcd(v_); }
        TSQLTimeStamp AsSQLTimeStamp() const override { return VarToSQLTimeStamp(v_); }
        Variant Value() const override { return v_; }
        void SetValue(const Variant& v) override { v_ = v; }

      private:
        Variant v_;
    };
    std::vector<Row> rows_;
    std::size_t at_ = 0;
    // Storage for the field that FieldByName returns by reference; it lives as long as the
    // dataset.
    Field field_;
};

}  // namespace

// Clear does not reset the default-name counter: three adds give Param1 to Param3, and the first
// add after Clear gives Param4.
TEST(ParamList, DefaultNamesKeepCountingAcrossClear) {
    TRdaParamList list;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(list.Add().ParamType(), ptInput);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"Param1", "Param2", "Param3"}));
    EXPECT_EQ(list[2].ID(), 2);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Add().Name(), "Param4");
    // Moving a list keeps its items and counter, and the items follow it.
    TRdaParamList moved = std::move(list);
    // After the move each item's Collection must point at the new object, and the moved counter
    // continues at Param5.
    EXPECT_EQ(moved[0].Collection(), &moved);
    EXPECT_EQ(moved.Add().Name(), "Param5");
    EXPECT_EQ(moved[1].Index(), 1);
}

// Lookup ignores case and trims whitespace, including tab, CR and LF, from the stored names only.
// The search key is used as given, so " CODE" and "code " both miss. Of the duplicates "Name" and
// "name", the earlier item is returned.
TEST(ParamList, FindParamTrimsStoredNamesOnly) {
    TRdaParamList list;
    list.CreateParam(ftInteger, " \tcode\r\n", ptInput);
    list.CreateParam(ftString, "Name", ptOutput);
    list.CreateParam(ftString, "name", ptInput);  // duplicates allowed; first wins
    EXPECT_EQ(list.FindParam("CODE"), &list[0]);
    EXPECT_EQ(list.FindParam(" CODE"), nullptr);
    EXPECT_EQ(list.FindParam("code "), nullptr);
    EXPECT_EQ(list.FindParam("NAME"), &list[1]);
    EXPECT_EQ(list.FindParam("nope"), nullptr);
    // ParamByName uses the same match, but instead of returning null it throws ERdaParamException
    // with the missing name appended.
    EXPECT_EQ(&list.ParamByName("name"), &list[1]);
    try {
        list.ParamByName("Missing");
        FAIL();
    } catch (const ERdaParamException& e) {
        EXPECT_EQ(e.Message(), "Parameter Not Found: Missing");
    }
}

// Valid indexes run from 0 to Count-1. Each of -1, Count and a far-out value gives the same
// message carrying the bad index. Delete and SetItem hit the same bounds error.
TEST(ParamList, IndexBounds) {
    TRdaParamList list;
    list.Add();
    list.Add();
    EXPECT_NO_THROW(list[1]);
    for (int bad : {-1, 2, 100}) {
        try {
            list.Items(bad);
            FAIL() << bad;
        } catch (const ERdaParamException& e) {
            EXPECT_EQ(e.Message(), "Index " + std::to_string(bad) + " Out of bounds");
        }
    }
    EXPECT_THROW(list.Delete(2), ERdaParamException);
    EXPECT_THROW(list.SetItem(-1, list[0]), ERdaParamException);
}

// SetDisplayName is the checked rename. A case-only change of an item's own name is ignored. A
// name that matches another item ignoring case throws a plain Exception, and the first catch rules
// out the param subclass. A real change fires OnItemChanged exactly once. The Name setter skips
// both the check and the notice.
TEST(ParamList, RenameChecksDuplicatesAndNotifies) {
    TRdaParamList list;
    TRdaParamItem& a = list.Add();
    TRdaParamItem& b = list.Add();
    a.Name("Alpha");
    b.Name("Beta");
    std::vector<std::string> changes;
    list.OnItemChanged = [&](TRdaParamItem& item) { changes.push_back(item.Name()); };
    a.SetDisplayName("ALPHA");  // equal ignoring case: nothing happens
    EXPECT_EQ(a.Name(), "Alpha");
    try {
        a.SetDisplayName("bETA");
        FAIL();
    } catch (const ERdaParamException&) {
        FAIL() << "wrong class";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Error: Duplicate Param Name");
    }
    EXPECT_EQ(a.Name(), "Alpha");
    a.SetDisplayName("Gamma");
    EXPECT_EQ(a.Name(), "Gamma");
    EXPECT_EQ(changes, std::vector<std::string>{"Gamma"});
    b.Name("Gamma");  // a direct write has no check
    EXPECT_EQ(b.Name(), "Gamma");
}

// SetParamValue and FastAdd update the first item that matches ignoring case, replacing both its
// value and its data type. An unknown name appends a new ptInput item.
TEST(ParamList, ValuesByNameAndFastAdd) {
    TRdaParamList list;
    list.SetParamValue("ID", std::int32_t{5});
    list.FastAdd("id", std::string("x"));  // found ignoring case: overwritten
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list[0].DataType(), ftString);
    EXPECT_EQ(list[0].AsString(), "x");
    TRdaParamItem& added = list.SetParamValue("New", 1.5);
    EXPECT_EQ(added.Name(), "New");
    EXPECT_EQ(added.ParamType(), ptInput);
    EXPECT_EQ(added.AsFloat(), 1.5);

    // AddValue names the new item FastAdd plus the count before adding: two items give FastAdd2,
    // and an empty list gives FastAdd0.
    EXPECT_EQ(list.AddValue(true).Name(), "FastAdd2");
    TRdaParamList empty;
    EXPECT_EQ(empty.AddValue(std::int32_t{1}).Name(), "FastAdd0");

    // DeleteParam matches ignoring case and reports whether it removed anything, so a repeated
    // call returns false.
    EXPECT_TRUE(list.DeleteParam("NEW"));
    EXPECT_FALSE(list.DeleteParam("NEW"));
    EXPECT_EQ(Names(list), (std::vector<std::string>{"ID", "FastAdd2"}));
}

// Clone builds new items owned by the clone, copying size, direction and value. AssignParams
// appends copies, or first empties the target when its flag is true. Assigning a list into itself
// copies only the items present at the start, so 2 items become 4.
TEST(ParamList, CloneAssignParamsCopyValuesByName) {
    TRdaParamList source;
    source.CreateParam(ftString, "A", ptInput).AsString("a");
    source.CreateParam(ftInteger, "B", ptOutput).AsInteger(2);
    source[0].Size(30);

    TRdaParamList clone = source.Clone();
    ASSERT_EQ(clone.Count(), 2);
    EXPECT_EQ(clone[0].Size(), 30);
    EXPECT_EQ(clone[1].ParamType(), ptOutput);
    EXPECT_EQ(clone[1].AsInteger(), 2);
    EXPECT_NE(&clone[0], &source[0]);
    EXPECT_EQ(clone[0].Collection(), &clone);

    TRdaParamList dest;
    dest.Add();
    source.AssignParams(dest, false);
    EXPECT_EQ(Names(dest), (std::vector<std::string>{"Param1", "A", "B"}));
    source.AssignParams(dest, true);
    EXPECT_EQ(Names(dest), (std::vector<std::string>{"A", "B"}));
    source.AssignParams(source, false);  // into itself: each item once
    EXPECT_EQ(Names(source), (std::vector<std::string>{"A", "B", "A", "B"}));

    // The query dataset's rebuild: new params from SQL keep the values of surviving names.
    TRdaParamList params;
    // Each param created from SQL starts non-null with type ftUnknown. CopyValuesByName then takes
    // value and size from same-named items of the clone and leaves C, which the clone lacks,
    // untouched.
    params.SetParamsFromSQL({"select * from t where a = :A and c = :C"});
    EXPECT_EQ(Names(params), (std::vector<std::string>{"A", "C"}));
    EXPECT_FALSE(params[1].IsNull());
    EXPECT_EQ(params[1].DataType(), ftUnknown);
    params.CopyValuesByName(clone);
    EXPECT_EQ(params[0].AsString(), "a");
    EXPECT_EQ(params[0].Size(), 30);
    EXPECT_EQ(params[1].DataType(), ftUnknown);
}

// ":X" repeats ":x" ignoring case and is dropped, so two params remain. A syntax error throws
// after the clear has happened, leaving the list empty rather than with its earlier params.
TEST(ParamList, SetParamsFromSQLClearsFirst) {
    TRdaParamList list;
    list.Add();
    list.SetParamsFromSQL({"update t set x = :x,", "y=:Y where id=:X"});
    EXPECT_EQ(Names(list), (std::vector<std::string>{"x", "Y"}));
    for (int i = 0; i < list.Count(); ++i) {
        EXPECT_EQ(list[i].ParamType(), ptInput);
        EXPECT_EQ(list[i].Size(), 0);
        EXPECT_TRUE(list[i].Image().empty());
    }
    EXPECT_THROW(list.SetParamsFromSQL({"where a = :a:b"}), Exception);
    EXPECT_EQ(list.Count(), 0);
}

// Each design line holds name, direction and data type separated by 0x06, and every item starts
// null. As asserted here, an ftString item reports size 50 while the ftInteger item reports 0, and
// a non-numeric direction gives ptUnknown.
TEST(ParamList, DesignLines) {
    TRdaParamList list;
    const std::vector<std::string> lines = {
        std::string("ID\x06"
                    "1\x06"
                    "3\x06"),
        std::string("NAME\x06"
                    "2\x06"
                    "99\x06"),  // type out of range: ftString
        std::string("X\x06"
                    "3\x06"
                    "9"),  // type not ended by 0x06: empty
        std::string("Y"),  // nothing ended: empty name
        std::string("Z\x06"
                    "x\x06"
                    "37\x06"),
    };
    list.SetParamsFromDesignLines(&lines);
    ASSERT_EQ(list.Count(), 5);
    EXPECT_EQ(list[0].Name(), "ID");
    EXPECT_EQ(list[0].ParamType(), ptInput);
    EXPECT_EQ(list[0].DataType(), ftInteger);
    EXPECT_EQ(list[0].Size(), 0);
    EXPECT_TRUE(list[0].IsNull());
    EXPECT_EQ(list[1].ParamType(), ptOutput);
    EXPECT_EQ(list[1].DataType(), ftString);
    EXPECT_EQ(list[1].Size(), 50);
    EXPECT_EQ(list[2].DataType(), ftString);
    EXPECT_EQ(list[2].ParamType(), ptInputOutput);
    EXPECT_EQ(list[3].Name(), "");
    EXPECT_EQ(list[4].ParamType(), ptUnknown);
    EXPECT_EQ(list[4].DataType(), ftFMTBcd);
    list.SetParamsFromDesignLines(&lines);  // appends
    EXPECT_EQ(list.Count(), 10);
    // A null line list throws EDatabaseError, a different class from the list's own
    // ERdaParamException.
    try {
        list.SetParamsFromDesignLines(nullptr);
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Nil list pass to prepare from design list");
    }
}

// The dataset builder clears the list first, since the earlier Add leaves no trace in the count of
// 3. It then reads ParamType, Name and Datatype from each row. A data type above 255 keeps only
// its low byte, so 300 becomes 44.
TEST(ParamList, FromDataSetRows) {
    TRdaParamList list;
    list.Add();
    RowsDouble rows({{1, "ID", 3}, {2, "TOTAL", 7}, {4, "RES", 300}});
    list.SetParamsFromDataSet(rows);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list[0].Name(), "ID");
    EXPECT_EQ(list[0].ParamType(), ptInput);
    EXPECT_EQ(list[0].DataType(), ftInteger);
    EXPECT_EQ(list[1].ParamType(), ptOutput);
    EXPECT_EQ(list[1].DataType(), ftCurrency);
    EXPECT_EQ(list[2].ParamType(), ptResult);
    EXPECT_EQ(static_cast<int>(list[2].DataType()), 300 & 0xFF);
    EXPECT_EQ(list[2].Name(), "RES");
    EXPECT_EQ(list[2].ID(), 3);
}
