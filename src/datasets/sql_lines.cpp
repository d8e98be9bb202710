/*
 * Converts the line list to and from one text: it splits at LF, drops a CR just before each break,
 * and joins the lines back with CR LF.
 */
#include "datasets/sql_lines.h"

void TRdaSQLLines::SetText(const std::string& text) {
    lines_.clear();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A closing LF adds no empty last line, so "a\nb" and "a\nb\n" both give the two lines "a"
        // and "b".
        std::size_t next = end == std::string::npos ? text.size() : end + 1;
        if (end == std::string::npos) end = text.size();
        std::size_t stop = end;
        if (stop > start && text[stop - 1] == '\r') --stop;
        lines_.push_back(text.substr(start, stop - start));
        start = next;
    }
    Changed();
}

std::string TRdaSQLLines::Text() const {
    std::string text;
    for (const auto& line : lines_) {
        text += line;
        text += "\r\n";
    }
    return text;
}
