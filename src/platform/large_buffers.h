#pragma once
// How the process's allocator treats large buffers.
namespace platform {

// Buffers of 256 KiB and more are mapped on their own and given back to the system when freed.
// glibc's default raises that bound to the size of the largest mapped buffer freed so far, so
// after the first received packet (a few MB) every later one is carved from the heap, between
// the rows stored since, and leaves a hole there when freed: a result read in packets then
// peaks about 10 MB higher than the same rows read in one reply. Call once, at start.
void KeepLargeBuffersOffTheHeap();

}  // namespace platform
