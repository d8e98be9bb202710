/*
 * Checks three pure helpers used by resumed downloads: the parser that turns a Content-Range value
 * into first, last and total, the choice of the validator sent with a range request, and the text
 * record kept beside a partial file, which must read back exactly what was written. None of them
 * touches the network. Each test is a table or a short list of inputs checked against the values
 * expected.
 */
#include "netclients/content_range.h"

#include <gtest/gtest.h>

#include "netclients/partial_download.h"

namespace {

using netclients::ParseContentRange;

// A range passes only if it has the unit, one blank, unsigned numbers, first no greater than last,
// and last below a known total. Case and surrounding blanks do not matter. 999999999999999999
// still fits a signed 64-bit value, which tops out near 9.22e18, but 9999999999999999999 does not.
TEST(ContentRange, ReadsOnlyAWholeSatisfiedByteRange) {
    struct Case {
        const char* text;
        bool ok;
        std::int64_t first, last, total;
    };
    const Case cases[] = {
        {"bytes 400-999/1000", true, 400, 999, 1000},
        {"  BYTES 0-0/1 ", true, 0, 0, 1},
        {"bytes 0-999999999999999998/999999999999999999", true, 0, 999999999999999998,
         999999999999999999},
        {"bytes */1000", false, 0, 0, 0},                   // the range was not satisfiable
        {"bytes 400-999/*", false, 0, 0, 0},                // total unknown: nothing to check it by
        {"bytes 500-400/1000", false, 0, 0, 0},             // backwards
        {"bytes 400-1000/1000", false, 0, 0, 0},            // past the end
        {"items 0-1/2", false, 0, 0, 0},                    // another unit
        {"bytes400-999/1000", false, 0, 0, 0},              // no blank after the unit
        {"bytes -1-5/10", false, 0, 0, 0},                  // no signs
        {"bytes 0-1/9999999999999999999", false, 0, 0, 0},  // would not fit 63 bits
        {"", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto range = ParseContentRange(c.text);
        ASSERT_EQ(range.has_value(), c.ok);
        // A rejected text has no fields to compare.
        if (!c.ok) continue;
        EXPECT_EQ(range->first, c.first);
        EXPECT_EQ(range->last, c.last);
        EXPECT_EQ(range->total, c.total);
    }
}

TEST(ContentRange, AStrongTagNamesTheVersionElseTheDate) {
    // A strong tag is returned with its blanks trimmed, a weak W/ tag falls back to the date, and
    // two empty inputs give an empty validator.
    EXPECT_EQ(netclients::RangeValidator(" \"5f3a-7d\" ", "Sun, 13 Dec 2026 10:00:00 GMT"),
              "\"5f3a-7d\"");
    EXPECT_EQ(netclients::RangeValidator("W/\"5f3a\"", "Sun, 13 Dec 2026 10:00:00 GMT"),
              "Sun, 13 Dec 2026 10:00:00 GMT");
    EXPECT_EQ(netclients::RangeValidator("", ""), "");
}

TEST(PartialInfo, ReadsBackWhatItWroteAndNothingElse) {
    const netclients::PartialInfo info{"ftp://127.0.0.1:21/VynNetModules/v6251/Tolm.exe", 8388669,
                                       "MDTM 20261213101500"};
    const auto again = netclients::ParsePartialInfo(netclients::FormatPartialInfo(info));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->source, info.source);
    EXPECT_EQ(again->total, info.total);
    EXPECT_EQ(again->validator, info.validator);
    // Rejected in order: no validator line, a size that is not a number, a last line with no
    // newline, a repeated source, and an unknown extra key.
    for (const char* bad :
         {"source a\nsize 1\n", "source a\nsize x\nvalidator v\n", "source a\nsize 1\nvalidator v",
          "source a\nsource b\nsize 1\nvalidator v\n",
          "source a\nsize 1\nvalidator v\nextra 1\n"}) {
        EXPECT_FALSE(netclients::ParsePartialInfo(bad)) << bad;
    }
}

}  // namespace
