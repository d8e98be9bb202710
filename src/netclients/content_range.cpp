/*
 * Reads the Content-Range of a partial answer and picks the validator a later If-Range can name
 * the same file by, with plain string checks. ParseContentRange trims the value, checks the unit,
 * then splits it at the first dash and the first slash. Number caps each part at 18 digits, so no
 * parse can overflow.
 */
#include "netclients/content_range.h"

#include "platform/ascii.h"

namespace netclients {
namespace {

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// 1 to 18 digits: stays below 2^63.
std::optional<std::int64_t> Number(std::string_view text) {
    // Eighteen nines is below 2^63, about 9.22e18, so value * 10 + digit stays in range.
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

std::optional<ContentRange> ParseContentRange(std::string_view value) {
    value = Trim(value);
    constexpr std::string_view kUnit = "bytes";
    if (value.size() <= kUnit.size() ||
        !platform::EqualsNoCase(value.substr(0, kUnit.size()), kUnit))
        return std::nullopt;
    value.remove_prefix(kUnit.size());
    if (value.front() != ' ') return std::nullopt;
    value = Trim(value);
    const std::size_t dash = value.find('-');
    const std::size_t slash = value.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash)
        return std::nullopt;
    const auto first = Number(value.substr(0, dash));
    const auto last = Number(value.substr(dash + 1, slash - dash - 1));
    const auto total = Number(value.substr(slash + 1));
    // "bytes 0-99/100" is accepted, and "bytes 0-100/100" is refused because last must be below
    // total.
    if (!first || !last || !total || *first > *last || *last >= *total) return std::nullopt;
    return ContentRange{*first, *last, *total};
}

std::string RangeValidator(std::string_view etag, std::string_view lastModified) {
    etag = Trim(etag);
    // A strong tag is a quoted string; W/"..." is weak.
    if (etag.size() >= 2 && etag.front() == '"' && etag.back() == '"') return std::string(etag);
    return std::string(Trim(lastModified));
}

}  // namespace netclients
