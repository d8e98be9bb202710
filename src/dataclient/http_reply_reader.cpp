#include "dataclient/http_reply_reader.h"

#include <algorithm>

#include "platform/ascii.h"
#include "platform/exception.h"

namespace rda {

namespace {

constexpr std::string_view kBlankLine = "\r\n\r\n";

using platform::StartsWithNoCase;

}  // namespace

std::int64_t ContentLengthOf(std::string_view head) {
    constexpr std::string_view kName = "content-length:";
    std::size_t lineStart = 0;
    while (lineStart < head.size()) {
        std::size_t lineEnd = head.find("\r\n", lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = head.size();
        std::string_view line = head.substr(lineStart, lineEnd - lineStart);
        if (lineStart > 0 && StartsWithNoCase(line, kName)) {
            std::string_view value = line.substr(kName.size());
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
                value.remove_suffix(1);
            if (value.empty() || value.size() > HttpReplyReader::kMaxLengthDigits) return -1;
            std::int64_t n = 0;
            for (char c : value) {
                if (c < '0' || c > '9') return -1;
                n = n * 10 + (c - '0');
            }
            return n;
        }
        lineStart = lineEnd + 2;
    }
    return -1;
}

bool ParseStatusLine(std::string_view head, int& code, std::string& reason) {
    code = 0;
    reason.clear();
    if (!StartsWithNoCase(head, "HTTP/")) return false;
    std::size_t lineEnd = head.find("\r\n");
    std::string_view line = head.substr(0, lineEnd);
    std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return false;
    std::string_view rest = line.substr(space + 1);
    std::size_t digits = 0;
    int value = 0;
    while (digits < rest.size() && digits < 3 && rest[digits] >= '0' && rest[digits] <= '9') {
        value = value * 10 + (rest[digits] - '0');
        ++digits;
    }
    if (digits != 3) return false;
    code = value;
    rest.remove_prefix(digits);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    reason.assign(rest);
    return true;
}

std::size_t HttpReplyReader::Wanted() const {
    if (!headComplete_ || contentLength_ < 0) return kPiece;
    if (Complete()) return 0;
    const auto missing = static_cast<std::uint64_t>(contentLength_) - body_.size();
    return static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, missing));
}

bool HttpReplyReader::Complete() const {
    return headComplete_ && contentLength_ >= 0 &&
           body_.size() >= static_cast<std::uint64_t>(contentLength_);
}

void HttpReplyReader::Feed(std::string_view bytes) {
    if (bytes.empty()) return;
    started_ = true;
    if (headComplete_) {
        CountBody(bytes.size());
        body_.append(bytes);
        return;
    }
    // The blank line may straddle two reads: look again from a little before the new bytes.
    const std::size_t searchFrom = head_.size() >= 3 ? head_.size() - 3 : 0;
    head_.append(bytes);
    const std::size_t end = head_.find(kBlankLine, searchFrom);
    if (end == std::string::npos) {
        if (head_.size() > kMaxHead)
            throw Exception("The web server's reply has no end of its header within " +
                            std::to_string(kMaxHead) + " bytes");
        return;
    }
    body_ = head_.substr(end + kBlankLine.size());
    head_.resize(end + kBlankLine.size());
    headComplete_ = true;
    ParseHead();
    CountBody(body_.size());
}

void HttpReplyReader::ParseHead() {
    ParseStatusLine(head_, statusCode_, reason_);
    contentLength_ = ContentLengthOf(std::string_view(head_).substr(0, head_.size() - 2));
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
    std::string out;
    out.swap(body_);
    return out;
}

void HttpReplyReader::Reset() {
    *this = HttpReplyReader(bodyLimit_);
}

}  // namespace rda
