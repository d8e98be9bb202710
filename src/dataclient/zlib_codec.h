#pragma once
// Whole-body zlib streams (RFC 1950) as the protocol uses them: deflate at level 1, window
// bits 15, memory level 8, default strategy, in one call with the finish flush; inflate with
// window bits 15 until the end of the stream. Failures raise Exception "Compression error: "
// or "Decompression error: " followed by zlib's text for the code.
#include <string>
#include <string_view>

namespace rda {

std::string ZLibCompress(std::string_view body);
// An empty input decompresses to an empty result (a zero-length frame carries no stream).
// Bytes after the end of the stream are ignored.
std::string ZLibDecompress(std::string_view stream);

// zlib's text for one of its return codes, e.g. "data error" for Z_DATA_ERROR.
const char* ZLibErrorText(int code);

}  // namespace rda
