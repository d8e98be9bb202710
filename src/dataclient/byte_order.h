/*
 * Signed values are converted to unsigned before shifting and back after assembly, so negative
 * numbers round-trip through their two's-complement bytes.
 */
#pragma once
// Little-endian integers in byte strings, independent of the host's byte order and alignment.
#include <cstddef>
#include <cstdint>
#include <string>

namespace rda {

inline void AppendInt32LE(std::string& out, std::int32_t value) {
    // For example, -2 becomes 0xFFFFFFFE and is appended as FE FF FF FF; GetInt32LE reads those
    // bytes back as -2.
    const auto v = static_cast<std::uint32_t>(value);
    const char bytes[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                           static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
    out.append(bytes, 4);
}

inline void AppendInt16LE(std::string& out, std::int16_t value) {
    const auto v = static_cast<std::uint16_t>(value);
    const char bytes[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    out.append(bytes, 2);
}

inline void PutInt32LE(char* dst, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    dst[0] = static_cast<char>(v & 0xFF);
    dst[1] = static_cast<char>((v >> 8) & 0xFF);
    dst[2] = static_cast<char>((v >> 16) & 0xFF);
    dst[3] = static_cast<char>(v >> 24);
}

inline std::int32_t GetInt32LE(const char* src) {
    // The bytes are read as unsigned char so that a byte such as 0xFF is not sign-extended before
    // it is shifted.
    const auto* p = reinterpret_cast<const unsigned char*>(src);
    const std::uint32_t v =
        static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
        (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    return static_cast<std::int32_t>(v);
}

inline std::int16_t GetInt16LE(const char* src) {
    const auto* p = reinterpret_cast<const unsigned char*>(src);
    // The OR is computed as int; the cast to uint16_t keeps the low 16 bits before they are
    // reinterpreted as signed. For example, the bytes 34 12 give 0x1234.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

}  // namespace rda
