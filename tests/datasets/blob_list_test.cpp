// The blob store: id counter, lookups, removal, loading.
#include "datasets/blob_list.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/exception.h"

namespace {

using namespace std::string_literals;

// A fresh store starts its counter at 0, and each Add returns the next id, so the ids run 1, 2, 3.
// Find looks a blob up by id, while operator[] takes a position, so blobs[1] is the second blob,
// whose id is 2.
TEST(BlobList, AFreshStoreHandsOutOneTwoThree) {
    TRdaBlobList blobs;
    EXPECT_EQ(blobs.Counter(), 0);
    EXPECT_EQ(blobs.Add(3, "first"), 1);
    // The data holds a zero byte, so it is built with the s suffix. A plain literal would be cut
    // off at the zero when it became a std::string.
    EXPECT_EQ(blobs.Add(3, "\x00\x01"s), 2);
    EXPECT_EQ(blobs.Add(5, ""), 3);
    EXPECT_EQ(blobs.Counter(), 3);
    ASSERT_EQ(blobs.Count(), 3);
    EXPECT_EQ(blobs[1].Id, 2);
    EXPECT_EQ(blobs[1].FieldNumber, 3);
    EXPECT_EQ(blobs[1].Data, "\x00\x01"s);
    ASSERT_NE(blobs.Find(3), nullptr);
    EXPECT_EQ(blobs.Find(3)->FieldNumber, 5);
    // Find returns nullptr for an id below 1 and for an id past the counter. Here 0 and 4 both
    // miss after three Adds.
    EXPECT_EQ(blobs.Find(0), nullptr);
    EXPECT_EQ(blobs.Find(4), nullptr);
}

// AddLoaded keeps the id it is given and raises the counter to the highest id plus one. After 5, 9
// and 2 the counter is 10, not 3, so the next Add returns 11 even though 2 was loaded last.
TEST(BlobList, AfterALoadTheCounterIsTheHighestIdPlusOne) {
    TRdaBlobList blobs;
    blobs.Add(1, "old");
    blobs.Add(1, "old");
    // Clear drops both the rows and the counter, so the ids 1 and 2 handed out before have no
    // effect on the counter after the load.
    blobs.Clear();
    // Stream order is kept; ids need not be sorted.
    blobs.AddLoaded(5, 2, "five");
    blobs.AddLoaded(9, 2, "nine");
    blobs.AddLoaded(2, 4, "two");
    EXPECT_EQ(blobs.Counter(), 10);
    EXPECT_EQ(blobs.Add(2, "new"), 11);
    EXPECT_EQ(blobs.Find(2)->Data, "two");
    EXPECT_EQ(blobs.Find(9)->Data, "nine");
    const std::vector<int> order = {blobs[0].Id, blobs[1].Id, blobs[2].Id, blobs[3].Id};
    EXPECT_EQ(order, (std::vector<int>{5, 9, 2, 11}));

    // An empty load leaves a store as fresh as a new one.
    blobs.Clear();
    EXPECT_EQ(blobs.Counter(), 0);
    EXPECT_EQ(blobs.Add(1, "x"), 1);
}

TEST(BlobList, RemoveFreesOneEntryAndKeepsTheOthersFindable) {
    TRdaBlobList blobs;
    for (int i = 0; i < 5; ++i) blobs.Add(1, "v" + std::to_string(i + 1));
    EXPECT_TRUE(blobs.Remove(2));
    EXPECT_FALSE(blobs.Remove(2));
    EXPECT_FALSE(blobs.Remove(99));
    EXPECT_EQ(blobs.Count(), 4);
    EXPECT_EQ(blobs.Find(2), nullptr);
    for (int id : {1, 3, 4, 5}) {
        ASSERT_NE(blobs.Find(id), nullptr) << id;
        EXPECT_EQ(blobs.Find(id)->Data, "v" + std::to_string(id));
    }
    // Ids are never reused after a removal.
    EXPECT_EQ(blobs.Add(1, "v6"), 6);
}

// A stream may carry the same id twice, and both entries are kept. Find returns the earlier one in
// store order, and each Remove takes out that one, so after one Remove the second 4 ("c") becomes
// the one found.
TEST(BlobList, AnIdCarriedTwiceByAStreamFindsTheFirstThenTheNext) {
    TRdaBlobList blobs;
    blobs.AddLoaded(4, 1, "a");
    blobs.AddLoaded(7, 1, "b");
    blobs.AddLoaded(4, 1, "c");
    EXPECT_EQ(blobs.Find(4)->Data, "a");
    EXPECT_TRUE(blobs.Remove(4));
    EXPECT_EQ(blobs.Find(4)->Data, "c");
    EXPECT_EQ(blobs.Find(7)->Data, "b");
    EXPECT_TRUE(blobs.Remove(4));
    EXPECT_EQ(blobs.Find(4), nullptr);
    EXPECT_EQ(blobs.Count(), 1);
}

// Loading INT_MAX - 2 lets one Add return INT_MAX. The next Add throws rather than wrap, and it
// adds nothing, so Count stays 2.
TEST(BlobList, TheLastIdIsNeverHandedOutTwiceOrWrapped) {
    TRdaBlobList blobs;
    blobs.AddLoaded(INT_MAX - 2, 1, "");
    EXPECT_EQ(blobs.Add(1, ""), INT_MAX);
    EXPECT_THROW(blobs.Add(1, ""), Exception);
    EXPECT_EQ(blobs.Count(), 2);

    TRdaBlobList full;
    full.AddLoaded(INT_MAX, 1, "");
    // Counter is compared with INT_MAX + 1 as a 64-bit value, so it holds that value without
    // overflowing. Both Add and an index past the one entry throw.
    EXPECT_EQ(full.Counter(), std::int64_t{INT_MAX} + 1);
    EXPECT_THROW(full.Add(1, ""), Exception);
    EXPECT_THROW(full[1], Exception);
}

}  // namespace
