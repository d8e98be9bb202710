/*
 * Finds where an HTTP/1.x head ends in arriving bytes and parses it into a start line, fields and
 * body framing. HttpHeadReader keeps the bytes in text_ and walks them line by line with
 * lineStart_, start_ and scanned_ until a blank line, the cap or a bad line end fixes its state.
 * The parsers then work on the cut text and hold no state of their own. ParseHttpResponseHead
 * chains HttpStartLine, ParseHttpStatusLine, ParseHttpFields and ReadContentLength, then reads
 * Transfer-Encoding to choose the framing. Faults come back inside the results.
 */
#include "platform/http_head.h"

#include <algorithm>

#include "platform/ascii.h"

namespace platform {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// The line without the LF and the CR before it that end it. A CR without LF is left: taking it
// off a line that has already lost its end would read "x\r\r\n" as "x".
std::string_view WithoutLineEnd(std::string_view line) {
    if (line.empty() || line.back() != '\n') return line;
    line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// The line of `text` that starts at its beginning, without its line end; the end of the text
// ends a line too (a head handed over without its blank line).
std::string_view FirstLine(std::string_view text) {
    // For example, "a\r\nb" gives "a", and "x\r" with no LF gives "x", because the end of the text
    // stands for the line end.
    const std::size_t lf = text.find('\n');
    if (lf != std::string_view::npos) return WithoutLineEnd(text.substr(0, lf + 1));
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return text;
}

bool IsTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c)) return true;
    switch (c) {
        case '!':
        case '#':
        case '$':
        case '%':
        case '&':
        case '\'':
        case '*':
        case '+':
        case '-':
        case '.':
        case '^':
        case '_':
        case '`':
        case '|':
        case '~':
            return true;
        default:
            return false;
    }
}

bool IsToken(std::string_view text) {
    // An empty text is no token, so an empty method or field name fails.
    return !text.empty() && std::all_of(text.begin(), text.end(), IsTokenChar);
}

// The lines of a head after its start line, up to the blank line, without their line ends.
std::vector<std::string_view> FieldLines(std::string_view head) {
    std::vector<std::string_view> lines;
    std::size_t lf = head.find('\n');
    // Skips the start line; a head of one line has no fields.
    if (lf == std::string_view::npos) return lines;
    head.remove_prefix(lf + 1);
    while (!head.empty()) {
        lf = head.find('\n');
        const std::string_view line = FirstLine(head);
        // FirstLine also turns "\r\n" into an empty line, so a blank line ends the fields whether
        // it ends in CR LF or in a bare LF.
        if (line.empty()) break;  // the blank line ends the head
        lines.push_back(line);
        // A last line without an LF still counts as a field line.
        if (lf == std::string_view::npos) break;
        head.remove_prefix(lf + 1);
    }
    return lines;
}

// The last coding of a Transfer-Encoding list, without parameters, in lower case.
std::string LastCoding(std::string_view value) {
    // For example, "gzip, chunked;q=1" gives "chunked", while "chunked," gives an empty coding.
    const std::size_t comma = value.rfind(',');
    std::string_view last = comma == std::string_view::npos ? value : value.substr(comma + 1);
    last = TrimBlanks(last.substr(0, last.find(';')));
    return ToLowerAscii(last);
}

}  // namespace

// ---- HttpHeadReader ----

HttpHeadReader::HttpHeadReader(HttpMessage kind, std::size_t maxHead)
    : kind_(kind), maxHead_(std::min(maxHead, kHttpMaxHeadBytes)) {}

std::size_t HttpHeadReader::Feed(std::string_view bytes) {
    // A finished, too long or refused head takes no more bytes until Reset.
    if (state_ != State::kIncomplete) return 0;
    const std::size_t before = text_.size();
    // Never more than one byte past the cap is held: enough to know the head is too long.
    text_.append(bytes.substr(0, maxHead_ + 1 - std::min(before, maxHead_ + 1)));
    while (true) {
        // Bytes already searched without finding an LF are not searched again, and max keeps the
        // search from starting before the current line.
        const std::size_t lf = text_.find('\n', std::max(lineStart_, scanned_));
        // A line that ends past the cap is no part of a head, whatever it holds.
        if (lf == std::string::npos || lf >= maxHead_) break;
        const std::size_t length = lf - lineStart_;
        // A request's LF needs a CR right before it within the same line; a length of 0 means a
        // bare LF at the start of a line.
        if (kind_ == HttpMessage::kRequest && (length == 0 || text_[lf - 1] != '\r')) {
            state_ = State::kBareLineFeed;
            return bytes.size();
        }
        // An empty line holds either nothing or a lone CR before the LF.
        const bool blank = length == 0 || (length == 1 && text_[lineStart_] == '\r');
        const bool first = lineStart_ == start_;
        lineStart_ = lf + 1;
        if (!blank) continue;
        // For a blank start line, a response is refused. A request instead moves start_ past the
        // line, so "\r\nGET / HTTP/1.1\r\n" starts its head at offset 2, and the next line is
        // treated as the first again.
        if (first) {
            if (kind_ == HttpMessage::kResponse) {
                state_ = State::kBlankFirst;
                return bytes.size();
            }
            start_ = lineStart_;
            continue;
        }
        // Drops what came after the blank line and reports only the new bytes up to it. With 10
        // bytes held before and the blank line ending at 30, 20 are reported even when 50 were
        // fed.
        text_.resize(lineStart_);
        state_ = State::kComplete;
        return text_.size() - before;
    }
    // A long line that arrives in small pieces is searched once, not again with every piece.
    scanned_ = text_.size();
    // A head that fills its cap without its blank line cannot end within it.
    if (text_.size() >= maxHead_) state_ = State::kTooLong;
    // Every fed byte is reported as taken, including those past the cap that were not kept; the
    // state tells whether the head failed.
    return bytes.size();
}

// kind_ and maxHead_ stay as they are. Bytes after the previous head were cut off and never kept,
// so the caller has to feed them again.
void HttpHeadReader::Reset() {
    state_ = State::kIncomplete;
    text_.clear();
    start_ = 0;
    lineStart_ = 0;
    scanned_ = 0;
}

// ---- Lines ----

std::string_view HttpStartLine(std::string_view head) {
    return FirstLine(head);
}

std::optional<HttpStatusLine> ParseHttpStatusLine(std::string_view line) {
    line = WithoutLineEnd(line);
    // For example, "HTTP/1.1 200 OK\r\n" gives 1, 1, 200 and "OK", and "HTTP/2 404" gives major 2
    // and minor 0.
    if (line.size() < 5 || !EqualsNoCase(line.substr(0, 5), "HTTP/")) return std::nullopt;
    std::string_view rest = line.substr(5);
    HttpStatusLine out;
    if (rest.empty() || !IsDigit(rest[0])) return std::nullopt;
    out.major = rest[0] - '0';
    out.minor = 0;
    rest.remove_prefix(1);
    if (!rest.empty() && rest[0] == '.') {
        if (rest.size() < 2 || !IsDigit(rest[1])) return std::nullopt;
        out.minor = rest[1] - '0';
        rest.remove_prefix(2);
    }
    if (rest.size() < 4 || rest[0] != ' ' || !IsDigit(rest[1]) || !IsDigit(rest[2]) ||
        !IsDigit(rest[3])) {
        return std::nullopt;
    }
    out.status = (rest[1] - '0') * 100 + (rest[2] - '0') * 10 + (rest[3] - '0');
    rest.remove_prefix(4);
    // A fourth digit or any other byte right after the code refuses the line, as does a code from
    // 000 to 099.
    if (out.status < 100 || (!rest.empty() && rest[0] != ' ')) return std::nullopt;
    out.reason = std::string(TrimBlanks(rest));
    return out;
}

HttpRequestLine ParseHttpRequestLine(std::string_view line) {
    using Fault = HttpRequestLine::Fault;
    line = WithoutLineEnd(line);
    HttpRequestLine out;
    const std::size_t firstSpace = line.find(' ');
    const std::size_t lastSpace = line.rfind(' ');
    // The first and last spaces must differ, so at least two spaces are needed; a line that starts
    // with a space has no method.
    if (firstSpace == std::string_view::npos || firstSpace == lastSpace || firstSpace == 0) {
        out.fault = Fault::kShape;
        return out;
    }
    out.method.assign(line.substr(0, firstSpace));
    if (!IsToken(out.method)) {
        out.fault = Fault::kMethodNotToken;
        return out;
    }
    const std::string_view target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    // "GET /a b HTTP/1.1" fails here because the target holds a space, and "GET  HTTP/1.1" fails
    // because its target is empty.
    if (target.empty() || target.find(' ') != std::string_view::npos) {
        out.fault = Fault::kTargetEmpty;
        return out;
    }
    // Bytes are read as unsigned, so bytes from 0x80 up pass, while the space and control bytes do
    // not.
    for (unsigned char c : target) {
        if (c <= 0x20 || c == 0x7F) {
            out.fault = Fault::kTargetControl;
            return out;
        }
    }
    out.target.assign(target);
    const std::string_view version = line.substr(lastSpace + 1);
    if (version == "HTTP/1.1") {
        out.minor = 1;
    } else if (version == "HTTP/1.0") {
        out.minor = 0;
    } else {
        // The method and target stay filled when only the version fails. "HTTP/2.0" counts as
        // unsupported, and "FOO/1.1" as having no version.
        out.fault = version.rfind("HTTP/", 0) == 0 ? Fault::kVersionUnsupported : Fault::kNoVersion;
    }
    return out;
}

// A linear search without regard to case, where the first match wins, so the later values of a
// repeated field are never returned here.
std::optional<std::string> HttpFields::Get(std::string_view name) const {
    for (const HttpField& field : fields) {
        if (EqualsNoCase(field.name, name)) return field.value;
    }
    return std::nullopt;
}

HttpFields ParseHttpFields(std::string_view head) {
    using Fault = HttpFields::Fault;
    HttpFields out;
    // Keeps only the first fault; later lines are still read.
    const auto fault = [&out](Fault f) {
        if (out.fault == Fault::kNone) out.fault = f;
    };
    for (const std::string_view line : FieldLines(head)) {
        const std::size_t colon = line.find(':');
        // FieldLines never yields an empty line, so front() is valid. A folded line is joined to
        // the previous field with one space; when it is the first field line, it is dropped.
        if (IsBlank(line.front())) {
            out.folded = true;
            fault(colon == std::string_view::npos ? Fault::kNoName : Fault::kNameNotToken);
            if (!out.fields.empty()) {
                out.fields.back().value += " " + std::string(TrimBlanks(line));
            }
            continue;
        }
        // A line like this is left out of fields.
        if (colon == std::string_view::npos || colon == 0) {
            fault(Fault::kNoName);
            continue;
        }
        const std::string_view name = line.substr(0, colon);
        // A blank before the colon becomes part of the name, so "Name : v" fails.
        if (!IsToken(name)) {
            fault(Fault::kNameNotToken);
            continue;
        }
        const std::string_view value = TrimBlanks(line.substr(colon + 1));
        // A control byte marks the fault once, but the field is still kept.
        for (unsigned char c : value) {
            if ((c < 0x20 && c != '\t') || c == 0x7F) {
                fault(Fault::kControlInValue);
                break;
            }
        }
        out.fields.push_back({std::string(name), std::string(value)});
    }
    return out;
}

std::optional<HttpField> ParseHttpFieldLine(std::string_view line) {
    line = WithoutLineEnd(line);
    const std::size_t colon = line.find(':');
    // Any line that ParseHttpFields would drop or fold gives nullopt here, and no fault kind is
    // returned; control bytes in the value are not checked.
    if (line.empty() || IsBlank(line.front()) || colon == std::string_view::npos || colon == 0 ||
        !IsToken(line.substr(0, colon))) {
        return std::nullopt;
    }
    return HttpField{std::string(line.substr(0, colon)),
                     std::string(TrimBlanks(line.substr(colon + 1)))};
}

// ---- Body ----

HttpContentLength ParseContentLengthValue(std::string_view value) {
    using State = HttpContentLength::State;
    HttpContentLength out;
    out.text = std::string(value);
    std::int64_t seen = -1;
    while (true) {
        // Each comma-separated item may hold only digits, with blanks allowed around it. "5, 5"
        // gives 5, "5, 6" gives kConflicting, and "5," has an empty item, so it gives kNotANumber.
        const std::size_t comma = value.find(',');
        const std::string_view item = TrimBlanks(value.substr(0, comma));
        if (item.empty() || !std::all_of(item.begin(), item.end(), IsDigit)) {
            out.state = State::kNotANumber;
            return out;
        }
        // The digit count is checked before converting, so v cannot overflow. Leading zeros count,
        // so a 19-digit "000…1" is kTooLarge.
        if (item.size() > kHttpMaxLengthDigits) {
            out.state = State::kTooLarge;
            return out;
        }
        std::int64_t v = 0;
        for (char c : item) v = v * 10 + (c - '0');
        if (seen >= 0 && seen != v) {
            out.state = State::kConflicting;
            return out;
        }
        seen = v;
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    out.state = State::kValue;
    out.value = seen;
    return out;
}

HttpContentLength ReadContentLength(const HttpFields& fields) {
    using State = HttpContentLength::State;
    HttpContentLength out;
    for (const HttpField& field : fields.fields) {
        // Every Content-Length field is read, not only the first one.
        if (!EqualsNoCase(field.name, "Content-Length")) continue;
        HttpContentLength one = ParseContentLengthValue(field.value);
        if (one.state != State::kValue) return one;
        // Fields that agree leave a single value. The first disagreement returns the later field
        // with kConflicting and value -1, keeping its text. With no such field the result stays
        // kAbsent.
        if (out.state == State::kValue && out.value != one.value) {
            one.state = State::kConflicting;
            one.value = -1;
            return one;
        }
        out = std::move(one);
    }
    return out;
}

HttpResponseHead ParseHttpResponseHead(std::string_view head) {
    using Fault = HttpResponseHead::Fault;
    HttpResponseHead out;
    const std::string_view first = HttpStartLine(head);
    // Empty when the head is empty or starts with its line end.
    if (first.empty()) {
        out.fault = Fault::kNoStatusLine;
        return out;
    }
    out.statusLine = std::string(first);
    const std::optional<HttpStatusLine> status = ParseHttpStatusLine(first);
    if (!status) {
        out.fault = Fault::kStatusLine;
        return out;
    }
    out.status = status->status;
    out.reason = status->reason;
    // ParseHttpFields skips the start line itself, so it is given the whole head.
    out.fields = ParseHttpFields(head);
    out.length = ReadContentLength(out.fields);
    // A bad Content-Length is recorded, but reading goes on; contentLength stays -1, so the
    // framing cannot be kLength.
    if (out.length.state != HttpContentLength::State::kAbsent &&
        out.length.state != HttpContentLength::State::kValue) {
        out.fault = Fault::kContentLength;
    }
    std::string lastCoding;
    for (const HttpField& field : out.fields.fields) {
        if (!EqualsNoCase(field.name, "Transfer-Encoding")) continue;
        out.transferEncoded = true;
        // Each Transfer-Encoding field overwrites lastCoding, so the last coding of the last field
        // decides: "chunked" followed by "gzip" is not chunked.
        lastCoding = LastCoding(field.value);
    }
    out.chunked = out.transferEncoded && lastCoding == "chunked";
    if (!out.transferEncoded && out.length.state == HttpContentLength::State::kValue) {
        out.contentLength = out.length.value;
    }
    // The status is checked first, so a 1xx, 204 or 304 answer has no body even with chunked
    // coding.
    if ((out.status >= 100 && out.status < 200) || out.status == 204 || out.status == 304) {
        out.framing = HttpBodyFraming::kNone;
    } else if (out.chunked) {
        out.framing = HttpBodyFraming::kChunked;
    } else if (out.contentLength >= 0) {
        out.framing = HttpBodyFraming::kLength;
    } else {
        out.framing = HttpBodyFraming::kUntilClose;
    }
    return out;
}

}  // namespace platform
