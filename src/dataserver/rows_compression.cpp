/*
 * Deflates a whole rows text into one complete zlib stream with a single finishing call, sizing
 * the output buffer up front.
 */
#include "dataserver/rows_compression.h"

#include <zlib.h>

#include "platform/exception.h"

namespace server {

std::string DeflateRowsText(std::string_view text) {
    // Keeps the size within what the uInt input count below can hold.
    if (text.size() > 0x7FFFFFFFu) throw Exception("The rows are too large to compress");
    z_stream stream{};
    if (deflateInit2(&stream, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw Exception("Cannot start compressing the rows");
    }
    // deflateBound is large enough for one Z_FINISH call to complete the stream.
    std::string out(deflateBound(&stream, static_cast<uLong>(text.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&stream, Z_FINISH);
    // total_out is read before deflateEnd frees the stream; ending it before the check frees it on
    // failure too.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (rc != Z_STREAM_END) throw Exception("Cannot compress the rows");
    return out;
}

}  // namespace server
