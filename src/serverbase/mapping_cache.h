#pragma once
// A few large anonymous mappings kept after use for the next large buffer. A large result goes
// out in packets of a few megabytes each; without the cache every packet's text and reply frame
// would be a fresh mapping whose pages the kernel must fault in and clear, and unmap again
// afterwards, which costs the server a fifth of its time on such a result. The cache holds at
// most kMaxBytes, so what it keeps is bounded whatever the results were.
#include <cstddef>

namespace server {

struct Mapping {
    void* data = nullptr;
    std::size_t size = 0;
};

namespace mapping_cache {

inline constexpr std::size_t kMaxBytes = 32u << 20;
inline constexpr std::size_t kMaxEntries = 4;

// A kept mapping of at least `size` bytes (the smallest that fits), or an empty one. Its bytes
// are whatever its last user left there.
Mapping Take(std::size_t size);
// Keeps the mapping for a later Take, or unmaps it when the cache has no room for it.
void Give(Mapping mapping);
// Bytes the cache holds now.
std::size_t HeldBytes();

}  // namespace mapping_cache
}  // namespace server
