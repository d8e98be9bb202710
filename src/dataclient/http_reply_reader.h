#pragma once
// HttpReplyReader: cuts one HTTP reply of the web-server route out of the bytes the socket
// reads, over as many read events as it takes. Pure code over bytes: the socket asks how much
// it may read (never past the announced body), feeds what it got and takes the reply when it
// is complete.
//
// A reply is its head (status line and headers up to the blank line, read by platform/http_head.h
// under the limits every HTTP reader of the product keeps) and a body of Content-Length bytes.
// Without a usable Content-Length (missing, not a number, or several that disagree) the body is
// whatever arrives until the connection ends; such a body is handed out piece by piece. Either
// body has the cap of a frame: a web server cannot make the client take more than the data
// server could. A status that carries no body (1xx, 204, 304) ends the reply with its head. A
// chunked body is refused: the route asks in HTTP/1.0, which no server may answer in chunks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dataclient/message_stack.h"
#include "platform/http_head.h"

namespace rda {

class HttpReplyReader {
  public:
    static constexpr std::size_t kPiece = 4096;
    // A head that has not ended after this many bytes is not an HTTP reply.
    static constexpr std::size_t kMaxHead = platform::kHttpMaxHeadBytes;
    // The largest body: one frame of the largest size the receive assembler takes, with its
    // length field.
    static constexpr std::uint64_t kMaxBody =
        static_cast<std::uint64_t>(TRdaMessageStack::kMaxBlockSize) + 4;

    explicit HttpReplyReader(std::uint64_t bodyLimit = kMaxBody) : bodyLimit_(bodyLimit) {}

    // How many bytes the next read may take: a whole piece while the head is incomplete or the
    // body has no known length, else at most what the body still lacks.
    std::size_t Wanted() const;
    // Takes received bytes. Raises Exception for a head longer than kMaxHead or one that begins
    // with a blank line, a chunked body, a Content-Length above the body limit, and a body
    // without one that runs past the limit.
    void Feed(std::string_view bytes);

    bool Started() const { return started_; }
    bool HeadComplete() const { return headComplete_; }
    // Head complete and, with a known length, the whole body there.
    bool Complete() const;
    // The body has no known length: it runs until the connection ends.
    bool UntilClose() const { return headComplete_ && contentLength_ < 0; }

    // The status line's code and reason phrase; 0 and empty when the head did not parse.
    int StatusCode() const { return statusCode_; }
    const std::string& ReasonPhrase() const { return reason_; }
    // The head including its blank line.
    std::string Head() const { return std::string(head_.Text()); }
    // The announced body length, -1 when none is usable.
    std::int64_t ContentLength() const { return contentLength_; }
    std::size_t BodySize() const { return body_.size(); }
    // Hands out the body received so far and forgets it (a close-delimited body is handed out
    // as it arrives).
    std::string TakeBody();

    // Ready for the next reply (the body limit stays).
    void Reset();

  private:
    void ParseHead();
    // Counts body bytes of a body without a known length against the limit.
    void CountBody(std::size_t n);

    std::uint64_t bodyLimit_;
    std::uint64_t bodyReceived_ = 0;
    bool started_ = false;
    bool headComplete_ = false;
    platform::HttpHeadReader head_{platform::HttpMessage::kResponse};
    std::string body_;
    std::int64_t contentLength_ = -1;
    int statusCode_ = 0;
    std::string reason_;
};

}  // namespace rda
