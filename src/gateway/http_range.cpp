#include "gateway/http_range.h"

#include <algorithm>
#include <cstdio>

#include "platform/ascii.h"

namespace server {

namespace {

// 9999-12-31 23:59:59 UTC, the last second an IMF-fixdate's four-digit year can name.
constexpr std::int64_t kLastDateSecond = 253402300799;

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A plain decimal number of a range; more than kMaxRangeDigits significant digits give
// kHugeRangeNumber. Nullopt when it is empty or holds anything but digits.
std::optional<std::int64_t> RangeNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    int digits = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        if (digits == 0 && c == '0') continue;
        if (++digits > kMaxRangeDigits) {
            value = kHugeRangeNumber;
            continue;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

ByteRangeRequest ParseByteRange(std::string_view value, std::int64_t total) {
    const ByteRangeRequest none;
    if (total < 0) return none;
    value = Trim(value);
    const std::size_t equals = value.find('=');
    if (equals == std::string_view::npos ||
        !platform::EqualsNoCase(value.substr(0, equals), "bytes"))
        return none;
    const std::string_view rangeSet = Trim(value.substr(equals + 1));
    // Several ranges are not served: answering them takes a multipart body, and a download
    // that resumes asks for one.
    if (rangeSet.find(',') != std::string_view::npos) return none;
    const std::size_t dash = rangeSet.find('-');
    // dash == 0 is a suffix range ("the last N bytes"), which is not served either.
    if (dash == std::string_view::npos || dash == 0) return none;
    const std::optional<std::int64_t> first = RangeNumber(rangeSet.substr(0, dash));
    if (!first) return none;
    std::int64_t last = kHugeRangeNumber;
    const std::string_view lastText = rangeSet.substr(dash + 1);
    if (!lastText.empty()) {
        const std::optional<std::int64_t> given = RangeNumber(lastText);
        if (!given || *given < *first) return none;
        last = *given;
    }
    if (*first >= total) return {ByteRangeRequest::Kind::kUnsatisfiable, 0, 0};
    last = std::min(last, total - 1);
    return {ByteRangeRequest::Kind::kRange, *first, last - *first + 1};
}

std::string FileEntityTag(std::int64_t size, std::int64_t modifiedNs) {
    char text[48];
    std::snprintf(text, sizeof text, "\"%llx-%llx\"",
                  static_cast<unsigned long long>(static_cast<std::uint64_t>(size)),
                  static_cast<unsigned long long>(static_cast<std::uint64_t>(modifiedNs)));
    return text;
}

std::string HttpDate(std::int64_t unixSeconds) {
    if (unixSeconds < 0 || unixSeconds > kLastDateSecond) return {};
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::int64_t days = unixSeconds / 86400;
    const std::int64_t second = unixSeconds % 86400;
    // The civil date of a day count, in 400-year eras starting on 1 March 0000 (no table of
    // month lengths and no time zone or locale involved).
    const std::int64_t z = days + 719468;
    const std::int64_t era = z / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;  // 0 = March
    const std::int64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const std::int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                  kDays[(days + 4) % 7],  // 1 January 1970 was a Thursday
                  static_cast<int>(day), kMonths[month - 1], static_cast<int>(year),
                  static_cast<int>(second / 3600), static_cast<int>(second / 60 % 60),
                  static_cast<int>(second % 60));
    return text;
}

bool IfRangeMatches(std::string_view ifRange, std::string_view entityTag,
                    std::string_view lastModified, bool dateIsStrong) {
    ifRange = Trim(ifRange);
    if (ifRange.empty()) return false;
    // An entity tag: only a strong one compares, and only to the current tag exactly; a weak
    // tag ("W/...") never lets a range apply, since its bytes may differ.
    if (ifRange.front() == '"' || ifRange.substr(0, 2) == "W/")
        return ifRange.front() == '"' && !entityTag.empty() && ifRange == entityTag;
    return dateIsStrong && !lastModified.empty() && ifRange == lastModified;
}

RangeAnswer AnswerRange(const std::optional<std::string>& range,
                        const std::optional<std::string>& ifRange, std::int64_t total,
                        std::string_view entityTag, std::string_view lastModified,
                        bool dateIsStrong) {
    total = std::max<std::int64_t>(total, 0);
    RangeAnswer whole;
    whole.length = total;
    if (!range) return whole;
    // A failed If-Range means the client's earlier part belongs to another version of the file:
    // it gets the whole of this one, even for a range this one could not satisfy.
    if (ifRange && !IfRangeMatches(*ifRange, entityTag, lastModified, dateIsStrong)) return whole;
    const ByteRangeRequest asked = ParseByteRange(*range, total);
    RangeAnswer answer;
    switch (asked.kind) {
        case ByteRangeRequest::Kind::kNone:
            return whole;
        case ByteRangeRequest::Kind::kUnsatisfiable:
            answer.status = 416;
            answer.contentRange = "bytes */" + std::to_string(total);
            return answer;
        case ByteRangeRequest::Kind::kRange:
            answer.status = 206;
            answer.first = asked.first;
            answer.length = asked.length;
            answer.contentRange = "bytes " + std::to_string(asked.first) + "-" +
                                  std::to_string(asked.first + asked.length - 1) + "/" +
                                  std::to_string(total);
            return answer;
    }
    return whole;
}

}  // namespace server
