#pragma once
// The encodings of field values inside a record image slot, as plain functions over a slot's
// bytes. Every function is given the slot's width and never touches a byte outside it: a value
// longer than the slot is cut, a fixed-size value in a slot narrower than its size (possible only
// in a stored layout) is cut too, and the slot bytes after the value are zeroed.
//
// These sit on the rows loader's hot path, hence inline and free of allocations.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "dataclient/value_types.h"

namespace datasets::slots {

// Size of each fixed slot value.
constexpr std::size_t kSmallintSize = 2;
constexpr std::size_t kIntegerSize = 4;
constexpr std::size_t kLargeintSize = 8;
constexpr std::size_t kDoubleSize = 8;
constexpr std::size_t kTimeStampSize = kSqlTimeStampSize;  // 16
constexpr std::size_t kFmtBcdSize = kBcdSize;              // 34

// Little-endian stores and loads of unsigned integers; a shift form the compiler turns into one
// move on little-endian machines and that stays right on big-endian ones.
template <typename U>
inline void StoreLE(std::uint8_t* p, U v) {
    for (std::size_t i = 0; i < sizeof(U); ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

template <typename U>
inline U LoadLE(const std::uint8_t* p) {
    U v = 0;
    for (std::size_t i = 0; i < sizeof(U); ++i)
        v |= static_cast<U>(static_cast<U>(p[i]) << (8 * i));
    return v;
}

// Copies `n` value bytes into a slot of `width` bytes: at most `width` of them, zeros after.
inline void Put(std::uint8_t* slot, std::size_t width, const std::uint8_t* value, std::size_t n) {
    const std::size_t k = n < width ? n : width;
    if (k != 0) std::memcpy(slot, value, k);
    if (width > k) std::memset(slot + k, 0, width - k);
}

// Reads `n` value bytes from a slot of `width` bytes; bytes beyond a narrower slot read as 0.
inline void Get(const std::uint8_t* slot, std::size_t width, std::uint8_t* value, std::size_t n) {
    const std::size_t k = n < width ? n : width;
    if (k != 0) std::memcpy(value, slot, k);
    if (n > k) std::memset(value + k, 0, n - k);
}

template <typename U>
inline void PutUnsigned(std::uint8_t* slot, std::size_t width, U v) {
    std::uint8_t bytes[sizeof(U)];
    StoreLE(bytes, v);
    if (width == sizeof(U)) {
        std::memcpy(slot, bytes, sizeof(U));  // the usual case: a fixed-size store
    } else {
        Put(slot, width, bytes, sizeof(U));
    }
}

template <typename U>
inline U GetUnsigned(const std::uint8_t* slot, std::size_t width) {
    if (width >= sizeof(U)) return LoadLE<U>(slot);
    std::uint8_t bytes[sizeof(U)];
    Get(slot, width, bytes, sizeof(U));
    return LoadLE<U>(bytes);
}

// --- single-byte text (ftString, ftFixedChar, ftGuid) ---------------------------------------
// The text up to its first zero byte, at most `width` bytes; a full slot has no terminator.
inline void PutText(std::uint8_t* slot, std::size_t width, std::string_view text) {
    std::size_t n = text.size() < width ? text.size() : width;
    if (const void* zero = std::memchr(text.data(), 0, n)) {
        n = static_cast<std::size_t>(static_cast<const char*>(zero) - text.data());
    }
    Put(slot, width, reinterpret_cast<const std::uint8_t*>(text.data()), n);
}

// The text ends at the first zero byte or at the slot's end.
inline std::string_view GetText(const std::uint8_t* slot, std::size_t width) {
    const char* p = reinterpret_cast<const char*>(slot);
    const void* zero = width ? std::memchr(p, 0, width) : nullptr;
    return {p, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - p) : width};
}

// --- wide text (ftWideString): UTF-16LE code units, up to the first zero unit ------------------
inline void PutWideText(std::uint8_t* slot, std::size_t width, std::u16string_view text) {
    const std::size_t units = width / 2;
    std::size_t i = 0;
    for (; i < units && i < text.size() && text[i] != 0; ++i) {
        StoreLE<std::uint16_t>(slot + 2 * i, static_cast<std::uint16_t>(text[i]));
    }
    if (width > 2 * i) std::memset(slot + 2 * i, 0, width - 2 * i);
}

// Single-byte text widened unit by unit through `toUnit` (the code page's table), with the same
// rules; no intermediate string.
inline void PutWideText(std::uint8_t* slot, std::size_t width, std::string_view text,
                        char16_t (*toUnit)(unsigned char)) {
    const std::size_t units = width / 2;
    std::size_t i = 0;
    for (; i < units && i < text.size(); ++i) {
        const char16_t unit = toUnit(static_cast<unsigned char>(text[i]));
        if (unit == 0) break;
        StoreLE<std::uint16_t>(slot + 2 * i, static_cast<std::uint16_t>(unit));
    }
    if (width > 2 * i) std::memset(slot + 2 * i, 0, width - 2 * i);
}

// Number of code units before the first zero unit (or all the slot holds).
inline std::size_t WideTextLength(const std::uint8_t* slot, std::size_t width) {
    const std::size_t units = width / 2;
    std::size_t i = 0;
    while (i < units && (slot[2 * i] | slot[2 * i + 1]) != 0) ++i;
    return i;
}

// --- bytes (ftBytes, ftVarBytes): no length prefix, zeros after ------------------------------
inline void PutBytes(std::uint8_t* slot, std::size_t width, std::string_view bytes) {
    Put(slot, width, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// --- numbers ---------------------------------------------------------------------------------
inline void PutInt16(std::uint8_t* slot, std::size_t width, std::int16_t v) {
    PutUnsigned<std::uint16_t>(slot, width, static_cast<std::uint16_t>(v));
}
inline std::int16_t GetInt16(const std::uint8_t* slot, std::size_t width) {
    return static_cast<std::int16_t>(GetUnsigned<std::uint16_t>(slot, width));
}
inline void PutUInt16(std::uint8_t* slot, std::size_t width, std::uint16_t v) {
    PutUnsigned<std::uint16_t>(slot, width, v);
}
inline std::uint16_t GetUInt16(const std::uint8_t* slot, std::size_t width) {
    return GetUnsigned<std::uint16_t>(slot, width);
}
inline void PutInt32(std::uint8_t* slot, std::size_t width, std::int32_t v) {
    PutUnsigned<std::uint32_t>(slot, width, static_cast<std::uint32_t>(v));
}
inline std::int32_t GetInt32(const std::uint8_t* slot, std::size_t width) {
    return static_cast<std::int32_t>(GetUnsigned<std::uint32_t>(slot, width));
}
inline void PutInt64(std::uint8_t* slot, std::size_t width, std::int64_t v) {
    PutUnsigned<std::uint64_t>(slot, width, static_cast<std::uint64_t>(v));
}
inline std::int64_t GetInt64(const std::uint8_t* slot, std::size_t width) {
    return static_cast<std::int64_t>(GetUnsigned<std::uint64_t>(slot, width));
}
inline void PutDouble(std::uint8_t* slot, std::size_t width, double v) {
    PutUnsigned<std::uint64_t>(slot, width, std::bit_cast<std::uint64_t>(v));
}
inline double GetDouble(const std::uint8_t* slot, std::size_t width) {
    return std::bit_cast<double>(GetUnsigned<std::uint64_t>(slot, width));
}

// ftBoolean: FF FF for true, 00 00 for false; any non-zero value reads as true.
inline void PutBoolean(std::uint8_t* slot, std::size_t width, bool v) {
    PutUnsigned<std::uint16_t>(slot, width, v ? 0xFFFF : 0);
}
inline bool GetBoolean(const std::uint8_t* slot, std::size_t width) {
    return GetUnsigned<std::uint16_t>(slot, width) != 0;
}

// ftDate: the 32-bit day number in bytes 0-3, bytes 4-7 zero.
inline void PutDayNumber(std::uint8_t* slot, std::size_t width, std::int32_t day) {
    std::uint8_t bytes[8] = {};
    StoreLE<std::uint32_t>(bytes, static_cast<std::uint32_t>(day));
    Put(slot, width, bytes, sizeof bytes);
}

// --- SQL time stamp: year (signed), month, day, hour, minute, second, fractions --------------
inline void PutTimeStamp(std::uint8_t* slot, std::size_t width, const TSQLTimeStamp& ts) {
    std::uint8_t b[kTimeStampSize];
    StoreLE<std::uint16_t>(b + 0, static_cast<std::uint16_t>(ts.Year));
    StoreLE<std::uint16_t>(b + 2, ts.Month);
    StoreLE<std::uint16_t>(b + 4, ts.Day);
    StoreLE<std::uint16_t>(b + 6, ts.Hour);
    StoreLE<std::uint16_t>(b + 8, ts.Minute);
    StoreLE<std::uint16_t>(b + 10, ts.Second);
    StoreLE<std::uint32_t>(b + 12, ts.Fractions);
    Put(slot, width, b, sizeof b);
}
inline TSQLTimeStamp GetTimeStamp(const std::uint8_t* slot, std::size_t width) {
    std::uint8_t b[kTimeStampSize];
    Get(slot, width, b, sizeof b);
    TSQLTimeStamp ts;
    ts.Year = static_cast<std::int16_t>(LoadLE<std::uint16_t>(b + 0));
    ts.Month = LoadLE<std::uint16_t>(b + 2);
    ts.Day = LoadLE<std::uint16_t>(b + 4);
    ts.Hour = LoadLE<std::uint16_t>(b + 6);
    ts.Minute = LoadLE<std::uint16_t>(b + 8);
    ts.Second = LoadLE<std::uint16_t>(b + 10);
    ts.Fractions = LoadLE<std::uint32_t>(b + 12);
    return ts;
}

// --- packed decimal: precision, sign and places, 32 digit bytes ------------------------------
inline void PutFmtBcd(std::uint8_t* slot, std::size_t width, const TBcd& bcd) {
    std::uint8_t b[kFmtBcdSize];
    b[0] = bcd.Precision;
    b[1] = bcd.SignSpecialPlaces;
    std::memcpy(b + 2, bcd.Fraction, sizeof bcd.Fraction);
    Put(slot, width, b, sizeof b);
}
inline TBcd GetFmtBcd(const std::uint8_t* slot, std::size_t width) {
    std::uint8_t b[kFmtBcdSize];
    Get(slot, width, b, sizeof b);
    TBcd bcd;
    bcd.Precision = b[0];
    bcd.SignSpecialPlaces = b[1];
    std::memcpy(bcd.Fraction, b + 2, sizeof bcd.Fraction);
    return bcd;
}

}  // namespace datasets::slots
