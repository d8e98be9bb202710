/*
 * Converts between date-time values, the pair of day number and milliseconds, the millisecond slot
 * value, proleptic Gregorian dates and SQL time stamps. The Try functions return false on failure
 * and only write their output after every check has passed. The plain forms wrap them and raise
 * EConvertError instead. A date-time value reaches a SQL time stamp through the day pair: the day
 * number becomes year, month and day, and the milliseconds become hour down to fractions. The
 * reverse checks the parts first.
 */
#include "datasets/date_codec.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/exception.h"

namespace datasets {

namespace {

// Day number of 1 January 1970, where the civil-date arithmetic below counts from.
constexpr std::int64_t kUnixDayNumber = 719163;

// Integer division rounded toward minus infinity, which the calendar arithmetic needs for years
// before a cycle start. FloorDiv(-1, 400) first gets q 0, but the remainder is nonzero and the
// signs differ, so it returns -1.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

bool TryDateTimeToDayAndTime(TDateTime value, DayAndTime& out) {
    // Any value whose day number fits 32 bits is well below this; the bound keeps the product
    // far from the edge of a 64-bit integer.
    if (!std::isfinite(value) || std::fabs(value) > 4.0e9) return false;
    // Rounding follows the current (default: to nearest) mode, without raising anything.
    const std::int64_t m = static_cast<std::int64_t>(std::nearbyint(value * kMSecsPerDay));
    // Negative values: day and time are taken of the magnitude and the day count negated.
    const std::int64_t magnitude = m < 0 ? -m : m;
    // Example: 0.5 gives m 43200000 and days 0, so Date is kDateDelta and Time is 43200000 (noon).
    const std::int64_t days = magnitude / kMSecsPerDay;
    const std::int64_t date = (m < 0 ? -days : days) + kDateDelta;
    if (date < std::numeric_limits<std::int32_t>::min() ||
        date > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    out.Date = static_cast<std::int32_t>(date);
    // Time is taken from the magnitude, so it stays within 0 .. 86399999 for either sign of the
    // value.
    out.Time = static_cast<std::int32_t>(magnitude % kMSecsPerDay);
    return true;
}

DayAndTime DateTimeToDayAndTime(TDateTime value) {
    DayAndTime dt;
    if (!TryDateTimeToDayAndTime(value, dt)) throw EConvertError("Date-time value out of range");
    return dt;
}

// Reverses the split: a day number below kDateDelta gives negative days, and the fraction is then
// subtracted. Date kDateDelta - 1 with Time 21600000 gives -1.25.
TDateTime DayAndTimeToDateTime(DayAndTime dt) {
    const double days = static_cast<double>(static_cast<std::int64_t>(dt.Date) - kDateDelta);
    const double fraction = static_cast<double>(dt.Time) / kMSecsPerDay;
    return days >= 0 ? days + fraction : days - fraction;
}

// The product is formed in doubles, so a day number near the 32-bit limit times 86400000 cannot
// overflow an integer.
double DayAndTimeToMSecs(DayAndTime dt) {
    return static_cast<double>(dt.Date) * kMSecsPerDay + dt.Time;
}

TDateTime MSecsToDateTime(double msecs) {
    // Whole days below the value and the rest of the day, done in doubles: a slot read from a
    // file may hold any bit pattern, and nothing here may overflow an integer.
    const double date = std::floor(msecs / kMSecsPerDay);
    // time is the rest of the value after the whole days, which date took by flooring.
    const double time = msecs - date * kMSecsPerDay;
    const double days = date - kDateDelta;
    return days >= 0 ? days + time / kMSecsPerDay : days - time / kMSecsPerDay;
}

// Years are counted from March, so the leap day falls at the end of the year and January and
// February belong to the year before. An era is a 400-year cycle of 146097 days. Example: 1
// January 0001 gives y 0, era 0, doy 306 and doe 306, which lands on day number 1.
std::int64_t DayNumberFromCivil(std::int64_t year, unsigned month, unsigned day) {
    const std::int64_t y = year - (month <= 2 ? 1 : 0);
    const std::int64_t era = FloorDiv(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t m = month;
    const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + std::int64_t{day} - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + kUnixDayNumber;
}

// The inverse of DayNumberFromCivil. yoe removes the leap days within the era before dividing by
// 365, and mp is the month counted from March. Example: day number 1 gives z 306, doe 306, yoe 0
// and mp 10, so day 1, month 1, year 1.
void CivilFromDayNumber(std::int64_t dayNumber, std::int64_t& year, unsigned& month,
                        unsigned& day) {
    const std::int64_t z = dayNumber - kUnixDayNumber + 719468;
    const std::int64_t era = FloorDiv(z, 146097);
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

bool IsValidCivilDate(std::int64_t year, unsigned month, unsigned day) {
    if (month < 1 || month > 12 || day < 1) return false;
    static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Zero and negative years follow the same rule; year 0 is a leap year since 0 % 400 is 0.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool TryDateTimeToSQLTimeStamp(TDateTime value, TSQLTimeStamp& out) {
    // The value 0 is treated as no value and gives the all-zero stamp, not 30 December 1899.
    if (value == 0) {
        out = TSQLTimeStamp{};
        return true;
    }
    DayAndTime dt;
    if (!TryDateTimeToDayAndTime(value, dt)) return false;
    std::int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    CivilFromDayNumber(dt.Date, year, month, day);
    if (year < std::numeric_limits<std::int16_t>::min() ||
        year > std::numeric_limits<std::int16_t>::max()) {
        return false;
    }
    TSQLTimeStamp ts;
    ts.Year = static_cast<std::int16_t>(year);
    ts.Month = static_cast<std::uint16_t>(month);
    ts.Day = static_cast<std::uint16_t>(day);
    // Example: 45296789 ms gives fractions 789, second 56, minute 34 and hour 12.
    std::int32_t ms = dt.Time;
    ts.Fractions = static_cast<std::uint32_t>(ms % 1000);
    ms /= 1000;
    ts.Second = static_cast<std::uint16_t>(ms % 60);
    ms /= 60;
    ts.Minute = static_cast<std::uint16_t>(ms % 60);
    ts.Hour = static_cast<std::uint16_t>(ms / 60);
    out = ts;
    return true;
}

TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime value) {
    TSQLTimeStamp ts;
    if (!TryDateTimeToSQLTimeStamp(value, ts)) throw EConvertError("Date-time value out of range");
    return ts;
}

bool TrySQLTimeStampToDateTime(const TSQLTimeStamp& ts, TDateTime& out) {
    // This is checked before validation, because the all-zero stamp has month 0 and would fail
    // IsValidCivilDate.
    if (ts == TSQLTimeStamp{}) {
        out = 0;
        return true;
    }
    if (!IsValidCivilDate(ts.Year, ts.Month, ts.Day) || ts.Hour > 23 || ts.Minute > 59 ||
        ts.Second > 59 || ts.Fractions > 999) {
        return false;
    }
    DayAndTime dt;
    // A 16-bit year keeps the day number well inside 32 bits, and the time built below is at most
    // 86399999.
    dt.Date = static_cast<std::int32_t>(DayNumberFromCivil(ts.Year, ts.Month, ts.Day));
    dt.Time = ((ts.Hour * 60 + ts.Minute) * 60 + ts.Second) * 1000 +
              static_cast<std::int32_t>(ts.Fractions);
    out = DayAndTimeToDateTime(dt);
    return true;
}

TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& ts) {
    TDateTime value = 0;
    if (!TrySQLTimeStampToDateTime(ts, value)) {
        throw EConvertError("Invalid SQL time stamp");
    }
    return value;
}

}  // namespace datasets
