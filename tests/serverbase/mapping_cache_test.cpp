// Large buffers hand their mappings on instead of unmapping them, within a fixed bound.
#include "serverbase/mapping_cache.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <string>
#include <vector>

#include "serverbase/growing_buffer.h"

namespace server {
namespace {

// Maps an anonymous, private, read-write region of exactly size bytes for the cache to hold. A
// failed mmap is recorded as a test failure, but the mapping is still returned.
Mapping Map(std::size_t size) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(p, MAP_FAILED);
    return {p, size};
}

// Empties the cache by asking for one byte at a time and unmapping what comes back. The loop ends
// only once Take(1) has handed back every held mapping, so HeldBytes reaches zero.
void Drain() {
    while (mapping_cache::HeldBytes() > 0) {
        const Mapping m = mapping_cache::Take(1);
        munmap(m.data, m.size);
    }
}

TEST(MappingCacheTest, TakesTheSmallestThatFitsAndNeverHoldsMoreThanItsBound) {
    Drain();
    const Mapping small = Map(1 << 20);
    const Mapping large = Map(8 << 20);
    mapping_cache::Give(large);
    mapping_cache::Give(small);
    // The held bytes are 1 MiB plus 8 MiB, which is 9 << 20.
    EXPECT_EQ(mapping_cache::HeldBytes(), 9u << 20);
    // No held mapping reaches 16 MiB, so Take returns a null mapping and both mappings stay held.
    EXPECT_EQ(mapping_cache::Take(16 << 20).data, nullptr);
    // Both mappings fit 512 KiB. The 1 MiB one is chosen as the smallest that fits, even though it
    // was given last.
    EXPECT_EQ(mapping_cache::Take(512 << 10).data, small.data);
    EXPECT_EQ(mapping_cache::Take(2 << 20).data, large.data);
    EXPECT_EQ(mapping_cache::HeldBytes(), 0u);

    // More than the bound, or more mappings than it has places for: the rest is unmapped.
    std::vector<Mapping> given;
    for (int i = 0; i < 6; ++i) given.push_back(Map(12 << 20));
    for (const Mapping& m : given) mapping_cache::Give(m);
    EXPECT_LE(mapping_cache::HeldBytes(), mapping_cache::kMaxBytes);
    // Of six 12 MiB mappings only two are kept, 24 MiB in all. Give unmaps the other four.
    EXPECT_EQ(mapping_cache::HeldBytes(), 24u << 20);
    for (int i = 0; i < 6; ++i) given.push_back(Map(1 << 20));
    for (std::size_t i = 6; i < given.size(); ++i) mapping_cache::Give(given[i]);
    // The two places still free take two of the 1 MiB mappings, and the other four are unmapped.
    EXPECT_EQ(mapping_cache::HeldBytes(), (24u + 2u) << 20);  // four places in all
    Drain();
}

TEST(MappingCacheTest, AReleasedLargeBufferServesTheNextOneWithItsBytesOverwritten) {
    Drain();
    const std::string first(3 << 20, 'a');
    const char* firstData = nullptr;
    {
        GrowingBuffer buffer;
        buffer.Append(first);
        firstData = buffer.data();
    }
    // Destroying the 3 MiB buffer handed its mapping to the cache instead of unmapping it.
    EXPECT_GT(mapping_cache::HeldBytes(), 0u);
    GrowingBuffer next;
    next.Append(std::string(1 << 20, 'b'));
    next.Append(std::string(1 << 20, 'c'));
    // Growing to 2 MiB takes the released mapping back from the cache. The cast selects the const
    // data() overload.
    EXPECT_EQ(static_cast<const GrowingBuffer&>(next).data(), firstData);
    ASSERT_EQ(next.size(), 2u << 20);
    // None of the first buffer's bytes show within the new 2 MiB, because the appends overwrote
    // them.
    EXPECT_EQ(next.View().find('a'), std::string_view::npos);
    EXPECT_EQ(next.View()[0], 'b');
    EXPECT_EQ(next.View()[(2u << 20) - 1], 'c');
}

}  // namespace
}  // namespace server
