#pragma once
// What the module download reads from the head of an HTTP response, and its errors for a head it
// cannot use. The reading itself (limits, lines, fields, framing) is platform/http_head.h, shared
// with the web-server route and the gateway; this turns its faults into EHttpProtocolError with
// the download's texts and keeps the fields a continued download checks the file by.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/http_head.h"

namespace netclients {

using HttpBodyFraming = platform::HttpBodyFraming;

struct HttpResponseHead {
    int status = 0;
    std::string reason;
    // The Content-Length value; -1 when there is none or Transfer-Encoding overrides it.
    std::int64_t contentLength = -1;
    bool chunked = false;
    // Transfer-Encoding is there (with or without chunked as its last coding).
    bool transferEncoded = false;
    HttpBodyFraming framing = HttpBodyFraming::kUntilClose;
    // The values of ETag, Last-Modified and Content-Range as they stand (the last one of each
    // when repeated); empty when absent. What a resumed download checks the file by.
    std::string etag;
    std::string lastModified;
    std::string contentRange;
};

// Parses a complete head (see platform::ParseHttpResponseHead). Raises EHttpProtocolError when
// the text is not a response head or its Content-Length is not one size.
HttpResponseHead ParseHttpResponseHead(std::string_view text);

// Collects a head from bytes that arrive in pieces.
class HttpResponseHeadReader {
  public:
    // A head that has not ended after this many bytes is refused.
    static constexpr std::size_t kMaxHead = platform::kHttpMaxHeadBytes;

    // Takes bytes and returns how many of them belong to the head: all of them while it has not
    // ended, fewer when the blank line is among them (the rest is body). Once complete, takes
    // nothing. Raises EHttpProtocolError when the head grows past kMaxHead or does not parse.
    std::size_t Feed(std::string_view bytes);
    bool Complete() const { return reader_.Complete(); }
    // Valid once Complete().
    const HttpResponseHead& Head() const { return head_; }
    // The bytes of the head so far (all of it once complete).
    std::size_t Size() const { return reader_.Size(); }
    // Ready for the next head (after an interim 1xx response).
    void Reset();

  private:
    platform::HttpHeadReader reader_{platform::HttpMessage::kResponse};
    HttpResponseHead head_;
};

}  // namespace netclients
