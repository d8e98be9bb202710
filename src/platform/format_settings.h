#pragma once
// The one set of text conventions the whole system uses to turn numbers, amounts and dates into
// text and back. It never consults the C or C++ locale of the process: two machines with
// different regional settings produce and accept exactly the same texts.
//
// Conventions:
//   decimal point '.', no thousands separator;
//   date "yyyy-mm-dd", time "hh:nn:ss" with ".zzz" (exactly three digits) when the
//   milliseconds are not zero, date and time "yyyy-mm-dd hh:nn:ss[.zzz]".
//
// Parsing is strict: no leading or trailing blanks, no thousands separators, no hexadecimal.
// Callers that take text from people trim it themselves. A text that came from a peer using a
// comma as its decimal separator is a property of that peer's protocol, not of our conventions:
// such code calls TryStrToFloat with the separator ',' explicitly (see below), so "1,234" is
// never silently read as 1.234 where our own texts are expected.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

struct FormatSettings {
    char decimal_separator = '.';
    char thousand_separator = '\0';  // none
    char date_separator = '-';
    char time_separator = ':';
    const char* short_date_format = "yyyy-mm-dd";
    const char* long_time_format = "hh:nn:ss";
    const char* date_time_format = "yyyy-mm-dd hh:nn:ss";
};

// The shared, immutable settings. Every function below follows them.
const FormatSettings& SystemFormatSettings();

// ---- integers ------------------------------------------------------------------------------
// An optional '+' or '-' followed by one or more decimal digits, and nothing else.
bool TryStrToInt(std::string_view text, std::int32_t& value);
bool TryStrToInt64(std::string_view text, std::int64_t& value);
std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback);
std::int64_t StrToInt64Def(std::string_view text, std::int64_t fallback);
// Raise EConvertError "'<text>' is not a valid integer value".
std::int32_t StrToInt(std::string_view text);
std::int64_t StrToInt64(std::string_view text);
std::string IntToStr(std::int64_t value);

// ---- floating point ------------------------------------------------------------------------
// The shortest text that reads back to the same double. Plain notation for magnitudes from
// 1E-5 (exclusive) up to 1E15 (exclusive), else "d.dddE[-]x" (e.g. "1E20", "1.5E-7").
// Zero of either sign is "0"; the non-finite values are "NAN", "INF" and "-INF".
std::string FloatToStr(double value);
std::string FloatToStr(float value);  // shortest for single precision
// Optional sign, digits with at most one decimal separator (at least one digit), optional
// exponent (e or E, optional sign, digits); also "NAN", "INF", "-INF" in any case.
// Out of the double range fails.
bool TryStrToFloat(std::string_view text, double& value);
// The same grammar with another decimal separator, for texts of peers with other conventions.
bool TryStrToFloat(std::string_view text, double& value, char decimal_separator);
// Raises EConvertError "'<text>' is not a valid floating point value".
double StrToFloat(std::string_view text);

// ---- currency: amount times 10000 in a signed 64-bit integer -------------------------------
// At most four decimals, trailing zeros dropped: 12.5 is "12.5", 3 is "3".
std::string CurrToStr(std::int64_t scaled);
// The float grammar without NAN/INF; digits past the fourth decimal round half to even.
bool TryStrToCurr(std::string_view text, std::int64_t& scaled);
std::int64_t StrToCurr(std::string_view text);  // EConvertError on failure

// ---- date and time: days since 1899-12-30, time of day as the fraction ---------------------
// Before 1899-12-30 the value is negative and the fraction still counts forward from midnight:
// -1.25 is 1899-12-29 06:00 (the whole part gives the day, the fraction's magnitude the time).
struct DateTimeParts {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

constexpr int kMinYear = 1;
constexpr int kMaxYear = 9999;

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
bool TryEncodeDate(int year, int month, int day, double& value);
bool TryEncodeTime(int hour, int minute, int second, int millisecond, double& value);
// Date plus time, honouring the sign rule above.
bool TryEncodeDateTime(const DateTimeParts& parts, double& value);
// Milliseconds are rounded to the nearest; a time that rounds up to midnight moves to the next
// day (away from 1899-12-30). Fails for non-finite values and years outside 1..9999.
bool TryDecodeDateTime(double value, DateTimeParts& parts);
// Raise EConvertError on an invalid value.
double EncodeDateTime(const DateTimeParts& parts);
DateTimeParts DecodeDateTime(double value);

// "yyyy-mm-dd"; "hh:nn:ss[.zzz]"; the date, followed by " " and the time unless it is
// exactly midnight. Raise EConvertError for values outside the year range.
std::string DateToStr(double value);
std::string TimeToStr(double value);
std::string DateTimeToStr(double value);
// Strict parsers for the forms above. Year 1 to 4 digits, month, day, hour, minute and second
// 1 or 2 digits, milliseconds exactly 3. A time may omit its seconds ("hh:nn"). A date-time
// text may be a date, a time (on day 0) or a date, one blank and a time.
bool TryStrToDate(std::string_view text, double& value);
bool TryStrToTime(std::string_view text, double& value);
bool TryStrToDateTime(std::string_view text, double& value);
// Parts-level parser of the date-time forms (no range conversion to a double).
bool TryStrToDateTimeParts(std::string_view text, DateTimeParts& parts);
std::string DateTimePartsToStr(const DateTimeParts& parts);
// Raise EConvertError "'<text>' is not a valid date" / "... time" / "... date and time".
double StrToDate(std::string_view text);
double StrToTime(std::string_view text);
double StrToDateTime(std::string_view text);

}  // namespace platform
