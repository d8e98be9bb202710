#pragma once
// An in-memory byte stream with a position, the medium of dataset streams and files.
#include <cstdint>
#include <string>
#include <string_view>

class TMemoryStream {
  public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::string bytes) : data_(std::move(bytes)) {}

    const std::string& Bytes() const { return data_; }
    std::string& Bytes() { return data_; }
    std::size_t Size() const { return data_.size(); }
    std::size_t Position() const { return position_; }
    // Positions past the end are allowed; reading there fails, writing there zero-fills the gap.
    void SetPosition(std::size_t position) { position_ = position; }
    std::size_t Remaining() const {
        return position_ < data_.size() ? data_.size() - position_ : 0;
    }

    // Writes at the position (overwriting, then growing) and moves past the bytes.
    void Write(std::string_view bytes);
    // Reads up to `count` bytes; returns the bytes read.
    std::string_view Read(std::size_t count);
    // Reads exactly `count` bytes; raises EReadError "Stream read error" when fewer remain (the
    // position is then unchanged).
    std::string_view ReadBuffer(std::size_t count);
    // Replaces the whole content and rewinds.
    void Assign(std::string bytes) {
        data_ = std::move(bytes);
        position_ = 0;
    }
    void Clear() { Assign({}); }

  private:
    std::string data_;
    std::size_t position_ = 0;
};
