/*
 * Take adds n to in_use_ in a compare-and-swap loop so concurrent takers cannot together pass
 * capacity, then raises peak_; Give subtracts.
 */
#include "dataserver/request_buffer_pool.h"

namespace server {

bool RequestBufferPool::Take(std::size_t n) {
    std::size_t now = in_use_.load();
    do {
        // Testing n > capacity_ first keeps capacity_ - n from wrapping.
        if (n > capacity_ || now > capacity_ - n) return false;
    } while (!in_use_.compare_exchange_weak(now, now + n));
    std::size_t peak = peak_.load();
    while (now + n > peak && !peak_.compare_exchange_weak(peak, now + n)) {
    }
    return true;
}

void RequestBufferPool::Give(std::size_t n) {
    in_use_.fetch_sub(n);
}

}  // namespace server
