// Date-time values <-> (day number, milliseconds), the calendar, SQL time stamps.
#include "datasets/date_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/exception.h"

namespace {

using datasets::DayAndTime;

struct Case {
    TDateTime value;
    std::int32_t date;
    std::int32_t time;
    TDateTime back;  // the value rebuilt from date and time
};

// Each case also checks the rebuilt value, which differs from the input where millisecond rounding
// or the missing sign of day zero loses information.
TEST(DateCodec, DateTimeToDayNumberAndMilliseconds) {
    // One millisecond as a fraction of a day, so 2.0 + 1.6 * ms lies 1.6 milliseconds into day 2
    // and must round to 2, while 1.4 rounds down to 1.
    const double ms = 1.0 / 86400000;
    const Case cases[] = {
        {0.0, 693594, 0, 0.0},  // 30 December 1899, the origin
        {1.5, 693595, 43200000, 1.5},
        {45351.25, 738945, 21600000, 45351.25},     // 29 February 2024, 06:00
        {2.0 + 1.6 * ms, 693596, 2, 2.0 + 2 * ms},  // rounds to the nearest millisecond
        {2.0 + 1.4 * ms, 693596, 1, 2.0 + ms},
        {0.999999999999, 693595, 0, 1.0},  // a hair before midnight is midnight
        // Negative values: the time of day is a positive fraction taken off the day.
        {-1.25, 693593, 21600000, -1.25},          // 29 December 1899, 06:00
        {-0.25, 693594, 21600000, 0.25},           // same day and time as 0.25
        {-36522.75, 657072, 64800000, -36522.75},  // 1 January 1800, 18:00
        {-693593.0, 1, 0, -693593.0},              // 1 January 0001 is day 1
        {-693594.0, 0, 0, -693594.0},
        {-693595.5, -1, 43200000, -693595.5},
        {2958465 + 86399999.0 / 86400000, 3652059, 86399999,
         2958465 + 86399999.0 / 86400000},  // 31 Dec 9999 23:59:59.999
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value));
        DayAndTime dt;
        ASSERT_TRUE(datasets::TryDateTimeToDayAndTime(c.value, dt));
        EXPECT_EQ(dt.Date, c.date);
        EXPECT_EQ(dt.Time, c.time);
        // The tolerance of 1e-9 days is well under one millisecond, which is about 1.16e-8 days,
        // so a value off by a whole millisecond fails.
        EXPECT_NEAR(datasets::DayAndTimeToDateTime(dt), c.back, 1e-9);
        // The ftDateTime slot value and back.
        const double msecs = datasets::DayAndTimeToMSecs(dt);
        // The millisecond form is expected to be date * 86400000 + time; for 1.5 that is 693595 *
        // 86400000 + 43200000.
        EXPECT_EQ(msecs, double(c.date) * 86400000 + c.time);
        EXPECT_NEAR(datasets::MSecsToDateTime(msecs), c.back, 1e-9);
    }
}

TEST(DateCodec, ValuesOutsideTheDayNumberRangeAreRefused) {
    // These are not-a-number, both infinities, and magnitudes whose day number cannot fit a 32-bit
    // integer.
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          3.0e9,
                          -3.0e9,
                          1e300};
    for (double v : bad) {
        // dt starts as {5, 5} so the check below shows the Try form leaves its output untouched
        // when it refuses.
        DayAndTime dt{5, 5};
        EXPECT_FALSE(datasets::TryDateTimeToDayAndTime(v, dt)) << v;
        EXPECT_EQ(dt, (DayAndTime{5, 5}));
        EXPECT_THROW(datasets::DateTimeToDayAndTime(v), EConvertError);
    }
    // The largest day number that fits still converts.
    DayAndTime dt;
    // 2147483647 is the largest 32-bit day number; subtracting the origin's day number 693594
    // gives the value that lands exactly on it, and one day more is refused.
    EXPECT_TRUE(datasets::TryDateTimeToDayAndTime(2147483647.0 - 693594, dt));
    EXPECT_EQ(dt.Date, 2147483647);
    EXPECT_FALSE(datasets::TryDateTimeToDayAndTime(2147483648.0 - 693594, dt));
    // MSecsToDateTime does not refuse NaN but passes it through.
    EXPECT_TRUE(std::isnan(datasets::MSecsToDateTime(std::nan(""))));
}

TEST(DateCodec, CalendarDaysRoundTripAndKnownDates) {
    struct Known {
        std::int64_t y;
        unsigned m, d;
        std::int64_t day;
    };
    // Year 0 is allowed: day 0 is 31 December of year 0, the day before 1 January 0001, and 1600
    // is a leap year.
    const Known known[] = {{1, 1, 1, 1},          {1899, 12, 30, 693594}, {1970, 1, 1, 719163},
                           {1600, 2, 29, 584082}, {2000, 3, 1, 730180},   {9999, 12, 31, 3652059},
                           {0, 12, 31, 0}};
    for (const Known& k : known) {
        EXPECT_EQ(datasets::DayNumberFromCivil(k.y, k.m, k.d), k.day) << k.y << "-" << k.m;
    }
    // Every day from 2 BC to 2200: the day after a valid date is the next day number.
    std::int64_t y = 0, prevY = 0;
    unsigned m = 0, d = 0, prevM = 0, prevD = 0;
    // The day before the loop's first day seeds the previous date, so the first step is checked
    // too.
    datasets::CivilFromDayNumber(-800, prevY, prevM, prevD);
    for (std::int64_t day = -799; day <= 803000; ++day) {
        datasets::CivilFromDayNumber(day, y, m, d);
        ASSERT_TRUE(datasets::IsValidCivilDate(y, m, d)) << day;
        ASSERT_EQ(datasets::DayNumberFromCivil(y, m, d), day);
        // There are three ways to be the next day: the same month with the day plus one, the first
        // of the following month, or 1 January right after 31 December; month lengths themselves
        // are left to IsValidCivilDate.
        const bool nextDay = (y == prevY && m == prevM && d == prevD + 1) ||
                             (y == prevY && m == prevM + 1 && d == 1) ||
                             (y == prevY + 1 && m == 1 && d == 1 && prevM == 12 && prevD == 31);
        ASSERT_TRUE(nextDay) << day;
        prevY = y, prevM = m, prevD = d;
    }
    // 1900 is a century year not divisible by 400 and has no 29 February, while 2000 has one.
    EXPECT_FALSE(datasets::IsValidCivilDate(1900, 2, 29));
    EXPECT_TRUE(datasets::IsValidCivilDate(2000, 2, 29));
    EXPECT_FALSE(datasets::IsValidCivilDate(2023, 13, 1));
    EXPECT_FALSE(datasets::IsValidCivilDate(2023, 4, 31));
    EXPECT_FALSE(datasets::IsValidCivilDate(2023, 4, 0));
}

TEST(DateCodec, SqlTimeStampsOfDateTimeValues) {
    const struct {
        TDateTime value;
        TSQLTimeStamp ts;
    } cases[] = {
        {0.0, {0, 0, 0, 0, 0, 0, 0}},  // zero is the all-zero time stamp
        {45351.5505, {2024, 2, 29, 13, 12, 43, 200}},
        {-1.25, {1899, 12, 29, 6, 0, 0, 0}},
        {-36522.75, {1800, 1, 1, 18, 0, 0, 0}},
        {-693593.0, {1, 1, 1, 0, 0, 0, 0}},
        {2958465 + 86399999.0 / 86400000, {9999, 12, 31, 23, 59, 59, 999}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.value));
        // For 45351.5505 the fraction 0.5505 is 47563200 ms: 13 h (46800000), 12 min (720000), 43
        // s and 200 ms.
        EXPECT_EQ(datasets::DateTimeToSQLTimeStamp(c.value), c.ts);
        EXPECT_NEAR(datasets::SQLTimeStampToDateTime(c.ts), c.value, 1e-9);
    }
    TSQLTimeStamp ts;
    EXPECT_FALSE(datasets::TryDateTimeToSQLTimeStamp(1e8, ts));  // year beyond 16 bits
    EXPECT_THROW(datasets::DateTimeToSQLTimeStamp(std::nan("")), EConvertError);
}

TEST(DateCodec, TimeStampsThatAreNoRealDateAndTimeAreRefused) {
    // Each stamp breaks one rule: a day the month lacks, month 13 or 0, day 0, hour 24, minute or
    // second 60, or 1000 milliseconds. The last one is an all-zero date whose milliseconds are not
    // zero, so only the wholly zero stamp stands for value zero.
    const TSQLTimeStamp bad[] = {
        {2023, 2, 29, 0, 0, 0, 0}, {2023, 13, 1, 0, 0, 0, 0},   {2023, 0, 1, 0, 0, 0, 0},
        {2023, 1, 0, 0, 0, 0, 0},  {2023, 1, 1, 24, 0, 0, 0},   {2023, 1, 1, 0, 60, 0, 0},
        {2023, 1, 1, 0, 0, 60, 0}, {2023, 1, 1, 0, 0, 0, 1000}, {0, 0, 0, 0, 0, 0, 1},
    };
    for (const TSQLTimeStamp& ts : bad) {
        // value starts at 7 so the check shows that a refused stamp leaves the output as it was.
        TDateTime value = 7;
        EXPECT_FALSE(datasets::TrySQLTimeStampToDateTime(ts, value));
        EXPECT_EQ(value, 7);
        EXPECT_THROW(datasets::SQLTimeStampToDateTime(ts), EConvertError);
    }
}

}  // namespace
