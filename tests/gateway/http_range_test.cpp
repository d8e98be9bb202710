// Byte ranges of served files over strings and numbers: which Range values are served, which are
// ignored and which cannot be satisfied, the If-Range guard, and the validators' text.
#include "gateway/http_range.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server {
namespace {

using Kind = ByteRangeRequest::Kind;

TEST(HttpRange, RangeValuesAgainstAFileSize) {
    struct Case {
        std::string value;
        std::int64_t total;
        Kind kind;
        std::int64_t first;
        std::int64_t length;
    };
    const std::vector<Case> cases = {
        // Served: one range, from N to the end or from N to M (clamped to the end).
        {"bytes=0-", 1000, Kind::kRange, 0, 1000},
        {"bytes=400-", 1000, Kind::kRange, 400, 600},
        {"bytes=999-", 1000, Kind::kRange, 999, 1},
        {"bytes=0-0", 1000, Kind::kRange, 0, 1},
        {"bytes=10-19", 1000, Kind::kRange, 10, 10},
        {"bytes=10-5000", 1000, Kind::kRange, 10, 990},
        {"bytes=10-999", 1000, Kind::kRange, 10, 990},
        {"BYTES=10-19", 1000, Kind::kRange, 10, 10},
        {"  bytes= 10-19 ", 1000, Kind::kRange, 10, 10},
        {"bytes=0010-0019", 1000, Kind::kRange, 10, 10},
        // Longer than any number kept: the end is taken as "beyond the file".
        {"bytes=5-99999999999999999999999999", 1000, Kind::kRange, 5, 995},
        {"bytes=000000000000000000000000005-6", 1000, Kind::kRange, 5, 2},
        {"bytes=0-", INT64_MAX, Kind::kRange, 0, INT64_MAX},
        {"bytes=999999999999999999-", INT64_MAX, Kind::kRange, 999999999999999999,
         INT64_MAX - 999999999999999999},
        // Unsatisfiable: the first byte is at or beyond the end (every range of an empty file).
        {"bytes=1000-", 1000, Kind::kUnsatisfiable, 0, 0},
        {"bytes=1000-2000", 1000, Kind::kUnsatisfiable, 0, 0},
        {"bytes=5000-", 1000, Kind::kUnsatisfiable, 0, 0},
        {"bytes=0-", 0, Kind::kUnsatisfiable, 0, 0},
        {"bytes=99999999999999999999999999-", 1000, Kind::kUnsatisfiable, 0, 0},
        // Ignored, the whole file goes out: several ranges, suffixes, other units, bad syntax.
        {"bytes=0-10,20-30", 1000, Kind::kNone, 0, 0},
        {"bytes=0-10, 20-", 1000, Kind::kNone, 0, 0},
        {"bytes=0-,", 1000, Kind::kNone, 0, 0},
        {"bytes=-500", 1000, Kind::kNone, 0, 0},
        {"bytes=20-10", 1000, Kind::kNone, 0, 0},
        {"bytes=-", 1000, Kind::kNone, 0, 0},
        {"bytes=", 1000, Kind::kNone, 0, 0},
        {"bytes=a-b", 1000, Kind::kNone, 0, 0},
        {"bytes=1-2-3", 1000, Kind::kNone, 0, 0},
        {"bytes=+1-2", 1000, Kind::kNone, 0, 0},
        {"bytes=1 -2", 1000, Kind::kNone, 0, 0},
        {"bytes=0x10-", 1000, Kind::kNone, 0, 0},
        {"bytes 0-10", 1000, Kind::kNone, 0, 0},
        {"items=0-10", 1000, Kind::kNone, 0, 0},
        {"bytes =0-10", 1000, Kind::kNone, 0, 0},
        {"", 1000, Kind::kNone, 0, 0},
        {"bytes=0-10", -1, Kind::kNone, 0, 0},
    };
    for (const Case& c : cases) {
        const ByteRangeRequest got = ParseByteRange(c.value, c.total);
        EXPECT_EQ(got.kind, c.kind) << "'" << c.value << "' of " << c.total;
        EXPECT_EQ(got.first, c.first) << "'" << c.value << "' of " << c.total;
        EXPECT_EQ(got.length, c.length) << "'" << c.value << "' of " << c.total;
    }
}

TEST(HttpRange, ValidatorsText) {
    EXPECT_EQ(FileEntityTag(1000, 0x1234abcd), "\"3e8-1234abcd\"");
    EXPECT_EQ(FileEntityTag(0, 0), "\"0-0\"");
    // A nanosecond's difference is another version.
    EXPECT_NE(FileEntityTag(10, 1700000000000000000), FileEntityTag(10, 1700000000000000001));
    EXPECT_NE(FileEntityTag(10, 5), FileEntityTag(11, 5));

    const std::vector<std::pair<std::int64_t, std::string>> dates = {
        {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
        {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
        {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
        {1709251199, "Thu, 29 Feb 2024 23:59:59 GMT"},
        {4107542400, "Mon, 01 Mar 2100 00:00:00 GMT"},
        {253402300799, "Fri, 31 Dec 9999 23:59:59 GMT"},
        {253402300800, ""},
        {-1, ""},
    };
    for (const auto& [seconds, text] : dates) EXPECT_EQ(HttpDate(seconds), text) << seconds;
}

TEST(HttpRange, IfRangeGuard) {
    const std::string tag = "\"3e8-1234abcd\"";
    const std::string date = "Sun, 06 Nov 1994 08:49:37 GMT";
    struct Case {
        std::string ifRange;
        bool dateIsStrong;
        bool matches;
    };
    const std::vector<Case> cases = {
        {tag, true, true},
        {tag, false, true},
        {" " + tag + " ", true, true},
        {"W/" + tag, true, false},
        {"\"3e8-1234abce\"", true, false},
        {"\"3E8-1234ABCD\"", true, false},
        {"3e8-1234abcd", true, false},
        {date, true, true},
        // The file changed within the second its date names: the date cannot tell.
        {date, false, false},
        {"sun, 06 nov 1994 08:49:37 gmt", true, false},
        {"Sunday, 06-Nov-94 08:49:37 GMT", true, false},
        {"Sun, 06 Nov 1994 08:49:38 GMT", true, false},
        {"", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IfRangeMatches(c.ifRange, tag, date, c.dateIsStrong), c.matches)
            << "'" << c.ifRange << "' strong date " << c.dateIsStrong;
    }
    // Without a date of its own, no date matches.
    EXPECT_FALSE(IfRangeMatches("", tag, "", true));
}

TEST(HttpRange, TheAnswerToAGet) {
    const std::string tag = "\"3e8-1\"";
    const std::string date = "Sun, 06 Nov 1994 08:49:37 GMT";
    using Field = std::optional<std::string>;
    struct Case {
        Field range;
        Field ifRange;
        std::int64_t total;
        int status;
        std::int64_t first;
        std::int64_t length;
        std::string contentRange;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, 1000, 200, 0, 1000, ""},
        {"bytes=100-", std::nullopt, 1000, 206, 100, 900, "bytes 100-999/1000"},
        {"bytes=100-199", std::nullopt, 1000, 206, 100, 100, "bytes 100-199/1000"},
        {"bytes=100-5000", std::nullopt, 1000, 206, 100, 900, "bytes 100-999/1000"},
        {"bytes=1000-", std::nullopt, 1000, 416, 0, 0, "bytes */1000"},
        {"bytes=0-", std::nullopt, 0, 416, 0, 0, "bytes */0"},
        {"bytes=0-1,5-6", std::nullopt, 1000, 200, 0, 1000, ""},
        {"bytes=-100", std::nullopt, 1000, 200, 0, 1000, ""},
        // If-Range: the current tag or date lets the range apply, anything else sends it whole,
        // even where the range could not be satisfied.
        {"bytes=100-", tag, 1000, 206, 100, 900, "bytes 100-999/1000"},
        {"bytes=100-", date, 1000, 206, 100, 900, "bytes 100-999/1000"},
        {"bytes=100-", "\"3e8-0\"", 1000, 200, 0, 1000, ""},
        {"bytes=100-", "W/" + tag, 1000, 200, 0, 1000, ""},
        {"bytes=100-", "", 1000, 200, 0, 1000, ""},
        {"bytes=5000-", "\"3e8-0\"", 1000, 200, 0, 1000, ""},
        {"bytes=5000-", tag, 1000, 416, 0, 0, "bytes */1000"},
        // If-Range alone changes nothing.
        {std::nullopt, "\"3e8-0\"", 1000, 200, 0, 1000, ""},
    };
    for (const Case& c : cases) {
        const RangeAnswer got = AnswerRange(c.range, c.ifRange, c.total, tag, date, true);
        const std::string label = c.range.value_or("(no Range)") + " / " +
                                  c.ifRange.value_or("(no If-Range)") + " of " +
                                  std::to_string(c.total);
        EXPECT_EQ(got.status, c.status) << label;
        EXPECT_EQ(got.first, c.first) << label;
        EXPECT_EQ(got.length, c.length) << label;
        EXPECT_EQ(got.contentRange, c.contentRange) << label;
    }
}

}  // namespace
}  // namespace server
