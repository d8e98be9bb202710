#pragma once
// The bytes of unfinished requests that all connections of one server hold together. Each
// connection holds a small allowance of its own without asking (every SQL text of a real client
// fits in it); beyond that it takes bytes from this pool as they arrive, and a connection that
// finds the pool spent is closed instead of making the server grow. Safe to use from several
// threads.
#include <atomic>
#include <cstddef>

namespace server {

class RequestBufferPool {
  public:
    explicit RequestBufferPool(std::size_t capacity) : capacity_(capacity) {}
    RequestBufferPool(const RequestBufferPool&) = delete;
    RequestBufferPool& operator=(const RequestBufferPool&) = delete;

    // Takes n bytes; false (nothing taken) when that would pass the capacity.
    bool Take(std::size_t n);
    void Give(std::size_t n);

    std::size_t Capacity() const { return capacity_; }
    std::size_t InUse() const { return in_use_.load(); }
    // The most ever in use at once.
    std::size_t Peak() const { return peak_.load(); }

  private:
    const std::size_t capacity_;
    std::atomic<std::size_t> in_use_{0};
    std::atomic<std::size_t> peak_{0};
};

}  // namespace server
