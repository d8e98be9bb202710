#pragma once
// The head of an HTTP/1.x request as it arrives at the gateway: request line, header fields and
// what they say about the body, without any I/O so it can be tested and fuzzed alone. The
// reading (and its limits) is the product's one HTTP head reader, platform/http_head.h; this is
// what the gateway answers to what it read. What the gateway cannot take is answered by status at
// once, before a byte of the body is read: a line that ends in LF without CR, a request line or
// field that is not one, a Content-Length that is not a plain decimal number (negative, a sign,
// spaces inside, a list, several that disagree) is 400, one above the body limit 413, a head
// larger than its limit 431, a chunked body 501, a POST without a length 411, an HTTP version
// other than 1.0 and 1.1 505.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace server {

struct HttpRequestHead {
    std::string method;
    std::string target;    // as sent: path and query
    int minorVersion = 1;  // HTTP/1.<minorVersion>
    std::vector<std::pair<std::string, std::string>> fields;

    // The value of the first field of that name (without regard to case), or nullopt.
    std::optional<std::string> Field(std::string_view name) const;
};

struct HttpHeadResult {
    enum class State { kIncomplete, kComplete, kRefused };
    State state = State::kIncomplete;
    // kComplete: the head's length including its blank line.
    std::size_t headBytes = 0;
    HttpRequestHead head;
    std::int64_t contentLength = 0;
    bool keepAlive = true;
    // The client waits for "100 Continue" before it sends the body.
    bool expectContinue = false;
    // kRefused: the status to answer with and why.
    int status = 0;
    std::string reason;
};

// Reads the head at the start of `buffer`. kIncomplete while its blank line has not arrived and
// the buffer is within maxHeadBytes, which is held to platform::kHttpMaxHeadBytes.
HttpHeadResult ParseHttpRequestHead(std::string_view buffer, std::size_t maxHeadBytes,
                                    std::int64_t maxBodyBytes);

// The path of a request target with %XX decoded (the query cut off); nullopt when a % is not
// followed by two hexadecimal digits.
std::optional<std::string> DecodedPath(std::string_view target);

// The standard reason phrase of a status ("Not Found"); "Unknown" for others.
const char* HttpReasonPhrase(int status);

}  // namespace server
