/*
 * Tests locale-independent conversions: strict integer parsing, shortest float text that reads
 * back exactly, fixed-point currency with four decimals, and date-times stored as a day count with
 * the time of day as a fraction. Tables of text and values check both directions. Two randomized
 * loops check that float and date-time text parses back to the value it came from. On bad input,
 * the Try forms return false, the Def forms return the given default and the plain forms throw
 * EConvertError.
 */
#include "platform/format_settings.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "platform/exception.h"

using namespace platform;

TEST(FormatSettingsIntegers, StrictGrammar) {
    struct Case {
        const char* text;
        bool ok;
        std::int32_t value;
    } cases[] = {
        {"0", true, 0},
        {"42", true, 42},
        {"-42", true, -42},
        {"+7", true, 7},
        {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"+", false, 0},
        {"+-1", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"0x10", false, 0},
        {"1.0", false, 0},
        {"1e3", false, 0},
    };
    for (const auto& c : cases) {
        // v starts at -99 but is compared only after a successful parse.
        std::int32_t v = -99;
        EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
        // StrToIntDef must agree with TryStrToInt, returning the default -5 for every rejected
        // text.
        EXPECT_EQ(StrToIntDef(c.text, -5), c.ok ? c.value : -5) << c.text;
    }
    EXPECT_EQ(StrToInt64Def("-9223372036854775808", 0), INT64_MIN);
    // One past INT64_MAX overflows, so the default 3 comes back.
    EXPECT_EQ(StrToInt64Def("9223372036854775808", 3), 3);
    EXPECT_THROW(StrToInt("x"), EConvertError);
    try {
        StrToInt("12a");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'12a' is not a valid integer value");
    }
}

TEST(FormatSettingsFloat, Formatting) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {1.0, "1"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {100.0, "100"},
        {1000000.0, "1000000"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},
        {1e20, "1E20"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {1.5e-7, "1.5E-7"},
        {0.1 + 0.2, "0.30000000000000004"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
        {std::nan(""), "NAN"},
    };
    // Whole numbers up to 15 digits print plainly, from 1e15 upward E notation is used, and values
    // below 0.0001 also use E; 0.1 + 0.2 prints the shortest text that reads back to the same
    // double.
    for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.value), c.text) << c.text;
    // 0.1f widened to double is not exactly 0.1, so printing "0.1" means the float is formatted
    // with float precision.
    EXPECT_EQ(FloatToStr(0.1f), "0.1");
}

TEST(FormatSettingsFloat, ParsingIsStrictAndLocaleFree) {
    // A process locale with a comma separator must change nothing.
    const char* old = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    double v = 0;
    EXPECT_TRUE(TryStrToFloat("3.5", v));
    EXPECT_EQ(v, 3.5);
    EXPECT_EQ(FloatToStr(3.5), "3.5");
    if (old) std::setlocale(LC_NUMERIC, "C");

    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"1", true, 1},       {"-1.25", true, -1.25}, {"+.5", true, 0.5},   {"5.", true, 5},
        {"1E20", true, 1e20}, {"1e-5", true, 1e-5},   {"2E+3", true, 2000}, {"1e-400", true, 0},
        {"3,5", false, 0},    {"1,234.5", false, 0},  {" 1", false, 0},     {"1 ", false, 0},
        {".", false, 0},      {"e5", false, 0},       {"1e", false, 0},     {"1e400", false, 0},
        {"0x1p3", false, 0},  {"", false, 0},         {"--1", false, 0},
    };
    // Underflow to zero is accepted (1e-400 gives 0) but overflow (1e400) is rejected, as are
    // commas, spaces, hex, a lone point or exponent and doubled signs.
    for (const auto& c : cases) {
        double parsed = -99;
        EXPECT_EQ(TryStrToFloat(c.text, parsed), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(parsed, c.value) << c.text;
        }
    }
    // A peer's comma texts are read by naming the separator explicitly.
    EXPECT_TRUE(TryStrToFloat("3,5", v, ','));
    EXPECT_EQ(v, 3.5);
    EXPECT_FALSE(TryStrToFloat("3.5", v, ','));
    EXPECT_TRUE(TryStrToFloat("inf", v) && std::isinf(v));
    EXPECT_TRUE(TryStrToFloat("NaN", v) && std::isnan(v));
    EXPECT_THROW(StrToFloat("abc"), EConvertError);
}

TEST(FormatSettingsFloat, ShortestTextRoundTrips) {
    std::mt19937_64 rng(20240611);
    for (int i = 0; i < 20000; ++i) {
        // Random bit patterns reach every exponent; non-finite values and zero are skipped, and
        // the text must read back bit for bit.
        const double d = std::bit_cast<double>(rng());
        if (!std::isfinite(d) || d == 0) continue;
        double back = 0;
        const std::string text = FloatToStr(d);
        ASSERT_TRUE(TryStrToFloat(text, back)) << text;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(d)) << text;
    }
}

TEST(FormatSettingsCurrency, TextBothWays) {
    // Currency is scaled by 10000: 125000 is 12.5, and trailing zeros and a bare decimal point are
    // dropped.
    EXPECT_EQ(CurrToStr(125000), "12.5");
    EXPECT_EQ(CurrToStr(30000), "3");
    EXPECT_EQ(CurrToStr(-1), "-0.0001");
    EXPECT_EQ(CurrToStr(0), "0");
    EXPECT_EQ(CurrToStr(INT64_MIN), "-922337203685477.5808");
    EXPECT_EQ(CurrToStr(INT64_MAX), "922337203685477.5807");

    struct Case {
        const char* text;
        bool ok;
        std::int64_t scaled;
    } cases[] = {
        {"12.5", true, 125000},
        {"-0.0001", true, -1},
        {"1.00005", true, 10000},   // half to even: down
        {"1.00015", true, 10002},   // half to even: up
        {"1.000051", true, 10001},  // above half
        {"2E3", true, 20000000},
        {"922337203685477.5807", true, INT64_MAX},
        {"-922337203685477.5808", true, INT64_MIN},
        {"922337203685477.5808", false, 0},
        {"0.00000000000000000000001", true, 0},
        {"1,5", false, 0},
        {"", false, 0},
        {"NAN", false, 0},
    };
    // A fifth decimal rounds half to even (1.00005 keeps 10000, 1.00015 goes to 10002), exponents
    // are allowed, and text past the INT64 range, commas and NAN fail.
    for (const auto& c : cases) {
        std::int64_t v = -99;
        EXPECT_EQ(TryStrToCurr(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.scaled) << c.text;
        }
    }
}

TEST(FormatSettingsDates, EncodeDecodeIncludingBefore1899) {
    struct Case {
        DateTimeParts parts;
        double value;
    } cases[] = {
        {{1899, 12, 30, 0, 0, 0, 0}, 0.0},   {{1899, 12, 31, 12, 0, 0, 0}, 1.5},
        {{1899, 12, 29, 6, 0, 0, 0}, -1.25},  // fraction counts forward from midnight
        {{1900, 1, 1, 0, 0, 0, 0}, 2.0},     {{2000, 2, 29, 18, 0, 0, 0}, 36585.75},
        {{1, 1, 1, 0, 0, 0, 0}, -693593.0},  {{9999, 12, 31, 0, 0, 0, 0}, 2958465.0},
    };
    for (const auto& c : cases) {
        double v = 0;
        // The sign covers both parts: -1.25 is day -1 plus a quarter day counted forward from
        // midnight, so decoding must undo that.
        ASSERT_TRUE(TryEncodeDateTime(c.parts, v));
        EXPECT_EQ(v, c.value);
        DateTimeParts back;
        ASSERT_TRUE(TryDecodeDateTime(c.value, back));
        EXPECT_EQ(back.year, c.parts.year);
        EXPECT_EQ(back.month, c.parts.month);
        EXPECT_EQ(back.day, c.parts.day);
        EXPECT_EQ(back.hour, c.parts.hour);
    }
    EXPECT_EQ(DateTimeToStr(-1.25), "1899-12-29 06:00:00");
    // Milliseconds that round up to midnight move to the next day, away from day 0.
    EXPECT_EQ(DateTimeToStr(1.9999999999), "1900-01-01");
    EXPECT_EQ(DateTimeToStr(-1.9999999999), "1899-12-28");
    DateTimeParts p;
    EXPECT_FALSE(TryDecodeDateTime(std::nan(""), p));
    // Decoding fails for NaN, for a huge value and for one day before the first day of the range.
    EXPECT_FALSE(TryDecodeDateTime(1e300, p));
    EXPECT_FALSE(TryDecodeDateTime(-693594.0, p));
    double v = 0;
    // 2001 is not a leap year, and year 0 and hour 24 are outside the accepted ranges.
    EXPECT_FALSE(TryEncodeDate(2001, 2, 29, v));
    EXPECT_FALSE(TryEncodeDate(0, 1, 1, v));
    EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, v));
    EXPECT_THROW(DateTimeToStr(1e300), EConvertError);
}

TEST(FormatSettingsDates, TextForms) {
    const double noon = 36585.5;  // 2000-02-29 12:00
    EXPECT_EQ(DateToStr(noon), "2000-02-29");
    EXPECT_EQ(TimeToStr(noon), "12:00:00");
    EXPECT_EQ(DateTimeToStr(noon), "2000-02-29 12:00:00");
    EXPECT_EQ(DateTimeToStr(36585.0), "2000-02-29");
    // Seven milliseconds print as three digits after a point.
    const double with_ms = EncodeDateTime({2024, 6, 1, 8, 5, 9, 7});
    EXPECT_EQ(DateTimeToStr(with_ms), "2024-06-01 08:05:09.007");

    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"2000-02-29 12:00:00", true, noon},
        {"2000-2-29 12:00", true, noon},
        {"2000-02-29", true, 36585.0},
        {"12:00:00", true, 0.5},
        {"1899-12-29 06:00:00", true, -1.25},
        {"2024-06-01 08:05:09.007", true, with_ms},
        {"2001-02-29", false, 0},
        {"2000-02-29 24:00:00", false, 0},
        {"2000-02-29  12:00:00", false, 0},
        {"2000-02-29T12:00:00", false, 0},
        {"12:00:00.5", false, 0},
        {"29.02.2000", false, 0},
        {"", false, 0},
    };
    // Parsing accepts a single-digit month and missing seconds, and time-only text gives a
    // fraction below 1; it rejects a double space, the T separator, the one-digit fraction, dotted
    // dates and hour 24.
    for (const auto& c : cases) {
        double v = -99;
        EXPECT_EQ(TryStrToDateTime(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    double v = 0;
    // The date-only and time-only parsers reject the other form, while StrToTime accepts hours and
    // minutes alone.
    EXPECT_FALSE(TryStrToDate("12:00:00", v));
    EXPECT_FALSE(TryStrToTime("2000-01-01", v));
    EXPECT_EQ(StrToTime("06:00"), 0.25);
    try {
        StrToDate("2000-13-01");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'2000-13-01' is not a valid date");
    }
}

TEST(FormatSettingsDates, TextRoundTripsOverTheRange) {
    std::mt19937 rng(7);
    // Days cover the whole encodable range, and milliseconds cover one day.
    std::uniform_int_distribution<int> day(-693593, 2958465);
    std::uniform_int_distribution<int> ms(0, 86399999);
    for (int i = 0; i < 5000; ++i) {
        const int d = day(rng), t = ms(rng);
        const double time = t / 86400000.0;
        // For negative days the time is subtracted, following the sign rule checked in the encode
        // table.
        const double value = d < 0 ? d - time : d + time;
        const std::string text = DateTimeToStr(value);
        double back = 0;
        ASSERT_TRUE(TryStrToDateTime(text, back)) << text;
        // Formatting the parsed value must give the same text, and the value must lie within 1e-8
        // days, under one millisecond, of the original.
        EXPECT_EQ(DateTimeToStr(back), text);
        EXPECT_NEAR(back, value, 1e-8) << text;
    }
}
