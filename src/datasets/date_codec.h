#pragma once
// Date-time values in the form record images keep them: a day number counted from 1 January
// 0001 (that day is 1) and the milliseconds since midnight. A date-time value (TDateTime) counts
// days from 30 December 1899 with the time of day as fraction.
//
// Negative date-time values keep the time of day as a positive fraction that is subtracted:
// -1.25 is 29 December 1899 06:00, not 28 December 18:00. That makes -0.25 and 0.25 the same
// day and time (30 December 1899 06:00); converting back gives 0.25.
#include <cstdint>

#include "dataclient/value_types.h"

namespace datasets {

// Day number of 30 December 1899, the date-time origin.
constexpr std::int32_t kDateDelta = 693594;
constexpr std::int32_t kMSecsPerDay = 86400000;

struct DayAndTime {
    std::int32_t Date = 0;  // day number, 1 = 1 January 0001
    std::int32_t Time = 0;  // milliseconds since midnight, 0 .. 86399999
    friend bool operator==(const DayAndTime&, const DayAndTime&) = default;
};

// The value times 86400000 is rounded to whole milliseconds, to nearest. False when the value is
// not finite or its day number does not fit 32 bits.
bool TryDateTimeToDayAndTime(TDateTime value, DayAndTime& out);
// As above; throws EConvertError for a value out of range.
DayAndTime DateTimeToDayAndTime(TDateTime value);
TDateTime DayAndTimeToDateTime(DayAndTime dt);

// The ftDateTime slot value: day number x 86400000 + milliseconds.
double DayAndTimeToMSecs(DayAndTime dt);
// The reverse, through whole days below the value; NaN stays NaN.
TDateTime MSecsToDateTime(double msecs);

// Proleptic Gregorian calendar <-> day number.
std::int64_t DayNumberFromCivil(std::int64_t year, unsigned month, unsigned day);
void CivilFromDayNumber(std::int64_t dayNumber, std::int64_t& year, unsigned& month, unsigned& day);
bool IsValidCivilDate(std::int64_t year, unsigned month, unsigned day);

// The SQL time stamp of a date-time value, fractions in milliseconds. The value 0 gives the
// all-zero time stamp. False when the value is out of range (see above) or its year does not fit
// 16 bits.
bool TryDateTimeToSQLTimeStamp(TDateTime value, TSQLTimeStamp& out);
// As above; throws EConvertError.
TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime value);

// The all-zero time stamp gives 0. False for a time stamp whose parts are not a real date and
// time of day (month 13, 30 February, hour 24, fractions of 1000 ms or more).
bool TrySQLTimeStampToDateTime(const TSQLTimeStamp& ts, TDateTime& out);
// As above; throws EConvertError.
TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& ts);

}  // namespace datasets
