#pragma once
// A small in-memory byte stream, the form in which a param item hands out its value image
// (`AsStream`). It owns a copy of the bytes, so it outlives the item.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

class TRdaBytesStream {
  public:
    TRdaBytesStream() = default;
    explicit TRdaBytesStream(std::string bytes) : bytes_(std::move(bytes)) {}

    std::size_t Size() const { return bytes_.size(); }
    std::size_t Position() const { return position_; }
    void Seek(std::size_t position) { position_ = std::min(position, bytes_.size()); }
    // Copies up to count bytes from the current position and advances; returns the number read.
    std::size_t Read(void* buffer, std::size_t count) {
        const std::size_t n = std::min(count, bytes_.size() - position_);
        if (n != 0) std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += n;
        return n;
    }
    const std::string& Bytes() const { return bytes_; }

  private:
    std::string bytes_;
    std::size_t position_ = 0;
};
