/*
 * Implements the INI format as text-to-text functions. SplitLines cuts the text into lines with
 * byte offsets, ParseLine classifies each line, and Locate walks the lines once to find the key
 * and the place where a new key could go. FindValue reads the located line. SetValue rebuilds the
 * text by copying the untouched byte ranges around the one line it changes or inserts, so line
 * breaks and all other bytes survive. ParseInteger stands apart and turns a value into an int.
 */
#include "platform/ini_text.h"

#include <cstdint>
#include <vector>

#include "platform/ascii.h"

namespace platform::ini {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool SameName(std::string_view a, std::string_view b) {
    return EqualsNoCase(a, b);
}

// One physical line: its bytes without the line break, and where it sits in the text.
struct Line {
    size_t begin;       // first byte
    size_t contentEnd;  // end of the bytes before "\r\n" / "\n"
    size_t end;         // one past the line break (== contentEnd for an unterminated last line)
};

// An empty text has no lines, and a trailing line break adds no empty line after it. For "a\r\nb"
// the lines are {0,1,3} and {3,4,4}: the CR is left out of the content but kept inside end.
std::vector<Line> SplitLines(std::string_view text) {
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
        size_t contentEnd = nl == std::string_view::npos ? text.size() : nl;
        if (contentEnd > pos && text[contentEnd - 1] == '\r') --contentEnd;
        lines.push_back({pos, contentEnd, end});
        pos = end;
    }
    return lines;
}

// Ends an unterminated last line before a line is added after it. A lone CR there already
// reads as the line's end, so it only needs its LF.
void TerminateLastLine(std::string& out, const std::string& lineBreak) {
    // An empty text has no line to end, so it gets no break.
    if (out.empty() || out.back() == '\n') return;
    out.append(out.back() == '\r' ? "\n" : lineBreak);
}

enum class Kind { Other, Section, Key };

struct Parsed {
    Kind kind = Kind::Other;
    std::string_view name;   // section or key name, trimmed
    std::string_view value;  // key lines: the raw value, trimmed
};

Parsed ParseLine(std::string_view content) {
    std::string_view t = Trim(content);
    Parsed p;
    // A ';' counts as a comment only as the first non-blank character; a ';' later in a key line
    // stays part of the value.
    if (t.empty() || t.front() == ';') return p;
    if (t.front() == '[') {
        std::string_view inner = t.substr(1);
        size_t close = inner.find(']');
        // Without a ']' the rest of the line is the name, so "[Main" opens section Main.
        if (close != std::string_view::npos) inner = inner.substr(0, close);
        p.kind = Kind::Section;
        p.name = Trim(inner);
        return p;
    }
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) return p;
    p.kind = Kind::Key;
    // A line such as "=x" is a key with an empty name.
    p.name = Trim(t.substr(0, eq));
    p.value = Trim(t.substr(eq + 1));
    return p;
}

std::string_view Unquote(std::string_view v) {
    // Quotes are removed only as a matching pair around at least two characters, so a lone quote
    // stays.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        return v.substr(1, v.size() - 2);
    }
    return v;
}

std::string Sanitize(std::string_view value) {
    std::string s(value);
    for (char& c : s) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return s;
}

// Where a key was found (line index) and which section header opened the first matching
// section (npos when none), plus the last key line of that first section.
struct Location {
    size_t keyLine = std::string_view::npos;
    size_t firstSection = std::string_view::npos;
    size_t insertAfter = std::string_view::npos;  // last key line or header of first section
};

// inMatching stays true through every section with the name, so a key in a later duplicate section
// is still found when the first lacks it, while insertAfter follows only the first section. Lines
// before any section never match. Comment and blank lines after the last key are not counted, so a
// new key goes right after the last key, ahead of them.
Location Locate(std::string_view text, const std::vector<Line>& lines, std::string_view section,
                std::string_view key) {
    Location loc;
    bool inMatching = false;
    bool inFirst = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        Parsed p = ParseLine(text.substr(lines[i].begin, lines[i].contentEnd - lines[i].begin));
        if (p.kind == Kind::Section) {
            inMatching = SameName(p.name, section);
            inFirst = inMatching && loc.firstSection == std::string_view::npos;
            if (inFirst) {
                loc.firstSection = i;
                loc.insertAfter = i;
            }
        } else if (p.kind == Kind::Key && inMatching) {
            if (inFirst) loc.insertAfter = i;
            if (loc.keyLine == std::string_view::npos && SameName(p.name, key)) loc.keyLine = i;
        }
    }
    return loc;
}

std::string LineBreakOf(std::string_view text) {
    size_t nl = text.find('\n');
    // A text without any line break gets CR LF.
    if (nl == std::string_view::npos) return "\r\n";
    // The first line break in the text decides for the whole text.
    return (nl > 0 && text[nl - 1] == '\r') ? "\r\n" : "\n";
}

}  // namespace

std::optional<std::string> FindValue(std::string_view text, std::string_view section,
                                     std::string_view key) {
    std::vector<Line> lines = SplitLines(text);
    Location loc = Locate(text, lines, section, key);
    if (loc.keyLine == std::string_view::npos) return std::nullopt;
    const Line& l = lines[loc.keyLine];
    // Locate keeps only the line index, so the line is parsed again here to get the trimmed value
    // before unquoting it.
    Parsed p = ParseLine(text.substr(l.begin, l.contentEnd - l.begin));
    return std::string(Unquote(p.value));
}

std::string SetValue(std::string_view text, std::string_view section, std::string_view key,
                     std::string_view value) {
    const std::string safeValue = Sanitize(value);
    const std::string lineBreak = LineBreakOf(text);
    std::vector<Line> lines = SplitLines(text);
    Location loc = Locate(text, lines, section, key);
    std::string out;
    out.reserve(text.size() + key.size() + safeValue.size() + section.size() + 8);

    if (loc.keyLine != std::string_view::npos) {
        // Keep the line's indentation and key spelling; only what follows '=' changes.
        const Line& l = lines[loc.keyLine];
        std::string_view content = text.substr(l.begin, l.contentEnd - l.begin);
        // ParseLine classed this line as a key, so it holds '='. The key part keeps its leading
        // indentation but loses the blanks before '='. Everything up to the line break is
        // replaced. Example: "  Port = 80" with CR LF, set to 81, becomes "  Port=81" with CR LF.
        size_t eq = content.find('=');
        std::string_view keyPart = content.substr(0, eq);
        while (!keyPart.empty() && IsBlank(keyPart.back())) keyPart.remove_suffix(1);
        out.append(text.substr(0, l.begin));
        out.append(keyPart);
        out.push_back('=');
        out.append(safeValue);
        // Everything from the old line's break onward is copied unchanged.
        out.append(text.substr(l.contentEnd));
        return out;
    }

    const std::string newKeyLine = std::string(key) + "=" + safeValue;
    if (loc.firstSection != std::string_view::npos) {
        const Line& after = lines[loc.insertAfter];
        out.append(text.substr(0, after.end));
        // Only the very last line can lack a break. Example: "[s]\na=1" with b=2 added becomes
        // "[s]\na=1\nb=2\n".
        if (after.end == text.size()) TerminateLastLine(out, lineBreak);
        out.append(newKeyLine);
        out.append(lineBreak);
        out.append(text.substr(after.end));
        return out;
    }

    // With no matching section, a new one goes at the end. An empty text becomes "[s]", CR LF,
    // "k=v", CR LF.
    out.append(text);
    TerminateLastLine(out, lineBreak);
    out.append("[");
    out.append(section);
    out.append("]");
    out.append(lineBreak);
    out.append(newKeyLine);
    out.append(lineBreak);
    return out;
}

std::optional<int> ParseInteger(std::string_view text) {
    // Blanks are trimmed only around the whole text, so "- 5" fails on the blank after the sign.
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // The size > 2 test keeps a bare "0x" from being read as hex; it then fails on 'x' as a
    // decimal digit.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    std::int64_t magnitude = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        magnitude = magnitude * base + digit;
        // Checking after each digit keeps magnitude far from int64 overflow. The bound is 2^31, so
        // "-2147483648" still passes and the range check below refuses "2147483648".
        if (magnitude > std::int64_t{2147483648}) return std::nullopt;
    }
    std::int64_t v = negative ? -magnitude : magnitude;
    if (v > 2147483647 || v < -2147483648LL) return std::nullopt;
    return static_cast<int>(v);
}

}  // namespace platform::ini
