// The rows-text reader on its own: the text forms of the runs, and the shortcut that converts a
// field made of one run from the run's value, checked against converting the run's text.
#include "datasets/rows_reader.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "datasets/date_codec.h"
#include "datasets/db_errors.h"
#include "datasets/record_image.h"

namespace {

using namespace std::string_literals;
using datasets::DoubleRunText;
using datasets::DoubleRunValue;

// Records what the reader hands out: each row image with the position it reports, and blobs kept
// as "field:bytes" under ids counted from 1. Discarded blobs leave the map, so the map shows only
// the values that stayed.
class RecordingSink : public datasets::RowsSink {
  public:
    void StoreRow(std::string_view image, std::size_t position) override {
        rows.emplace_back(image);
        positions.push_back(position);
    }
    std::int32_t StoreBlob(std::int32_t fieldNumber, std::string_view bytes) override {
        // The pre-increment makes the first id 1, and ids are not reused after a discard.
        blobs[++lastId] = std::to_string(fieldNumber) + ":" + std::string(bytes);
        return lastId;
    }
    void DiscardBlob(std::int32_t id) override { blobs.erase(id); }

    std::vector<std::string> rows;
    std::vector<std::size_t> positions;
    std::map<std::int32_t, std::string> blobs;
    std::int32_t lastId = 0;
};

// Turns a run text back into a double. The empty text reads as 0, and the three special names read
// as NaN and the infinities.
double ReadBack(const std::string& text) {
    if (text.empty()) return 0.0;
    if (text == "NAN") return std::numeric_limits<double>::quiet_NaN();
    if (text == "INF") return std::numeric_limits<double>::infinity();
    if (text == "-INF") return -std::numeric_limits<double>::infinity();
    // The text has no digit before the point; from_chars wants one.
    std::string canonical = text;
    const std::size_t sign = canonical[0] == '-' ? 1 : 0;
    // For example, ".5" becomes "0.5" and "-.25" becomes "-0.25".
    if (canonical[sign] == '.') canonical.insert(sign, "0");
    double v = 0;
    const auto r = std::from_chars(canonical.data(), canonical.data() + canonical.size(), v);
    EXPECT_EQ(r.ec, std::errc()) << text;
    // The whole text must be consumed, not just a leading number.
    EXPECT_EQ(r.ptr, canonical.data() + canonical.size()) << text;
    return v;
}

// Compares bit patterns, so 0.0 and -0.0 differ, but any two NaNs count as the same.
bool SameDouble(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

// Run texts round to 15 decimals, drop trailing zeros and the leading zero, and give the empty
// text for zero of either sign. So 4e-16 rounds to nothing, while 6e-16 rounds up to the 15th
// decimal.
TEST(RunTexts, DoublesShowAtMostFifteenDecimalsWithoutSpareZeros) {
    const std::vector<std::pair<double, std::string>> cases = {
        {0.0, ""},
        {-0.0, ""},
        {0.5, ".5"},
        {-0.25, "-.25"},
        {2.0, "2"},
        {-2.0, "-2"},
        {1234.5, "1234.5"},
        {0.1, ".1"},
        {1e-15, ".000000000000001"},
        {4e-16, ""},  // rounds away
        {6e-16, ".000000000000001"},
        {1.0 / 3, ".333333333333333"},
        {123456789012345678.0, "123456789012345680"},
        {1e20, "100000000000000000000"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(DoubleRunText(value), text) << value;
    // The largest double prints as all 309 of its integer digits with no exponent, and its
    // negative adds one sign character.
    EXPECT_EQ(DoubleRunText(std::numeric_limits<double>::max()).size(), 309u);
    EXPECT_EQ(DoubleRunText(-std::numeric_limits<double>::max()).size(), 310u);

    // Currency runs are scaled by 10000: -12345 is -1.2345 and 50000 is 5.
    EXPECT_EQ(datasets::CurrencyRunText(-12345), "-1.2345");
    EXPECT_EQ(datasets::CurrencyRunText(50000), "5");
    // The first two bytes give precision and scale, the rest hold two digits per byte. Digits
    // above 9 give the empty text.
    const std::uint8_t bad[34] = {4, 0, 0xAB, 0xCD};  // digit nibbles above 9
    EXPECT_EQ(datasets::FmtBcdRunText(bad), "");
    const std::uint8_t good[34] = {4, 2, 0x12, 0x34};
    EXPECT_EQ(datasets::FmtBcdRunText(good), "12.34");
}

// The shortcut a float or date field takes must land on the double its text reads back as.
TEST(RunTexts, RunValueIsWhatTheTextReadsBackAs) {
    // Hand-picked values sit near rounding ties, powers of two, the smallest subnormal and the
    // largest double.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0 / 65536,
                                  3.0 / 65536,
                                  5e-16,
                                  4.9e-16,
                                  1.5e-15,
                                  2.5e-15,
                                  9.999999999999999,
                                  15.999999999999998,
                                  16.0,
                                  8.000000000000002,
                                  7.999999999999999,
                                  0.1 + 0.2,
                                  1e-300,
                                  std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::max()};
    // A fixed seed makes any failure repeat on every run.
    std::mt19937_64 random(7);
    for (int i = 0; i < 200000; ++i) {
        const std::uint64_t bits = random();
        double v;
        switch (i % 5) {
            case 4:  // uniform below 16, the whole range the rounding covers
                // The top 53 bits times 2^-53 give a value in [0,1), which is then scaled to
                // [0,16).
                v = static_cast<double>(bits >> 11) * 0x1p-53 * 16;
                break;
            case 0:  // any bit pattern
                std::memcpy(&v, &bits, sizeof v);
                break;
            case 1:  // small magnitudes, where the rounding is real work
                // The exponent runs from -53 down to -112, giving magnitudes below 1.
                v = std::ldexp(static_cast<double>(bits >> 11), -53 - static_cast<int>(bits % 60));
                break;
            case 2:  // decimals as people type them
                // An integer in [-1000000, 999999] divided by a power of ten from 10^0 to 10^16.
                v = static_cast<double>(static_cast<std::int64_t>(bits % 2000000) - 1000000) /
                    std::pow(10.0, static_cast<double>(bits % 17));
                break;
            default:  // odd multiples of 2^-16 .. 2^-40: exact ties at the 15th decimal and near
                v = std::ldexp(static_cast<double>((bits % 100000) | 1),
                               -16 - static_cast<int>(bits % 25));
                break;
        }
        values.push_back(v);
    }
    int mismatches = 0;
    for (double v : values) {
        const double viaText = ReadBack(DoubleRunText(v));
        // The shortcut value must match the text's read-back value bit for bit. Only the first
        // nine mismatches are printed, but all are counted.
        if (!SameDouble(DoubleRunValue(v), viaText) && ++mismatches < 10) {
            ADD_FAILURE() << std::hexfloat << v << " text " << DoubleRunText(v) << " shortcut "
                          << DoubleRunValue(v) << " text reads " << viaText;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// The same rows with every number run replaced by its text must give the same images: the
// reader's run shortcuts and its text conversions agree.
TEST(RowsReader, RunShortcutsAgreeWithTheirTexts) {
    // One field for each type whose slot a number run can fill.
    TRdaFieldList layout;
    layout.Add("S", ftString, 30);
    layout.Add("I", ftInteger, 0);
    layout.Add("F", ftFloat, 0);
    layout.Add("C", ftCurrency, 0);
    layout.Add("BCD", ftBCD, 0);
    layout.Add("D", ftDate, 0);
    layout.Add("T", ftTime, 0);
    layout.Add("DT", ftDateTime, 0);
    layout.Add("TS", ftTimeStamp, 0);
    layout.Add("L", ftLargeint, 0);
    layout.Add("B", ftBoolean, 0);
    layout.Add("FB", ftFMTBcd, 0);
    std::mt19937_64 random(11);
    const auto pick = [&](std::uint64_t n) { return random() % n; };
    // Gives the value's bytes as they lie in memory, the form the run bytes take.
    const auto le = [](auto v) {
        std::string s(sizeof v, '\0');
        std::memcpy(s.data(), &v, sizeof v);
        return s;
    };
    for (int round = 0; round < 4000; ++round) {
        std::string withRuns, withTexts;
        // Each round has 1 to 4 rows.
        const int rows = 1 + static_cast<int>(pick(4));
        for (int r = 0; r < rows; ++r) {
            for (int k = 0; k < layout.Count(); ++k) {
                // One field in five gets two pieces, so runs and texts meet inside a single field.
                const int pieces = pick(5) == 0 ? 2 : 1;
                for (int p = 0; p < pieces; ++p) {
                    // The pieces are: 0x05 with a double, 0x08 with a currency amount, 0x07 with a
                    // 34-byte packed decimal, plain digits that are the same in both texts, and
                    // otherwise either the 0x03 null mark or nothing.
                    switch (pick(5)) {
                        case 0: {
                            double v;
                            switch (pick(3)) {
                                case 0:
                                    // These are multiples of 1/64 between -1562.5 and 1562.5,
                                    // which are exact in binary.
                                    v = static_cast<double>(
                                            static_cast<std::int64_t>(pick(200000)) - 100000) /
                                        64;
                                    break;
                                case 1:
                                    // These are values from 40000 to 60000, in the range of day
                                    // numbers.
                                    v = 40000 + static_cast<double>(pick(100000000)) / 1e8 * 20000;
                                    break;
                                default: {
                                    const std::uint64_t bits = random();
                                    std::memcpy(&v, &bits, sizeof v);
                                }
                            }
                            withRuns += "\x05"s + le(v);
                            withTexts += DoubleRunText(v);
                            break;
                        }
                        case 1: {
                            // Shifting by 1 to 63 gives amounts of every size, and at least one
                            // shift keeps the value non-negative before the random sign.
                            auto amount = static_cast<std::int64_t>(random() >> (1 + pick(63)));
                            if (pick(2)) amount = -amount;
                            withRuns += "\x08"s + le(amount);
                            withTexts += datasets::CurrencyRunText(amount);
                            break;
                        }
                        case 2: {
                            std::uint8_t bcd[34] = {};
                            bcd[0] = static_cast<std::uint8_t>(pick(10));
                            // The scale is 0 to 3, with bit 7 set at random; the six digit bytes
                            // that follow hold only valid decimal nibbles.
                            bcd[1] = static_cast<std::uint8_t>(pick(4) | (pick(2) << 7));
                            for (int i = 2; i < 8; ++i)
                                bcd[i] = static_cast<std::uint8_t>(pick(10) * 16 + pick(10));
                            withRuns += "\x07"s + std::string(reinterpret_cast<char*>(bcd), 34);
                            withTexts += datasets::FmtBcdRunText(bcd);
                            break;
                        }
                        case 3: {
                            const std::string digits = std::to_string(
                                static_cast<std::int64_t>(random() >> pick(64)) - 1000);
                            withRuns += digits;
                            withTexts += digits;
                            break;
                        }
                        default:
                            if (pick(3) == 0) {
                                withRuns += "\x03";
                                withTexts += "\x03";
                            }
                            break;
                    }
                }
                // 0x02 ends each field and 0x04 ends each row.
                withRuns += "\x02";
                withTexts += "\x02";
            }
            withRuns += "\x04";
            withTexts += "\x04";
        }
        RecordingSink a, b;
        datasets::TRdaRowsReader(layout).Read(withRuns, a);
        datasets::TRdaRowsReader(layout).Read(withTexts, b);
        ASSERT_EQ(a.rows.size(), static_cast<std::size_t>(rows));
        // Both texts must give byte-identical images.
        ASSERT_EQ(a.rows, b.rows) << testing::PrintToString(withRuns);
    }
}

// Date, time and date-time slots from double runs agree with the general date conversion of
// the value the run's text reads back as.
TEST(RowsReader, DateSlotsFollowTheDateConversion) {
    TRdaFieldList layout;
    layout.Add("D", ftDate, 0);
    layout.Add("T", ftTime, 0);
    layout.Add("DT", ftDateTime, 0);
    std::mt19937_64 random(5);
    std::string text;
    // These include fractions of a day, values just below midnight, negatives, and magnitudes far
    // beyond any date.
    std::vector<double> values = {0.5,         1e-9, 0.99999999999, 46003.999999999,
                                  99999999.99, 1e8,  -0.25,         -700000.5,
                                  2e9,         3e9,  1e300};
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t bits = random();
        values.push_back(
            i % 2 ? static_cast<double>(bits >> 11) * 0x1p-53 * 200000 - 100000
                  : std::ldexp(static_cast<double>(bits >> 11), -53 + static_cast<int>(bits % 40)));
    }
    for (double v : values) {
        for (int k = 0; k < 3; ++k) {
            // Nine bytes: the 0x05 tag, then the double written over the last eight.
            std::string run(9, '\x05');
            std::memcpy(run.data() + 1, &v, 8);
            text += run + "\x02";
        }
        text += "\x04";
    }
    RecordingSink sink;
    datasets::TRdaRowsReader(layout).Read(text, sink);
    ASSERT_EQ(sink.rows.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const TRdaRecordReader row(layout, sink.rows[i]);
        datasets::DayAndTime dt;
        const double read = DoubleRunValue(values[i]);
        // A zero, or a value the date conversion rejects, is expected to leave all-zero slots.
        if (read == 0 || !datasets::TryDateTimeToDayAndTime(read, dt)) dt = {};
        EXPECT_EQ(row.DayNumber(0), dt.Date) << values[i];
        EXPECT_EQ(row.TimeMSecs(1), dt.Time) << values[i];
        // The date-time slot holds the milliseconds of day and time, or 0 when the slots stay
        // empty.
        const double msecs = dt == datasets::DayAndTime{} ? 0.0 : datasets::DayAndTimeToMSecs(dt);
        EXPECT_EQ(row.DateTimeMSecs(2), msecs) << values[i];
    }
}

// The first row ends and keeps blobs 1 and 2. The second row never reaches 0x04, so "three", and
// anything stored after it, is discarded again.
TEST(RowsReader, BlobValuesOfARowThatNeverEndsAreTakenBack) {
    TRdaFieldList layout;
    layout.Add("B", ftBlob, 0);
    layout.Add("M", ftMemo, 0);
    // A byte run is 0x06, a 4-byte length, then the bytes.
    const auto run = [](std::string bytes) {
        const auto n = static_cast<std::int32_t>(bytes.size());
        std::string s = "\x06"s + std::string(4, '\0') + bytes;
        std::memcpy(s.data() + 1, &n, 4);
        return s;
    };
    RecordingSink sink;
    datasets::TRdaRowsReader reader(layout);
    const auto result = reader.Read(
        run("one") + "\x02" + run("two") + "\x02\x04" + run("three") + "\x02" + run("four"), sink);
    EXPECT_EQ(result.rows, 1u);
    EXPECT_FALSE(result.endedByNullRow);
    EXPECT_EQ(sink.blobs, (std::map<std::int32_t, std::string>{{1, "1:one"}, {2, "2:two"}}));

    // A failing sink: the row's values go back too, and the error reaches the caller.
    class FailingSink : public RecordingSink {
        // Throws after the row's blob was stored, so the reader must discard that blob before the
        // error reaches the caller.
        void StoreRow(std::string_view, std::size_t) override { throw EListError("full"); }
    } failing;
    EXPECT_THROW(reader.Read(run("x") + "\x02\x04", failing), EListError);
    EXPECT_TRUE(failing.blobs.empty());
}

// With no fields, each image is just 1+4+3 = 8 zero bytes. "a" ends the first row and a bare 0x04
// is the second. The NULL row stops reading before "x".
TEST(RowsReader, ALayoutWithoutFieldsStillFindsTheNullRow) {
    TRdaFieldList layout;
    RecordingSink sink;
    const auto result = datasets::TRdaRowsReader(layout).Read("a\x02\x04\x04NULL\x04x\x04", sink);
    EXPECT_EQ(result.rows, 2u);
    EXPECT_TRUE(result.endedByNullRow);
    EXPECT_EQ(sink.rows[0], std::string(8, '\0'));
}

}  // namespace
