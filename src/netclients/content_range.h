#pragma once
// The Content-Range of a 206 answer ("bytes FIRST-LAST/TOTAL"), which says where the bytes of
// a continued download belong, and the validator a continued download is asked for by
// (If-Range). Pure code over text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace netclients {

struct ContentRange {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::int64_t total = 0;
};

// "bytes FIRST-LAST/TOTAL" with FIRST <= LAST < TOTAL, each of up to 18 digits; the unit in any
// letter case, blanks around the value allowed. Nothing for anything else: an unknown total
// ("*"), an unsatisfied range ("bytes */N"), another unit, a range that does not fit.
std::optional<ContentRange> ParseContentRange(std::string_view value);

// What a later request can name the same file by: a strong entity tag, else the
// Last-Modified date; empty when the answer offers neither (a weak tag cannot be used with
// If-Range).
std::string RangeValidator(std::string_view etag, std::string_view lastModified);

}  // namespace netclients
