// The change log of audit datasets: one entry per changed row with the values an update needs.
#include <gtest/gtest.h>

#include "dataset_test_fixture.h"
#include "datasets/audit_dataset.h"
#include "datasets/record_image.h"

namespace {

struct Entry {
    std::int32_t bookmark, delta;
    std::string name;
    friend bool operator==(const Entry&, const Entry&) = default;
};

std::vector<Entry> Log(const TRda2CustomAuditDataSet& ds) {
    std::vector<Entry> out;
    if (!ds.ChangeLog()) return out;
    const TRdaDBList& rows = *ds.ChangeLog()->RowList();
    for (int i = 0; i < rows.Count(); ++i) {
        const TRdaRecordReader r(rows.FieldList(), rows.Image(i));
        out.push_back({r.Integer(0), r.Integer(1), std::string(r.Text(2))});
    }
    std::sort(out.begin(), out.end(),
              [](const Entry& a, const Entry& b) { return a.bookmark < b.bookmark; });
    return out;
}

TEST(AuditDataSet, DefaultsAndLogStructure) {
    EXPECT_EQ(TRda2AuditDataset().UpdateMethod(), umCached);
    EXPECT_EQ(TRdaNestedDataSet().UpdateMethod(), umCached);
    TRda2CustomAuditDataSet ds;
    dstest::Define(ds, {{"Name", ftString, 8}, {"N", ftInteger}});
    ds.Open();
    TRdaDataSet& log = ds.CreateChangeLog();
    ASSERT_EQ(log.Fields().Count(), 4);
    EXPECT_EQ(log.Fields()[0].FieldName(), "BookMark");
    EXPECT_EQ(log.Fields()[1].FieldName(), "Delta");
    EXPECT_EQ(log.Fields()[2].FieldName(), "Name");
    EXPECT_EQ(log.IndexName(), "Prime");
    EXPECT_EQ(ds.ChangeCount(), 0);
}

TEST(AuditDataSet, LogsInsertsEditsAndDeletesWithTheValuesAnUpdateNeeds) {
    TRda2AuditDataset ds;
    dstest::Define(ds, {{"Name", ftString, 8}});
    dstest::AppendRows(ds, {{"a"}, {"b"}, {"c"}});
    // Three inserts, logged with their values.
    EXPECT_EQ(Log(ds), (std::vector<Entry>{
                           {1, dkInserted, "a"}, {2, dkInserted, "b"}, {3, dkInserted, "c"}}));
    ds.FreeChangeLog();  // as if the inserts had been applied

    ds.First();
    ds.Edit();
    ds.FieldByName("Name").SetAsString("a2");
    ds.Post();
    ds.Edit();
    ds.FieldByName("Name").SetAsString("a3");
    ds.Post();
    ds.Next();
    ds.Delete();  // "b"
    ds.Append();
    ds.FieldByName("Name").SetAsString("d");
    ds.Post();
    ds.Edit();
    ds.FieldByName("Name").SetAsString("d2");
    ds.Post();
    EXPECT_EQ(Log(ds), (std::vector<Entry>{
                           {1, dkModified, "a"}, {2, dkDeleted, "b"}, {4, dkInserted, "d2"}}));

    ds.Delete();  // "d2": never reached the server, so the entry goes
    ds.First();
    ds.Delete();  // modified "a" deleted: keeps its values before the first edit
    EXPECT_EQ(Log(ds), (std::vector<Entry>{{1, dkDeleted, "a"}, {2, dkDeleted, "b"}}));
}

}  // namespace
