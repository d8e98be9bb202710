#include "dataserver/pg_sql_text.h"

#include "platform/ascii.h"

namespace server {
namespace {

bool IsWordStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool IsWordPart(char c) {
    return IsWordStart(c) || (c >= '0' && c <= '9') || c == '$';
}

// The end of the quoted part that starts at `pos` with `quote`; a doubled quote stays inside,
// and so does a backslash-escaped one when `backslashes`.
std::size_t QuotedEnd(std::string_view sql, std::size_t pos, char quote, bool backslashes) {
    for (std::size_t i = pos + 1; i < sql.size(); ++i) {
        if (backslashes && sql[i] == '\\') {
            ++i;
        } else if (sql[i] == quote) {
            if (i + 1 < sql.size() && sql[i + 1] == quote) {
                ++i;
            } else {
                return i + 1;
            }
        }
    }
    return sql.size();
}

// The end of a /* */ comment at `pos`; they nest.
std::size_t BlockCommentEnd(std::string_view sql, std::size_t pos) {
    int depth = 0;
    for (std::size_t i = pos; i + 1 < sql.size(); ++i) {
        if (sql[i] == '/' && sql[i + 1] == '*') {
            ++depth;
            ++i;
        } else if (sql[i] == '*' && sql[i + 1] == '/') {
            ++i;
            if (--depth == 0) return i + 1;
        }
    }
    return sql.size();
}

// The end of a dollar-quoted text at `pos` ("$tag$ ... $tag$"), or `pos` when none starts there.
std::size_t DollarQuotedEnd(std::string_view sql, std::size_t pos) {
    std::size_t close = pos + 1;
    while (close < sql.size() && sql[close] != '$') {
        if (!IsWordStart(sql[close]) &&
            !(close > pos + 1 && sql[close] >= '0' && sql[close] <= '9')) {
            return pos;
        }
        ++close;
    }
    if (close >= sql.size()) return pos;
    const std::string_view tag = sql.substr(pos, close - pos + 1);
    const std::size_t end = sql.find(tag, close + 1);
    return end == std::string_view::npos ? sql.size() : end + tag.size();
}

// Where the part of the text that starts at `pos` and is passed over as it is (quote, comment)
// ends; `pos` itself when none starts there.
std::size_t SkippedEnd(std::string_view sql, std::size_t pos) {
    const char c = sql[pos];
    const char next = pos + 1 < sql.size() ? sql[pos + 1] : '\0';
    const bool after_word = pos > 0 && IsWordPart(sql[pos - 1]);
    if (c == '\'') return QuotedEnd(sql, pos, '\'', false);
    if (c == '"') return QuotedEnd(sql, pos, '"', false);
    if ((c == 'E' || c == 'e') && next == '\'' && !after_word) {
        return QuotedEnd(sql, pos + 1, '\'', true);
    }
    if (c == '-' && next == '-') {
        const std::size_t end = sql.find('\n', pos);
        return end == std::string_view::npos ? sql.size() : end + 1;
    }
    if (c == '/' && next == '*') return BlockCommentEnd(sql, pos);
    if (c == '$' && !after_word) return DollarQuotedEnd(sql, pos);
    return pos;
}

}  // namespace

PgStatementText NumberMarkers(std::string_view sql) {
    PgStatementText out;
    out.sql.reserve(sql.size());
    std::size_t pos = 0;
    while (pos < sql.size()) {
        const std::size_t skipped = SkippedEnd(sql, pos);
        if (skipped > pos) {
            out.sql.append(sql.substr(pos, skipped - pos));
            pos = skipped;
            continue;
        }
        const char c = sql[pos];
        if (c == ':' && pos + 1 < sql.size() && sql[pos + 1] == ':') {
            out.sql += "::";
            pos += 2;
            continue;
        }
        if (c != ':' || pos + 1 >= sql.size() || !IsWordStart(sql[pos + 1])) {
            out.sql += c;
            ++pos;
            continue;
        }
        std::size_t end = pos + 1;
        while (end < sql.size() && IsWordPart(sql[end]) && sql[end] != '$') ++end;
        const std::string marker(sql.substr(pos, end - pos));
        std::size_t number = 0;
        while (number < out.markers.size() &&
               !platform::EqualsNoCase(out.markers[number], marker)) {
            ++number;
        }
        if (number == out.markers.size()) out.markers.push_back(marker);
        // Right after a word ("abc:p") or a '$' the number would join what comes before it
        // into one token ("abc$1" is a name to PostgreSQL, "$$1" opens a dollar quote); the
        // marker stood apart from it, and so does its number.
        if (pos > 0 && IsWordPart(sql[pos - 1])) out.sql += ' ';
        out.sql += "$" + std::to_string(number + 1);
        pos = end;
    }
    return out;
}

std::string FirstKeyword(std::string_view sql) {
    std::size_t pos = 0;
    while (pos < sql.size()) {
        const char c = sql[pos];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '(') {
            ++pos;
            continue;
        }
        const bool comment = (c == '-' || c == '/') && pos + 1 < sql.size() &&
                             sql[pos + 1] == (c == '-' ? '-' : '*');
        if (!comment) break;
        pos = SkippedEnd(sql, pos);
    }
    std::size_t end = pos;
    while (end < sql.size() && IsWordStart(sql[end])) ++end;
    return platform::ToUpperAscii(sql.substr(pos, end - pos));
}

}  // namespace server
