/*
 * Reads a response head for the download. The platform's incremental reader gathers bytes until
 * the blank line, then the platform parser reads the text once. Every fault either reports becomes
 * an EHttpProtocolError in the download's wording. Reset clears both the reader and the kept head,
 * so a 1xx interim answer can be followed by the real one.
 */
#include "netclients/http_response_head.h"

#include "netclients/net_exceptions.h"
#include "platform/ascii.h"

namespace netclients {

namespace {

// What is shown of a line the fetch could not use: short, and without control characters.
std::string Shown(std::string_view line) {
    std::string out;
    // The line is cut to 80 characters, and each byte below a space becomes '?', so a stray CR or
    // NUL cannot break the message.
    for (char c : line.substr(0, 80)) out += static_cast<unsigned char>(c) < ' ' ? '?' : c;
    return out;
}

[[noreturn]] void Fail(const std::string& why) {
    throw EHttpProtocolError("The web server's answer is not a usable HTTP response: " + why);
}

}  // namespace

HttpResponseHead ParseHttpResponseHead(std::string_view text) {
    using Fault = platform::HttpResponseHead::Fault;
    const platform::HttpResponseHead read = platform::ParseHttpResponseHead(text);
    // Each Fail call throws, so no case falls into the next one.
    switch (read.fault) {
        case Fault::kNone:
            break;
        case Fault::kNoStatusLine:
            Fail("it has no status line");
        case Fault::kStatusLine:
            Fail("the status line is \"" + Shown(read.statusLine) + "\"");
        case Fault::kContentLength:
            // A Content-Length fault is one of two kinds: two values that disagree, or one value
            // that is not a size.
            if (read.length.state == platform::HttpContentLength::State::kConflicting)
                Fail("it announces two different Content-Lengths");
            Fail("the Content-Length \"" + Shown(read.length.text) + "\" is not a size");
    }
    HttpResponseHead head;
    head.status = read.status;
    head.reason = read.reason;
    head.contentLength = read.contentLength;
    head.chunked = read.chunked;
    head.transferEncoded = read.transferEncoded;
    head.framing = read.framing;
    for (const platform::HttpField& field : read.fields.fields) {
        // Field names are compared without regard to case. A repeated field overwrites the earlier
        // one, so the last value wins.
        if (platform::EqualsNoCase(field.name, "ETag")) {
            head.etag = field.value;
        } else if (platform::EqualsNoCase(field.name, "Last-Modified")) {
            head.lastModified = field.value;
        } else if (platform::EqualsNoCase(field.name, "Content-Range")) {
            head.contentRange = field.value;
        }
    }
    return head;
}

std::size_t HttpResponseHeadReader::Feed(std::string_view bytes) {
    using State = platform::HttpHeadReader::State;
    const std::size_t used = reader_.Feed(bytes);
    switch (reader_.GetState()) {
        case State::kIncomplete:
            break;
        case State::kComplete:
            // The text is parsed only on the Feed that completes the head, and a parse fault
            // throws from here.
            head_ = ParseHttpResponseHead(reader_.Text());
            break;
        case State::kTooLong:
            Fail("its header is longer than " + std::to_string(kMaxHead) + " bytes");
        case State::kBlankFirst:
            Fail("it begins with a blank line");
        case State::kBareLineFeed:  // refused in requests only
            Fail("a line ends in LF without CR");
    }
    return used;
}

void HttpResponseHeadReader::Reset() {
    reader_.Reset();
    // The head is cleared as well, so Head() no longer shows the interim status.
    head_ = HttpResponseHead{};
}

}  // namespace netclients
