// The socket's dataset registry: ids 1, 2, 3... in order of first request, never reused.
#include "dataclient/dataset_registry.h"

#include <gtest/gtest.h>

#include "dataclient/dataset_link.h"

namespace {

// A link with empty handlers, used only as a distinct address to register.
class NoDataSet : public IRdaDataSetLink {
  public:
    void ReceiveFieldDefinitions(const std::string&) override {}
    void ReceiveRows(int, const std::string&) override {}
};

TEST(DataSetRegistry, IdsFollowFirstUseAndAreNeverReused) {
    TRdaDataSetRegistry registry;
    NoDataSet a, b, c;
    // A null link gets no id, and -1 is never resolved by Find.
    EXPECT_EQ(registry.Id(nullptr), -1);
    EXPECT_EQ(registry.Id(&a), 1);
    EXPECT_EQ(registry.Id(&b), 2);
    EXPECT_EQ(registry.Id(&a), 1);
    EXPECT_EQ(registry.Find(2), &b);
    EXPECT_EQ(registry.Find(3), nullptr);
    EXPECT_EQ(registry.Find(-1), nullptr);

    registry.Remove(&a);
    EXPECT_EQ(registry.Find(1), nullptr);
    EXPECT_EQ(registry.Id(&c), 3) << "the id of a dataset that went away is not given again";
    // A removed link that asks again gets a fresh id, 4, not its old 1.
    EXPECT_EQ(registry.Id(&a), 4);
}

TEST(DataSetRegistry, PendingOpensAreTakenOnceAndEveryoneIsKnownOnce) {
    TRdaDataSetRegistry registry;
    NoDataSet a, b;
    registry.Id(&a);
    registry.AddPendingOpen(&a);
    registry.AddPendingOpen(&b);
    // Adding b twice still leaves one pending open for it.
    registry.AddPendingOpen(&b);
    // All lists each link once, whether it was known by id or only as a pending open.
    EXPECT_EQ(registry.All(), (std::vector<IRdaDataSetLink*>{&a, &b}));
    EXPECT_EQ(registry.TakePendingOpens(), (std::vector<IRdaDataSetLink*>{&a, &b}));
    EXPECT_TRUE(registry.TakePendingOpens().empty());
    registry.AddPendingOpen(&b);
    // Removing a link also drops its pending open.
    registry.Remove(&b);
    EXPECT_TRUE(registry.TakePendingOpens().empty());
    EXPECT_EQ(registry.All(), (std::vector<IRdaDataSetLink*>{&a}));
}

}  // namespace
