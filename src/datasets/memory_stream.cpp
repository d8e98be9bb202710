/*
 * An in-memory byte stream with a read/write position. Writes overwrite and then grow the data.
 * Reads stop at the end.
 */
#include "datasets/memory_stream.h"

#include <algorithm>

#include "datasets/db_errors.h"

void TMemoryStream::Write(std::string_view bytes) {
    // A position past the end is first filled up to with zero bytes, so the write lands exactly
    // there.
    if (position_ > data_.size()) data_.resize(position_, '\0');
    const std::size_t overlap = std::min(bytes.size(), data_.size() - position_);
    data_.replace(position_, overlap, bytes.substr(0, overlap));
    data_.append(bytes.substr(overlap));
    position_ += bytes.size();
}

std::string_view TMemoryStream::Read(std::size_t count) {
    const std::size_t n = std::min(count, Remaining());
    // With nothing to read the position may lie past the end, so the empty view starts at the data
    // head instead.
    std::string_view out(data_.data() + (n ? position_ : 0), n);
    position_ += n;
    return out;
}

std::string_view TMemoryStream::ReadBuffer(std::size_t count) {
    if (Remaining() < count) throw EReadError("Stream read error");
    return Read(count);
}
