#pragma once
// Timestamped event lines, to see how the work of two programs overlaps (the data server reading
// a packet while the client takes in the one before). Off unless the environment variable
// CSIU_PACKETS_TRACE names a file; then each event appends one line
// "<microseconds since the epoch> <event>" to it. Client and server may share the file: each
// line is one append.
#include <string_view>

namespace platform {

bool PacketsTraceOn();
void TracePacketsEvent(std::string_view event);

}  // namespace platform
