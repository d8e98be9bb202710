#include "serverbase/growing_buffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "serverbase/mapping_cache.h"

namespace server {
namespace {

// Up to this size the bytes stay on the heap: most replies are small, and a mapping costs two
// system calls.
constexpr std::size_t kHeapLimit = 256 * 1024;
constexpr std::size_t kFirstCapacity = 256;
constexpr std::size_t kPage = 4096;

std::size_t RoundUpToPage(std::size_t n) {
    return (n + kPage - 1) / kPage * kPage;
}

}  // namespace

GrowingBuffer::~GrowingBuffer() {
    Release();
}

GrowingBuffer::GrowingBuffer(GrowingBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

GrowingBuffer& GrowingBuffer::operator=(GrowingBuffer&& other) noexcept {
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        mapped_ = std::exchange(other.mapped_, false);
    }
    return *this;
}

void GrowingBuffer::Release() {
    if (mapped_) {
        mapping_cache::Give({data_, capacity_});
    } else {
        std::free(data_);
    }
    data_ = nullptr;
    size_ = capacity_ = 0;
    mapped_ = false;
}

void GrowingBuffer::Grow(std::size_t needed) {
    std::size_t wanted = capacity_ ? capacity_ * 2 : kFirstCapacity;
    if (wanted - size_ < needed) wanted = size_ + needed;
    if (wanted <= kHeapLimit) {
        void* grown = std::realloc(data_, wanted);
        if (!grown) throw std::bad_alloc();
        data_ = static_cast<char*>(grown);
        capacity_ = wanted;
        return;
    }
    wanted = RoundUpToPage(wanted);
    void* grown = MAP_FAILED;
    if (mapped_) {
        grown = mremap(data_, capacity_, wanted, MREMAP_MAYMOVE);
        if (grown == MAP_FAILED) throw std::bad_alloc();
    } else {
        const Mapping kept = mapping_cache::Take(wanted);
        if (kept.data) {
            // Its pages are already there: nothing to fault in or clear.
            grown = kept.data;
            wanted = kept.size;
        } else {
            grown =
                mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (grown == MAP_FAILED) throw std::bad_alloc();
        }
        if (size_ > 0) std::memcpy(grown, data_, size_);
        std::free(data_);
        mapped_ = true;
    }
    // Large pages where the system offers them on request: a text of tens of megabytes then
    // costs tens of page faults instead of tens of thousands.
    madvise(grown, wanted, MADV_HUGEPAGE);
    data_ = static_cast<char*>(grown);
    capacity_ = wanted;
}

}  // namespace server
