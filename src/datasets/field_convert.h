#pragma once
// Text conversions the field objects need beyond the shared number and date formats
// (platform/format_settings.h).
#include <cstdint>
#include <string>
#include <string_view>

namespace datasets {

// The runtime's integer reading: leading blanks, then an optional sign, then decimal digits or
// "$" and hexadecimal digits, and nothing after them. Hexadecimal covers the unsigned range of
// the type and wraps into it ("$FFFFFFFF" is -1), as the runtime does. Raise EConvertError
// "'<text>' is not a valid integer value", also for an empty text.
bool TryRuntimeStrToInt(std::string_view text, std::int32_t& value);
bool TryRuntimeStrToInt64(std::string_view text, std::int64_t& value);
std::int32_t RuntimeStrToInt(std::string_view text);
std::int64_t RuntimeStrToInt64(std::string_view text);

}  // namespace datasets
