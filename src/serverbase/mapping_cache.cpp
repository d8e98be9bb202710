/*
 * Keeps up to kMaxEntries mappings in a fixed array under one mutex; a slot with null data is
 * free, and held sums the filled slots' sizes so Give can keep within kMaxBytes.
 */
#include "serverbase/mapping_cache.h"

#include <sys/mman.h>

#include <array>
#include <mutex>

namespace server::mapping_cache {
namespace {

struct Cache {
    std::mutex mutex;
    std::array<Mapping, kMaxEntries> entries{};
    std::size_t held = 0;
};

Cache& TheCache() {
    static Cache cache;
    return cache;
}

}  // namespace

Mapping Take(std::size_t size) {
    Cache& cache = TheCache();
    std::lock_guard lock(cache.mutex);
    Mapping* best = nullptr;
    for (Mapping& m : cache.entries) {
        // Best fit: of the mappings large enough, the smallest is taken, leaving larger ones for
        // larger requests.
        if (m.data && m.size >= size && (!best || m.size < best->size)) best = &m;
    }
    if (!best) return {};
    const Mapping taken = *best;
    *best = {};
    cache.held -= taken.size;
    return taken;
}

void Give(Mapping mapping) {
    if (!mapping.data) return;
    {
        Cache& cache = TheCache();
        std::lock_guard lock(cache.mutex);
        if (cache.held + mapping.size <= kMaxBytes) {
            for (Mapping& m : cache.entries) {
                if (m.data) continue;
                m = mapping;
                cache.held += mapping.size;
                return;
            }
        }
    }
    // Reached when the cache would exceed kMaxBytes or every slot is full; the lock is already
    // released here.
    munmap(mapping.data, mapping.size);
}

std::size_t HeldBytes() {
    Cache& cache = TheCache();
    std::lock_guard lock(cache.mutex);
    return cache.held;
}

}  // namespace server::mapping_cache
