/*
 * Collects the distinct ':' parameter names of SQL text. ParseSQLParamNames joins the lines with
 * CR LF and passes the result to ParseSQLParamNamesText. That function walks the text once, skips
 * quoted runs, and gathers each marker's characters until a terminator, using Dropped and
 * EndsName. Names that SameText counts equal are kept once, in the spelling first met.
 */
#include "dataclient/sql_param_names.h"

#include "dataclient/param_text.h"
#include "platform/exception.h"

namespace {

bool Dropped(char c) {
    switch (c) {
        case '\'':
        case '\n':
        case '\r':
        case ' ':
        case ')':
        case '*':
        case '+':
        case ',':
        case '-':
        case ';':
            return true;
        default:
            return false;
    }
}

bool EndsName(char c) {
    switch (c) {
        case '\r':
        case ' ':
        case '*':
        case '+':
        case ',':
        case '-':
            return true;
        default:
            return false;
    }
}

}  // namespace

std::vector<std::string> ParseSQLParamNamesText(std::string_view text, const TSqlWarning& warn) {
    std::vector<std::string> names;
    // Text without any colon returns at once, so an open quote in it raises no warning.
    if (text.find(':') == std::string_view::npos) return names;
    const std::size_t n = text.size();
    // i is the index of the current character; the scan starts before the first one.
    std::size_t i = static_cast<std::size_t>(-1);
    while (i + 1 < n) {
        ++i;
        if (text[i] == '\'') {
            // Skip to the closing quote; running out of text leaves i on the last character
            // and the scan goes on from there.
            bool closed = false;
            while (i + 1 < n) {
                ++i;
                if (text[i] == '\'') {
                    closed = true;
                    break;
                }
            }
            if (!closed && warn) warn(kOpenQuoteWarning);
        }
        // After a quote skip, i sits on the closing quote, or on the last character when the quote
        // stayed open. That character is a ':' only in the open case, and then the name loop finds
        // no text and the name is empty.
        if (text[i] != ':') continue;
        std::string name;
        while (i + 1 < n) {
            ++i;
            const char c = text[i];
            // This raises as soon as the second colon is met, before the name is stored, so ":a:b"
            // and "::" both fail here.
            if (c == ':') throw Exception("Please check Syntax :param:param must be :param:param");
            // The six terminators are also in Dropped, so none is kept. For example, ":a'b)c, x"
            // gives "abc": the quote and ')' are dropped and the scan goes on, then ',' ends the
            // name.
            if (!Dropped(c)) name.push_back(c);
            if (EndsName(c)) break;
        }
        if (name.empty()) continue;
        bool seen = false;
        for (const std::string& known : names)
            if (param_text::SameText(known, name)) {
                seen = true;
                break;
            }
        if (!seen) names.push_back(std::move(name));
    }
    return names;
}

std::vector<std::string> ParseSQLParamNames(const std::vector<std::string>& lines,
                                            const TSqlWarning& warn) {
    std::string text;
    std::size_t total = 0;
    // Two extra bytes per line make room for the CR LF appended after each line.
    for (const std::string& line : lines) total += line.size() + 2;
    text.reserve(total);
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }
    return ParseSQLParamNamesText(text, warn);
}
