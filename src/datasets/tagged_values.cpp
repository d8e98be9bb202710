/*
 * Encodes and decodes the tagged value forms and plain little-endian integers on a memory stream.
 * The writer picks the smallest integer tag and the shortest string tag that hold the value, and
 * sends non-ASCII text as UTF-8. The reader switches on the tag byte and turns each string form
 * back into the single-byte code page. Lengths and counts are read through ReadCount, so a
 * negative one raises the invalid-property error before any bytes are taken.
 */
#include "datasets/tagged_values.h"

#include "datasets/code_page.h"
#include "datasets/db_errors.h"
#include "datasets/record_slots.h"

namespace datasets {
namespace {

std::string LittleEndian32(std::uint32_t value) {
    std::string bytes(4, '\0');
    slots::StoreLE(reinterpret_cast<std::uint8_t*>(bytes.data()), value);
    return bytes;
}

std::uint32_t Load32(std::string_view bytes) {
    return slots::LoadLE<std::uint32_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()));
}

bool IsPlainAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

}  // namespace

void InvalidPropertyValue() {
    throw EReadError("Invalid property value");
}

// ---- writing ------------------------------------------------------------------------------------

void TRdaStreamWriter::WriteByte(std::uint8_t value) {
    const char byte = static_cast<char>(value);
    stream_.Write(std::string_view(&byte, 1));
}

void TRdaStreamWriter::WriteInt32(std::int32_t value) {
    stream_.Write(LittleEndian32(static_cast<std::uint32_t>(value)));
}

void TRdaStreamWriter::WriteInteger(std::int32_t value) {
    // 200 does not fit the signed byte, so it goes out as 0x03, then 0xC8 0x00. 40000 needs tag
    // 0x04 and four bytes.
    if (value >= -128 && value <= 127) {
        WriteByte(kTagInt8);
        WriteByte(static_cast<std::uint8_t>(value));
    } else if (value >= -32768 && value <= 32767) {
        WriteByte(kTagInt16);
        const auto v = static_cast<std::uint16_t>(value);
        WriteByte(static_cast<std::uint8_t>(v & 0xFF));
        WriteByte(static_cast<std::uint8_t>(v >> 8));
    } else {
        WriteByte(kTagInt32);
        WriteInt32(value);
    }
}

void TRdaStreamWriter::WriteRawString(std::string_view bytes) {
    // Byte strings of 0 to 255 bytes take the one-byte length. A 256-byte string takes tag 0x0C
    // and a 4-byte length.
    if (bytes.size() < 256) {
        WriteByte(kTagString);
        WriteByte(static_cast<std::uint8_t>(bytes.size()));
    } else {
        WriteByte(kTagLongString);
        WriteInt32(static_cast<std::int32_t>(bytes.size()));
    }
    stream_.Write(bytes);
}

void TRdaStreamWriter::WriteTextString(std::string_view text) {
    // ASCII bytes are the same in the code page and in UTF-8, so only text with a byte of 0x80 or
    // above is converted. The length written is that of the UTF-8 bytes.
    if (IsPlainAscii(text)) {
        WriteRawString(text);
        return;
    }
    const std::string utf8 = SingleByteToUtf8(text);
    WriteByte(kTagUtf8String);
    WriteInt32(static_cast<std::int32_t>(utf8.size()));
    stream_.Write(utf8);
}

void TRdaStreamWriter::WriteCountedString(std::string_view bytes) {
    WriteInt32(static_cast<std::int32_t>(bytes.size()));
    stream_.Write(bytes);
}

// ---- reading ------------------------------------------------------------------------------------

std::uint8_t TRdaStreamReader::ReadByte() {
    return static_cast<std::uint8_t>(ReadBytes(1)[0]);
}

std::int32_t TRdaStreamReader::ReadInt32() {
    return static_cast<std::int32_t>(Load32(ReadBytes(4)));
}

std::int32_t TRdaStreamReader::ReadCount() {
    const std::int32_t count = ReadInt32();
    if (count < 0) InvalidPropertyValue();
    return count;
}

std::string TRdaStreamReader::ReadCountedString() {
    const std::int32_t length = ReadCount();
    // ReadCount rejects a negative length before the cast to size_t would make it a huge count.
    return std::string(ReadBytes(static_cast<std::size_t>(length)));
}

std::uint8_t TRdaStreamReader::PeekTag() {
    // The position is put back after the read, so the tag stays for the next reader.
    const std::size_t at = stream_.Position();
    const std::uint8_t tag = ReadByte();
    stream_.SetPosition(at);
    return tag;
}

void TRdaStreamReader::ReadListBegin() {
    if (ReadByte() != kTagStartOfList) InvalidPropertyValue();
}

bool TRdaStreamReader::ReadListEndIfAny() {
    // Any other tag leaves the stream untouched, so the caller goes on to read the next item.
    if (PeekTag() != kTagEndOfList) return false;
    ReadByte();
    return true;
}

std::int32_t TRdaStreamReader::ReadInteger() {
    switch (ReadByte()) {
        case kTagInt8:
            // The byte is taken as signed, so 0xFF reads back as -1.
            return static_cast<std::int8_t>(ReadByte());
        case kTagInt16: {
            const std::string_view b = ReadBytes(2);
            // The low byte comes first, and the 16-bit pattern is then taken as signed: 0x18 0xFC
            // gives 0xFC18, which is -1000.
            return static_cast<std::int16_t>(static_cast<std::uint16_t>(
                static_cast<unsigned char>(b[0]) | (static_cast<unsigned char>(b[1]) << 8)));
        }
        case kTagInt32:
            return ReadInt32();
        default:
            InvalidPropertyValue();
    }
}

std::string TRdaStreamReader::ReadString() {
    switch (ReadByte()) {
        case kTagString:
            return std::string(ReadBytes(ReadByte()));
        case kTagLongString:
            return ReadCountedString();
        case kTagUtf8String:
            return Utf8ToSingleByte(ReadBytes(static_cast<std::size_t>(ReadCount())));
        case kTagWideString: {
            // The count is of 16-bit units, so twice as many bytes are read. Each unit is built
            // low byte first before the whole string is narrowed.
            const auto units = static_cast<std::size_t>(ReadCount());
            const std::string_view bytes = ReadBytes(units * 2);
            std::u16string wide(units, u'\0');
            for (std::size_t i = 0; i < units; ++i) {
                wide[i] =
                    static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                          (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
            }
            return WideToSingleByte(wide);
        }
        default:
            InvalidPropertyValue();
    }
}

}  // namespace datasets
