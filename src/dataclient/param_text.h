#pragma once
// ASCII text helpers of the param list: names compare without regard to ASCII letter case only,
// so the result never depends on the machine's locale.
#include <string>
#include <string_view>

#include "platform/ascii.h"

namespace param_text {

inline bool SameText(std::string_view a, std::string_view b) {
    return platform::EqualsNoCase(a, b);
}

// Removes leading and trailing blanks and control characters (every byte up to 0x20).
inline std::string_view Trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
    return s.substr(b, e - b);
}

inline std::string UpperCase(std::string_view s) {
    return platform::ToUpperAscii(s);
}

}  // namespace param_text
