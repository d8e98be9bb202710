#pragma once
// Dates as SQLite keeps them (ISO 8601 text) and as the wire carries them (a double of days
// since 1899-12-30 with the time of day as the fraction).
#include <optional>
#include <string>
#include <string_view>

#include "dataclient/field_type.h"
#include "dataclient/value_types.h"

namespace server {

// Reads "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS[.fff]]" (a "T" may stand for the blank) and the
// time alone, "HH:MM[:SS[.fff]]" (a time on day 0). Fractions beyond milliseconds are rounded.
// Anything else, including impossible dates and time-zone suffixes, gives nothing.
std::optional<TDateTime> DateTimeFromIsoText(std::string_view text);

// The date-time value of a calendar date and milliseconds since midnight. Days before
// 1899-12-30 are negative and carry the time of day as a negative fraction (-1.25 is
// 1899-12-29 06:00), which is how the client splits such values again.
TDateTime EncodeDateTime(int year, int month, int day, int ms_of_day);

// The ISO text SQLite compares with: "YYYY-MM-DD" for ftDate, "HH:MM:SS[.fff]" for ftTime,
// "YYYY-MM-DD HH:MM:SS[.fff]" otherwise; the milliseconds appear only when not zero.
// Empty when the value lies outside the years 1 to 9999 or is not a number.
std::string IsoTextFromDateTime(TDateTime value, TFieldType kind);

}  // namespace server
