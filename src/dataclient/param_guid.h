#pragma once
// The GUID as param items carry it: 38 characters, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
// with upper-case hexadecimal digits.
#include <cstdint>
#include <string>

struct TGuid {
    std::uint32_t D1 = 0;
    std::uint16_t D2 = 0;
    std::uint16_t D3 = 0;
    std::uint8_t D4[8] = {};
    friend bool operator==(const TGuid&, const TGuid&) = default;
};

constexpr std::size_t kGuidTextLength = 38;
inline constexpr const char* kNullGuidText = "{00000000-0000-0000-0000-000000000000}";

// D1, D2 and D3 are written as numbers, D4 byte by byte (the first two bytes form the fourth
// group).
std::string GuidToString(const TGuid& guid);
