#include "platform/large_buffers.h"

#include <cstdlib>  // defines __GLIBC__ where it applies

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

void KeepLargeBuffersOffTheHeap() {
#if defined(__GLIBC__)
    // Setting the bound also turns its growth off.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

}  // namespace platform
