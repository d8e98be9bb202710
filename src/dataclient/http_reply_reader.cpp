/*
 * Feed passes bytes to the head reader until the head ends, parses that head once to fix the
 * body's length, and then appends every later byte to the body. Wanted and Complete read that
 * length to bound the socket's reads, CountBody holds a body of unknown length to the limit, and
 * TakeBody and Reset hand out the result and clear the state for the next reply.
 */
#include "dataclient/http_reply_reader.h"

#include <algorithm>

#include "platform/exception.h"

namespace rda {

std::size_t HttpReplyReader::Wanted() const {
    if (!headComplete_ || contentLength_ < 0) return kPiece;
    if (Complete()) return 0;
    // Example: with a Content-Length of 10000 and 9000 body bytes held, 1000 are missing, so the
    // next read asks for 1000 rather than 4096.
    const auto missing = static_cast<std::uint64_t>(contentLength_) - body_.size();
    return static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, missing));
}

bool HttpReplyReader::Complete() const {
    return headComplete_ && contentLength_ >= 0 &&
           body_.size() >= static_cast<std::uint64_t>(contentLength_);
}

void HttpReplyReader::Feed(std::string_view bytes) {
    using State = platform::HttpHeadReader::State;
    if (bytes.empty()) return;
    started_ = true;
    if (headComplete_) {
        CountBody(bytes.size());
        body_.append(bytes);
        return;
    }
    const std::size_t used = head_.Feed(bytes);
    switch (head_.GetState()) {
        case State::kIncomplete:
            return;
        case State::kTooLong:
            throw Exception("The web server's reply has no end of its header within " +
                            std::to_string(kMaxHead) + " bytes");
        case State::kBlankFirst:
            throw Exception("The web server's reply begins with a blank line, not with its status");
        case State::kBareLineFeed:  // refused in requests only
            throw Exception("The web server's reply has a line that ends in LF without CR");
        case State::kComplete:
            break;
    }
    // The piece that ended the head may already carry body bytes: if 300 bytes are fed and the
    // head ends after 120, the other 180 start the body.
    body_.assign(bytes.substr(used));
    headComplete_ = true;
    ParseHead();
    // This runs after ParseHead, so these first body bytes count against the limit only when no
    // length is known.
    CountBody(body_.size());
}

void HttpReplyReader::ParseHead() {
    const platform::HttpResponseHead head = platform::ParseHttpResponseHead(head_.Text());
    // A status line that does not parse leaves 0: not a success, so the reply goes up as the web
    // server's own error.
    statusCode_ = head.status;
    reason_ = head.reason;
    switch (head.framing) {
        case platform::HttpBodyFraming::kNone:
            contentLength_ = 0;
            return;
        case platform::HttpBodyFraming::kChunked:
            throw Exception(
                "The web server's reply comes in chunks, which an HTTP/1.0 request "
                "does not take");
        case platform::HttpBodyFraming::kLength:
            contentLength_ = head.contentLength;
            break;
        case platform::HttpBodyFraming::kUntilClose:
            contentLength_ = -1;
            break;
    }
    // The check runs as soon as the head is parsed, so an announced body that is too large fails
    // before any of it is read.
    if (contentLength_ >= 0 && static_cast<std::uint64_t>(contentLength_) > bodyLimit_) {
        throw Exception("The web server's reply announces " + std::to_string(contentLength_) +
                        " bytes, more than the " + std::to_string(bodyLimit_) +
                        " bytes a reply may have");
    }
}

void HttpReplyReader::CountBody(std::size_t n) {
    // A body of known length is never read past its end (see Wanted).
    if (contentLength_ >= 0) return;
    bodyReceived_ += n;
    if (bodyReceived_ > bodyLimit_) {
        throw Exception("The web server's reply runs past the " + std::to_string(bodyLimit_) +
                        " bytes a reply may have");
    }
}

std::string HttpReplyReader::TakeBody() {
    // Bytes past the announced length belong to no reply this client asked for.
    if (contentLength_ >= 0 && body_.size() > static_cast<std::uint64_t>(contentLength_))
        body_.resize(static_cast<std::size_t>(contentLength_));
    // Swapping leaves body_ empty, so a body of unknown length is handed out piece by piece, and
    // each call returns only the bytes that came since the last one.
    std::string out;
    out.swap(body_);
    return out;
}

void HttpReplyReader::Reset() {
    *this = HttpReplyReader(bodyLimit_);
}

}  // namespace rda
