#include "netclients/http_response_head.h"

#include <vector>

#include "netclients/net_exceptions.h"
#include "platform/ascii.h"

namespace netclients {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimOws(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// What is shown of a line the fetch could not use: short, and without control characters.
std::string Shown(std::string_view line) {
    std::string out;
    for (char c : line.substr(0, 80)) out += static_cast<unsigned char>(c) < ' ' ? '?' : c;
    return out;
}

[[noreturn]] void Fail(const std::string& why) {
    throw EHttpProtocolError("The web server's answer is not a usable HTTP response: " + why);
}

std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) break;  // the blank line ends the head
        lines.push_back(line);
        if (lf == std::string_view::npos) break;
        text.remove_prefix(lf + 1);
    }
    return lines;
}

void ParseStatusLine(std::string_view line, HttpResponseHead& head) {
    // HTTP/x.y SP ddd [SP reason]
    if (line.size() < 12 || line.substr(0, 5) != "HTTP/" || !IsDigit(line[5]) || line[6] != '.' ||
        !IsDigit(line[7]) || line[8] != ' ' || !IsDigit(line[9]) || !IsDigit(line[10]) ||
        !IsDigit(line[11]) || (line.size() > 12 && line[12] != ' ')) {
        Fail("the status line is \"" + Shown(line) + "\"");
    }
    head.status = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
    if (head.status < 100) Fail("the status line is \"" + Shown(line) + "\"");
    head.reason = line.size() > 13 ? std::string(line.substr(13)) : std::string();
}

// Content-Length: 1*DIGIT, possibly repeated as a list of equal values.
void TakeContentLength(std::string_view value, std::int64_t& length) {
    while (true) {
        const std::size_t comma = value.find(',');
        const std::string_view item = TrimOws(value.substr(0, comma));
        // 18 digits stay below 2^63, so the value never overflows.
        if (item.empty() || item.size() > 18) {
            Fail("the Content-Length \"" + Shown(value) + "\" is not a size");
        }
        std::int64_t v = 0;
        for (char c : item) {
            if (!IsDigit(c)) Fail("the Content-Length \"" + Shown(value) + "\" is not a size");
            v = v * 10 + (c - '0');
        }
        if (length >= 0 && length != v) Fail("it announces two different Content-Lengths");
        length = v;
        if (comma == std::string_view::npos) return;
        value.remove_prefix(comma + 1);
    }
}

// The last coding of a Transfer-Encoding list, without parameters, in lower case.
std::string LastCoding(std::string_view value) {
    const std::size_t comma = value.rfind(',');
    std::string_view last = comma == std::string_view::npos ? value : value.substr(comma + 1);
    last = TrimOws(last.substr(0, last.find(';')));
    return platform::ToLowerAscii(last);
}

}  // namespace

HttpResponseHead ParseHttpResponseHead(std::string_view text) {
    const std::vector<std::string_view> lines = SplitLines(text);
    if (lines.empty()) Fail("it has no status line");
    HttpResponseHead head;
    ParseStatusLine(lines.front(), head);

    // Header fields, with obsolete line folding joined to the field before.
    std::vector<std::pair<std::string_view, std::string>> fields;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (IsBlank(line.front())) {
            if (!fields.empty()) fields.back().second += " " + std::string(TrimOws(line));
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) continue;
        const std::string_view name = line.substr(0, colon);
        if (IsBlank(name.back())) continue;  // "Name :" is no field
        fields.emplace_back(name, std::string(TrimOws(line.substr(colon + 1))));
    }

    std::int64_t length = -1;
    std::string lastCoding;
    for (const auto& [name, value] : fields) {
        if (platform::EqualsNoCase(name, "Content-Length")) {
            TakeContentLength(value, length);
        } else if (platform::EqualsNoCase(name, "Transfer-Encoding")) {
            head.transferEncoded = true;
            lastCoding = LastCoding(value);
        } else if (platform::EqualsNoCase(name, "ETag")) {
            head.etag = value;
        } else if (platform::EqualsNoCase(name, "Last-Modified")) {
            head.lastModified = value;
        } else if (platform::EqualsNoCase(name, "Content-Range")) {
            head.contentRange = value;
        }
    }
    head.chunked = head.transferEncoded && lastCoding == "chunked";
    // A transfer coding overrides any Content-Length.
    head.contentLength = head.transferEncoded ? -1 : length;
    if ((head.status >= 100 && head.status < 200) || head.status == 204 || head.status == 304) {
        head.framing = HttpBodyFraming::kNone;
    } else if (head.chunked) {
        head.framing = HttpBodyFraming::kChunked;
    } else if (head.contentLength >= 0) {
        head.framing = HttpBodyFraming::kLength;
    } else {
        head.framing = HttpBodyFraming::kUntilClose;
    }
    return head;
}

std::size_t HttpResponseHeadReader::Feed(std::string_view bytes) {
    if (complete_) return 0;
    const std::size_t before = text_.size();
    text_.append(bytes.substr(0, kMaxHead + 1 - std::min(before, kMaxHead + 1)));
    while (true) {
        const std::size_t lf = text_.find('\n', lineStart_);
        if (lf == std::string::npos) break;
        const std::size_t length = lf - lineStart_;
        const bool blank = length == 0 || (length == 1 && text_[lineStart_] == '\r');
        lineStart_ = lf + 1;
        if (blank) {
            if (lineStart_ > kMaxHead) break;
            if (lineStart_ == 1 || (lineStart_ == 2 && text_[0] == '\r')) {
                Fail("it begins with a blank line");
            }
            text_.resize(lineStart_);
            head_ = ParseHttpResponseHead(text_);
            complete_ = true;
            return text_.size() - before;
        }
    }
    if (text_.size() > kMaxHead) {
        Fail("its header is longer than " + std::to_string(kMaxHead) + " bytes");
    }
    return bytes.size();
}

void HttpResponseHeadReader::Reset() {
    text_.clear();
    lineStart_ = 0;
    complete_ = false;
    head_ = HttpResponseHead{};
}

}  // namespace netclients
