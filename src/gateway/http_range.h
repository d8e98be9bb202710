#pragma once
// Byte ranges of a served file, so that an interrupted download resumes where it stopped
// instead of starting over: what a Range field (and its If-Range guard) asks of a file of a
// given size, and the validators the answer carries. Pure code over strings and numbers, no I/O,
// so that it is tested by table and fuzzed alone.
//
// One range is served: "bytes=N-" and "bytes=N-M". Every other form (several ranges, a suffix
// "bytes=-N", another unit, bad syntax) is ignored and the whole file is sent, which a server may
// always do. A first byte at or beyond the end is unsatisfiable (416).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace server {

// A number in a Range field has at most this many digits after its leading zeros; a longer one
// is larger than any file and is taken as kHugeRangeNumber, so no arithmetic can overflow.
inline constexpr int kMaxRangeDigits = 18;
inline constexpr std::int64_t kHugeRangeNumber = INT64_MAX;

struct ByteRangeRequest {
    enum class Kind { kNone, kRange, kUnsatisfiable };
    // kNone: no single byte range is asked for (absent, ignored); the whole file goes out.
    Kind kind = Kind::kNone;
    // kRange: the first byte and the count, within the file.
    std::int64_t first = 0;
    std::int64_t length = 0;
};

// Reads a Range field value against a file of `total` bytes (total >= 0).
ByteRangeRequest ParseByteRange(std::string_view value, std::int64_t total);

// The strong entity tag of a file, from its size and its modification time in nanoseconds:
// "\"<size hex>-<mtime ns hex>\"" (quotes included). Any change of either changes it.
std::string FileEntityTag(std::int64_t size, std::int64_t modifiedNs);

// An IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT") for seconds since 1970 UTC; empty outside
// the years 1970 to 9999, where no such text exists or a file time is surely wrong.
std::string HttpDate(std::int64_t unixSeconds);

// Whether an If-Range value lets the range apply: it equals the current strong entity tag
// octet for octet, or it is exactly the Last-Modified text and that date is a strong validator
// (dateIsStrong: the file has not changed within the second that text names).
bool IfRangeMatches(std::string_view ifRange, std::string_view entityTag,
                    std::string_view lastModified, bool dateIsStrong);

// What a GET of a file answers, given its Range and If-Range fields (nullopt when absent).
struct RangeAnswer {
    int status = 200;  // 200 whole, 206 part, 416 unsatisfiable
    std::int64_t first = 0;
    std::int64_t length = 0;  // bytes of the file sent (0 for 416)
    // The Content-Range value for 206 and 416; empty for 200.
    std::string contentRange;
};

RangeAnswer AnswerRange(const std::optional<std::string>& range,
                        const std::optional<std::string>& ifRange, std::int64_t total,
                        std::string_view entityTag, std::string_view lastModified,
                        bool dateIsStrong);

}  // namespace server
