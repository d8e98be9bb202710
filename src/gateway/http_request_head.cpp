#include "gateway/http_request_head.h"

#include "platform/ascii.h"

namespace server {

namespace {

using State = HttpHeadResult::State;

HttpHeadResult Refused(int status, std::string reason) {
    HttpHeadResult result;
    result.state = State::kRefused;
    result.status = status;
    result.reason = std::move(reason);
    return result;
}

bool IsTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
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

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A plain decimal Content-Length; -1 when it is not one, -2 when it is above `limit`.
std::int64_t ContentLength(std::string_view text, std::int64_t limit) {
    if (text.empty()) return -1;
    std::int64_t value = 0;
    bool tooLarge = false;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        if (!tooLarge) {
            value = value * 10 + (c - '0');
            if (value > limit) tooLarge = true;
        }
    }
    return tooLarge ? -2 : value;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> HttpRequestHead::Field(std::string_view name) const {
    for (const auto& [key, value] : fields) {
        if (platform::EqualsNoCase(key, name)) return value;
    }
    return std::nullopt;
}

HttpHeadResult ParseHttpRequestHead(std::string_view buffer, std::size_t maxHeadBytes,
                                    std::int64_t maxBodyBytes) {
    // Empty lines before a request are tolerated (RFC 9112 2.2).
    std::size_t start = 0;
    while (start + 1 < buffer.size() && buffer[start] == '\r' && buffer[start + 1] == '\n')
        start += 2;
    const std::size_t end = buffer.find("\r\n\r\n", start);
    if (end == std::string_view::npos || end + 4 > maxHeadBytes) {
        if (buffer.size() >= maxHeadBytes) {
            return Refused(
                431, "the request head is larger than " + std::to_string(maxHeadBytes) + " bytes");
        }
        HttpHeadResult waiting;
        return waiting;
    }
    HttpHeadResult result;
    result.headBytes = end + 4;
    std::string_view rest = buffer.substr(start, end + 2 - start);  // every line ends in CR LF

    const std::size_t lineEnd = rest.find("\r\n");
    const std::string_view line = rest.substr(0, lineEnd);
    rest.remove_prefix(lineEnd + 2);
    const std::size_t firstSpace = line.find(' ');
    const std::size_t lastSpace = line.rfind(' ');
    if (firstSpace == std::string_view::npos || firstSpace == lastSpace || firstSpace == 0)
        return Refused(400, "the request line is not METHOD TARGET VERSION");
    result.head.method.assign(line.substr(0, firstSpace));
    for (char c : result.head.method) {
        if (!IsTokenChar(c)) return Refused(400, "the method is not a token");
    }
    const std::string_view target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    if (target.empty() || target.find(' ') != std::string_view::npos)
        return Refused(400, "the request target is empty or holds a space");
    for (unsigned char c : target) {
        if (c <= 0x20 || c == 0x7F) return Refused(400, "the request target holds a control byte");
    }
    result.head.target.assign(target);
    const std::string_view version = line.substr(lastSpace + 1);
    if (version == "HTTP/1.1") {
        result.head.minorVersion = 1;
    } else if (version == "HTTP/1.0") {
        result.head.minorVersion = 0;
    } else if (version.rfind("HTTP/", 0) == 0) {
        return Refused(505, "only HTTP/1.0 and HTTP/1.1 are served");
    } else {
        return Refused(400, "the request line names no HTTP version");
    }

    while (!rest.empty()) {
        const std::size_t next = rest.find("\r\n");
        const std::string_view field = rest.substr(0, next);
        rest.remove_prefix(next + 2);
        const std::size_t colon = field.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return Refused(400, "a header field has no name");
        const std::string_view name = field.substr(0, colon);
        for (char c : name) {
            if (!IsTokenChar(c)) return Refused(400, "a header field name is not a token");
        }
        const std::string_view value = Trim(field.substr(colon + 1));
        for (unsigned char c : value) {
            if ((c < 0x20 && c != '\t') || c == 0x7F)
                return Refused(400, "a header field value holds a control byte");
        }
        result.head.fields.emplace_back(std::string(name), std::string(value));
    }

    bool lengthSeen = false;
    for (const auto& [name, value] : result.head.fields) {
        if (platform::EqualsNoCase(name, "Transfer-Encoding"))
            return Refused(501, "request bodies in chunks are not served; send a Content-Length");
        if (!platform::EqualsNoCase(name, "Content-Length")) continue;
        const std::int64_t length = ContentLength(value, maxBodyBytes);
        if (length == -1) return Refused(400, "the Content-Length is not a number: " + value);
        if (length == -2) {
            return Refused(413, "the Content-Length " + value + " is above the limit of " +
                                    std::to_string(maxBodyBytes) + " bytes");
        }
        if (lengthSeen && length != result.contentLength)
            return Refused(400, "the request has two different Content-Length fields");
        result.contentLength = length;
        lengthSeen = true;
    }
    if (!lengthSeen && result.head.method == "POST")
        return Refused(411, "a POST needs a Content-Length");

    const std::optional<std::string> connection = result.head.Field("Connection");
    const std::string tokens = platform::ToLowerAscii(connection.value_or(""));
    if (result.head.minorVersion == 0) {
        result.keepAlive = tokens.find("keep-alive") != std::string::npos;
    } else {
        result.keepAlive = tokens.find("close") == std::string::npos;
    }
    const std::optional<std::string> expect = result.head.Field("Expect");
    if (expect) {
        if (!platform::EqualsNoCase(*expect, "100-continue"))
            return Refused(417, "only Expect: 100-continue is understood");
        result.expectContinue = result.head.minorVersion == 1 && result.contentLength > 0;
    }
    result.state = State::kComplete;
    return result;
}

std::optional<std::string> DecodedPath(std::string_view target) {
    const std::string_view path = target.substr(0, target.find('?'));
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            out += path[i];
            continue;
        }
        if (i + 2 >= path.size()) return std::nullopt;
        const int high = HexValue(path[i + 1]);
        const int low = HexValue(path[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

const char* HttpReasonPhrase(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 206:
            return "Partial Content";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 411:
            return "Length Required";
        case 413:
            return "Content Too Large";
        case 416:
            return "Range Not Satisfiable";
        case 417:
            return "Expectation Failed";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        case 505:
            return "HTTP Version Not Supported";
        default:
            return "Unknown";
    }
}

}  // namespace server
