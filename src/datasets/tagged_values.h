#pragma once
// The value forms of dataset streams: tagged values (a one-byte tag, then the value) for the
// field layout, rows and blob store, and plain counted strings and little-endian integers for the
// index and aggregate sections.
//
// Reading checks every length against the bytes that are left before touching them: a length
// running past the end raises EReadError "Stream read error" (the position is then unchanged), a
// negative length or count or an unexpected tag EReadError "Invalid property value".
#include <cstdint>
#include <string>
#include <string_view>

#include "datasets/memory_stream.h"

namespace datasets {

enum TaggedValueTag : std::uint8_t {
    kTagEndOfList = 0x00,
    kTagStartOfList = 0x01,
    kTagInt8 = 0x02,
    kTagInt16 = 0x03,
    kTagInt32 = 0x04,
    kTagString = 0x06,      // 1-byte length
    kTagLongString = 0x0C,  // 4-byte length
    kTagWideString = 0x12,  // 4-byte count of UTF-16 code units (read only)
    kTagUtf8String = 0x14,  // 4-byte length of UTF-8 bytes
};

class TRdaStreamWriter {
  public:
    explicit TRdaStreamWriter(TMemoryStream& stream) : stream_(stream) {}

    // ---- tagged values ----
    void WriteListBegin() { WriteByte(kTagStartOfList); }
    void WriteListEnd() { WriteByte(kTagEndOfList); }
    // With the smallest tag that holds the value.
    void WriteInteger(std::int32_t value);
    // Bytes as they are: tag 0x06 below 256 bytes, 0x0C from there on.
    void WriteRawString(std::string_view bytes);
    // Single-byte text: as a raw string when it is plain ASCII, else as UTF-8 (tag 0x14).
    void WriteTextString(std::string_view text);

    // ---- plain values ----
    void WriteByte(std::uint8_t value);
    void WriteInt32(std::int32_t value);
    // A 4-byte length, then the bytes.
    void WriteCountedString(std::string_view bytes);

  private:
    TMemoryStream& stream_;
};

class TRdaStreamReader {
  public:
    explicit TRdaStreamReader(TMemoryStream& stream) : stream_(stream) {}

    // ---- tagged values ----
    // The next tag without consuming it.
    std::uint8_t PeekTag();
    void ReadListBegin();
    // True (and consumed) when the next value is the end of a list.
    bool ReadListEndIfAny();
    std::int32_t ReadInteger();
    // Any string form; wide and UTF-8 strings come back in the single-byte code page.
    std::string ReadString();

    // ---- plain values ----
    std::uint8_t ReadByte();
    std::int32_t ReadInt32();
    std::string ReadCountedString();
    // A count that must not be negative.
    std::int32_t ReadCount();

  private:
    std::string_view ReadBytes(std::size_t count) { return stream_.ReadBuffer(count); }

    TMemoryStream& stream_;
};

[[noreturn]] void InvalidPropertyValue();

}  // namespace datasets
