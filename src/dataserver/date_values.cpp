/*
 * Converts between ISO 8601 text and a double whose whole part counts days from 1899-12-30 and
 * whose fraction is the time of day. Parsing moves one shared cursor through the small readers
 * Digits and Expect, and ParseTime serves both the time-only form and the part after a date. The
 * day count comes from platform::DaysFromCivil, shifted by kEpochOffsetDays. IsoTextFromDateTime
 * runs the reverse through CivilFromDays and splits sign from magnitude the same way
 * EncodeDateTime builds negative values, so the two round-trip.
 */
#include "dataserver/date_values.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "platform/civil_date.h"

namespace server {
namespace {

// Milliseconds in one day (24 * 3600 * 1000); the fraction of a value is ms_of_day divided by
// this.
constexpr std::int64_t kMsPerDay = 86400000;
// 1899-12-30 counted from 1970-01-01.
constexpr std::int64_t kEpochOffsetDays = 25569;

bool IsLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Needs m in 1..12 because it indexes the table unchecked, so callers check the month first.
    // February has 29 days in 2024 but 28 in 1900, which divides by 100 and not by 400.
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Reads exactly n digits at pos.
bool Digits(std::string_view text, size_t& pos, size_t n, int& value) {
    // On failure pos stays put, but value may already hold some of the digits; callers throw the
    // whole parse away then.
    if (pos + n > text.size()) return false;
    value = 0;
    for (size_t i = 0; i < n; ++i) {
        char c = text[pos + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    pos += n;
    return true;
}

bool Expect(std::string_view text, size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

// "HH:MM[:SS[.fff]]" from pos to the end of the text.
bool ParseTime(std::string_view text, size_t pos, int& ms_of_day) {
    int hour = 0, minute = 0, second = 0;
    // Hours and minutes are both two digits, so "7:30" fails and "07:30" passes.
    if (!Digits(text, pos, 2, hour) || !Expect(text, pos, ':') || !Digits(text, pos, 2, minute)) {
        return false;
    }
    double fraction = 0;
    if (pos < text.size()) {
        if (!Expect(text, pos, ':') || !Digits(text, pos, 2, second)) return false;
        if (pos < text.size()) {
            // A dot needs at least one digit after it, so "12:00:00." fails while "12:00:00.5"
            // passes.
            if (!Expect(text, pos, '.') || pos >= text.size()) return false;
            double scale = 0.1;
            // Each further digit weighs a tenth of the one before: ".1234" gives 0.1234, which
            // llround turns into 123 ms.
            for (; pos < text.size(); ++pos, scale /= 10) {
                char c = text[pos];
                if (c < '0' || c > '9') return false;
                fraction += (c - '0') * scale;
            }
        }
    }
    // Checked only after the whole text is read, so "25:00" fails here and a leap second ":60" is
    // refused as well.
    if (hour > 23 || minute > 59 || second > 59) return false;
    // For 01:02:03.5 this is 3600000 + 120000 + 3000 + 500 = 3723500.
    std::int64_t ms =
        hour * 3600000LL + minute * 60000LL + second * 1000LL + std::llround(fraction * 1000);
    // 23:59:59.9996 must not roll into the next day.
    ms_of_day = static_cast<int>(ms < kMsPerDay ? ms : kMsPerDay - 1);
    return true;
}

}  // namespace

TDateTime EncodeDateTime(int year, int month, int day, int ms_of_day) {
    // DaysFromCivil counts from 1970-01-01, and the offset moves day 0 to 1899-12-30, so
    // 1970-01-01 becomes 25569.
    std::int64_t days =
        platform::DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
        kEpochOffsetDays;
    double fraction = static_cast<double>(ms_of_day) / kMsPerDay;
    // Day 0 itself takes the positive branch. For 1899-12-29 06:00, days is -1 and the fraction
    // 0.25, giving -1.25.
    return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

std::optional<TDateTime> DateTimeFromIsoText(std::string_view text) {
    size_t pos = 0;
    int ms_of_day = 0;
    // A colon as the third character marks time-only text, which keeps day 0: "12:00" gives 0.5.
    if (text.size() >= 3 && text[2] == ':') {
        if (!ParseTime(text, 0, ms_of_day)) return std::nullopt;
        return static_cast<double>(ms_of_day) / kMsPerDay;
    }
    int year = 0, month = 0, day = 0;
    if (!Digits(text, pos, 4, year) || !Expect(text, pos, '-') || !Digits(text, pos, 2, month) ||
        !Expect(text, pos, '-') || !Digits(text, pos, 2, day)) {
        return std::nullopt;
    }
    // Year 0 is refused, and February 29 passes only in a leap year.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
        return std::nullopt;
    }
    if (pos < text.size()) {
        // After the date only a blank or "T" may follow, and ParseTime then has to use up the rest
        // of the text.
        if (text[pos] != ' ' && text[pos] != 'T') return std::nullopt;
        if (!ParseTime(text, pos + 1, ms_of_day)) return std::nullopt;
    }
    return EncodeDateTime(year, month, day, ms_of_day);
}

std::string IsoTextFromDateTime(TDateTime value, TFieldType kind) {
    // NaN and infinities never reach llround, and the bound keeps value * kMsPerDay well inside 64
    // bits. The year check below refuses whatever lies beyond year 9999.
    if (!std::isfinite(value) || std::fabs(value) > 3.0e6) return {};
    // Rounding to whole milliseconds comes before the split, so a fraction just short of the next
    // day carries into it.
    std::int64_t ms = std::llround(value * kMsPerDay);
    // Splitting the magnitude mirrors EncodeDateTime: -1.25 gives -108000000 ms, then days -1 and
    // ms_of_day 21600000, which is 06:00.
    std::int64_t magnitude = ms < 0 ? -ms : ms;
    std::int64_t days = magnitude / kMsPerDay;
    if (ms < 0) days = -days;
    std::int64_t ms_of_day = magnitude % kMsPerDay;
    std::int64_t year = 0;
    unsigned month = 0, day = 0;
    // Taking the offset off again gives Unix days: -1 - 25569 comes out as 1899-12-29.
    platform::CivilFromDays(days - kEpochOffsetDays, year, month, day);
    if (year < 1 || year > 9999) return {};

    char date[32];
    std::snprintf(date, sizeof date, "%04d-%02u-%02u", static_cast<int>(year), month, day);
    char time[32];
    int h = static_cast<int>(ms_of_day / 3600000);
    int mi = static_cast<int>(ms_of_day / 60000 % 60);
    int s = static_cast<int>(ms_of_day / 1000 % 60);
    int f = static_cast<int>(ms_of_day % 1000);
    // Milliseconds are written only when not zero, so 12:00:00.000 prints as "12:00:00".
    if (f) {
        std::snprintf(time, sizeof time, "%02d:%02d:%02d.%03d", h, mi, s, f);
    } else {
        std::snprintf(time, sizeof time, "%02d:%02d:%02d", h, mi, s);
    }
    // Both parts are always formatted, and kind only picks which of them to return.
    if (kind == ftDate) return date;
    if (kind == ftTime) return time;
    return std::string(date) + " " + time;
}

}  // namespace server
