#pragma once
// Value kinds that travel in param images and record images.
#include <cstdint>
#include <cstring>

// Days since 1899-12-30 with the time of day as the fraction.
using TDateTime = double;

// A currency amount: the value times 10000 in a signed 64-bit integer.
struct Currency {
    std::int64_t scaled = 0;
    friend bool operator==(const Currency&, const Currency&) = default;
};

// SQL time stamp; 16 bytes on the wire: year, month, day, hour, minute, second, fractions (ms).
struct TSQLTimeStamp {
    std::int16_t Year = 0;
    std::uint16_t Month = 0;
    std::uint16_t Day = 0;
    std::uint16_t Hour = 0;
    std::uint16_t Minute = 0;
    std::uint16_t Second = 0;
    std::uint32_t Fractions = 0;
    friend bool operator==(const TSQLTimeStamp&, const TSQLTimeStamp&) = default;
};

// Packed decimal; 34 bytes on the wire. SignSpecialPlaces: bit 7 negative, bit 6 special,
// bits 0-5 the number of decimal places. Fraction holds two digits a byte, high nibble first.
struct TBcd {
    std::uint8_t Precision = 0;
    std::uint8_t SignSpecialPlaces = 0;
    std::uint8_t Fraction[32] = {};
    friend bool operator==(const TBcd& a, const TBcd& b) {
        return a.Precision == b.Precision && a.SignSpecialPlaces == b.SignSpecialPlaces &&
               std::memcmp(a.Fraction, b.Fraction, sizeof a.Fraction) == 0;
    }
};

constexpr std::size_t kSqlTimeStampSize = 16;
constexpr std::size_t kBcdSize = 34;
