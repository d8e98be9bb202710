#pragma once
// Money-like amounts as the rows text carries them: a 64-bit integer of the amount times 10000.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace server {

inline constexpr std::int64_t kCurrencyScale = 10000;

// Decimal text such as "-12.5" or "3" as an amount times 10000, exactly; digits beyond the
// fourth decimal are rounded half away from zero. Nothing for text that is no decimal number
// or an amount beyond the 64-bit range.
std::optional<std::int64_t> ScaledFromDecimalText(std::string_view text);

// The exact decimal text of an amount times 10000, four decimals: -1234500 is "-123.4500".
std::string DecimalTextFromScaled(std::int64_t scaled);

}  // namespace server
