#pragma once
// The head of an HTTP response (status line and header fields up to the blank line), cut from
// the bytes a plain GET reads and parsed as HTTP/1.1 defines it. Pure code over bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace netclients {

// How the body after a head ends.
enum class HttpBodyFraming {
    kNone,        // 1xx, 204 and 304 carry no body
    kLength,      // Content-Length bytes
    kChunked,     // chunked transfer coding
    kUntilClose,  // everything until the server closes
};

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

// Parses a complete head (the status line first; lines end in LF with an optional CR; the
// blank line may be there or not). Header names match without regard to case; Content-Length
// is a decimal number of up to 18 digits with optional blanks around it, and several of them
// must agree. Raises EHttpProtocolError when the text is not a response head.
HttpResponseHead ParseHttpResponseHead(std::string_view text);

// Collects a head from bytes that arrive in pieces.
class HttpResponseHeadReader {
  public:
    // A head that has not ended after this many bytes is refused.
    static constexpr std::size_t kMaxHead = 64 * 1024;

    // Takes bytes and returns how many of them belong to the head: all of them while it has not
    // ended, fewer when the blank line is among them (the rest is body). Once complete, takes
    // nothing. Raises EHttpProtocolError when the head grows past kMaxHead or does not parse.
    std::size_t Feed(std::string_view bytes);
    bool Complete() const { return complete_; }
    // Valid once Complete().
    const HttpResponseHead& Head() const { return head_; }
    // The bytes of the head so far (all of it once complete).
    std::size_t Size() const { return text_.size(); }
    // Ready for the next head (after an interim 1xx response).
    void Reset();

  private:
    std::string text_;
    std::size_t lineStart_ = 0;
    bool complete_ = false;
    HttpResponseHead head_;
};

}  // namespace netclients
