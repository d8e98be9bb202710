/*
 * Turns the bytes at the start of a buffer into a request head, or into a status and reason to
 * refuse it with. ParseHttpRequestHead runs fixed stages in order: the platform reader's state,
 * the request line, the header fields, the body length, then Connection and Expect. Each stage
 * returns an Answer, and a set Answer is the whole result and ends the reading. Later stages read
 * what earlier ones stored in the result, so ReadConnectionFields must run after ReadBodyLength,
 * because it uses contentLength. DecodedPath and HttpReasonPhrase stand apart from this chain.
 */
#include "gateway/http_request_head.h"

#include "platform/ascii.h"
#include "platform/http_head.h"

namespace server {

namespace {

using State = HttpHeadResult::State;

// A refusal keeps every other field at its default, so headBytes, head and contentLength are empty
// or zero in it.
HttpHeadResult Refused(int status, std::string reason) {
    HttpHeadResult result;
    result.state = State::kRefused;
    result.status = status;
    result.reason = std::move(reason);
    return result;
}

}  // namespace

// Scans in arrival order, so when a name repeats, the first field's value is the one returned.
std::optional<std::string> HttpRequestHead::Field(std::string_view name) const {
    for (const auto& [key, value] : fields) {
        if (platform::EqualsNoCase(key, name)) return value;
    }
    return std::nullopt;
}

namespace {

// Each step below gives the answer when it ends the reading (a refusal, or "wait for more"), or
// nothing to go on.
using Answer = std::optional<HttpHeadResult>;

Answer HeadStateAnswer(const platform::HttpHeadReader& reader) {
    using Head = platform::HttpHeadReader::State;
    switch (reader.GetState()) {
        case Head::kIncomplete:
            // A default result is kIncomplete, which tells the caller to wait for more bytes.
            return HttpHeadResult();
        case Head::kTooLong:
            return Refused(431, "the request head is larger than " +
                                    std::to_string(reader.MaxHead()) + " bytes");
        case Head::kBareLineFeed:
            return Refused(400, "a line of the request head ends in LF without CR");
        case Head::kBlankFirst:  // a request's reader passes empty lines over
        case Head::kComplete:
            break;
    }
    // Nullopt here means the head is whole and reading goes on to the request line.
    return std::nullopt;
}

Answer RequestLineRefusal(platform::HttpRequestLine::Fault fault) {
    using Line = platform::HttpRequestLine::Fault;
    switch (fault) {
        case Line::kNone:
            break;
        case Line::kShape:
            return Refused(400, "the request line is not METHOD TARGET VERSION");
        case Line::kMethodNotToken:
            return Refused(400, "the method is not a token");
        case Line::kTargetEmpty:
            return Refused(400, "the request target is empty or holds a space");
        case Line::kTargetControl:
            return Refused(400, "the request target holds a control byte");
        case Line::kVersionUnsupported:
            return Refused(505, "only HTTP/1.0 and HTTP/1.1 are served");
        case Line::kNoVersion:
            return Refused(400, "the request line names no HTTP version");
    }
    return std::nullopt;
}

Answer FieldsRefusal(platform::HttpFields::Fault fault) {
    using Field = platform::HttpFields::Fault;
    switch (fault) {
        case Field::kNone:
            break;
        case Field::kNoName:
            return Refused(400, "a header field has no name");
        case Field::kNameNotToken:
            return Refused(400, "a header field name is not a token");
        case Field::kControlInValue:
            return Refused(400, "a header field value holds a control byte");
    }
    return std::nullopt;
}

// The body's length into result.contentLength. Field by field, so that the first field at
// fault names the status.
Answer ReadBodyLength(HttpHeadResult& result, std::int64_t maxBodyBytes) {
    using Length = platform::HttpContentLength::State;
    // Keeps "no Content-Length" apart from "Content-Length: 0"; only the former makes a POST a
    // 411.
    bool lengthSeen = false;
    for (const auto& [name, value] : result.head.fields) {
        // Any Transfer-Encoding field refuses, whatever its value. The loop goes in field order,
        // so a bad Content-Length placed before it is answered with 400 instead of 501.
        if (platform::EqualsNoCase(name, "Transfer-Encoding"))
            return Refused(501, "request bodies in chunks are not served; send a Content-Length");
        if (!platform::EqualsNoCase(name, "Content-Length")) continue;
        const platform::HttpContentLength length = platform::ParseContentLengthValue(value);
        // A request's length is one number: a list, even of equal values, is refused as it has
        // always been here, rather than taken as the reader would.
        if (length.state == Length::kNotANumber || length.state == Length::kConflicting ||
            value.find(',') != std::string::npos) {
            return Refused(400, "the Content-Length is not a number: " + value);
        }
        // For example, with maxBodyBytes 1000, "1001" gives 413, while "1000" passes.
        if (length.state == Length::kTooLarge || length.value > maxBodyBytes) {
            return Refused(413, "the Content-Length " + value + " is above the limit of " +
                                    std::to_string(maxBodyBytes) + " bytes");
        }
        // Compares with the value the previous Content-Length stored: "10" then "10" passes, "10"
        // then "12" is 400.
        if (lengthSeen && length.value != result.contentLength)
            return Refused(400, "the request has two different Content-Length fields");
        result.contentLength = length.value;
        lengthSeen = true;
    }
    // Methods other than POST may leave the length out and keep contentLength 0.
    if (!lengthSeen && result.head.method == "POST")
        return Refused(411, "a POST needs a Content-Length");
    return std::nullopt;
}

// Keep-alive and Expect, from the fields and the version.
Answer ReadConnectionFields(HttpHeadResult& result) {
    const std::optional<std::string> connection = result.head.Field("Connection");
    // An absent Connection field becomes an empty string, so 1.0 closes and 1.1 keeps the
    // connection alive.
    const std::string tokens = platform::ToLowerAscii(connection.value_or(""));
    // The search is for a substring of the whole lowercased value, not per token, so any value
    // that contains "close" counts, in any case.
    if (result.head.minorVersion == 0) {
        result.keepAlive = tokens.find("keep-alive") != std::string::npos;
    } else {
        result.keepAlive = tokens.find("close") == std::string::npos;
    }
    const std::optional<std::string> expect = result.head.Field("Expect");
    if (expect) {
        if (!platform::EqualsNoCase(*expect, "100-continue"))
            return Refused(417, "only Expect: 100-continue is understood");
        // An accepted 100-continue on HTTP/1.0, or with a zero length, sets no wait, since there
        // is no body to hold back.
        result.expectContinue = result.head.minorVersion == 1 && result.contentLength > 0;
    }
    return std::nullopt;
}

}  // namespace

HttpHeadResult ParseHttpRequestHead(std::string_view buffer, std::size_t maxHeadBytes,
                                    std::int64_t maxBodyBytes) {
    platform::HttpHeadReader reader(platform::HttpMessage::kRequest, maxHeadBytes);
    reader.Feed(buffer);
    if (Answer answer = HeadStateAnswer(reader)) return std::move(*answer);
    HttpHeadResult result;
    // Set before the later stages, but each of their refusals builds a fresh result, so headBytes
    // survives only on kComplete.
    result.headBytes = reader.Size();

    const platform::HttpRequestLine line =
        platform::ParseHttpRequestLine(platform::HttpStartLine(reader.Text()));
    if (Answer refusal = RequestLineRefusal(line.fault)) return std::move(*refusal);
    result.head.method = line.method;
    result.head.target = line.target;
    result.head.minorVersion = line.minor;

    // The fields are parsed from the same full head text as the start line.
    const platform::HttpFields fields = platform::ParseHttpFields(reader.Text());
    if (Answer refusal = FieldsRefusal(fields.fault)) return std::move(*refusal);
    for (const platform::HttpField& field : fields.fields)
        result.head.fields.emplace_back(field.name, field.value);

    if (Answer refusal = ReadBodyLength(result, maxBodyBytes)) return std::move(*refusal);
    if (Answer refusal = ReadConnectionFields(result)) return std::move(*refusal);
    result.state = State::kComplete;
    return result;
}

std::optional<std::string> DecodedPath(std::string_view target) {
    // With no '?', find gives npos and substr keeps the whole target.
    const std::string_view path = target.substr(0, target.find('?'));
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            out += path[i];
            continue;
        }
        // A '%' with fewer than two bytes after it fails: in "/a%4" the size is 4 and i is 2, and
        // 2 + 2 >= 4.
        if (i + 2 >= path.size()) return std::nullopt;
        const int high = platform::HexDigit(path[i + 1]);
        const int low = platform::HexDigit(path[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // For example, "%41" gives high 4 and low 1, so 65, which is 'A'; a lone "%4G" failed just
        // above.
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
        // Any status not listed, such as 302, gets this text.
        default:
            return "Unknown";
    }
}

}  // namespace server
