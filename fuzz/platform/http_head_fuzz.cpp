// The one HTTP head reader over arbitrary bytes fed in arbitrary pieces: the same head, the same
// split between head and body and the same state whatever the pieces are; never more than its cap
// held; a complete head parses the same with bytes after it. The first byte picks the piece size
// (low bits), requests or responses (0x80) and a small cap (0x40) instead of the limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/http_head.h"

namespace {

using platform::HttpHeadReader;

struct Outcome {
    HttpHeadReader::State state = HttpHeadReader::State::kIncomplete;
    std::size_t taken = 0;
    std::size_t size = 0;
    std::string text;
};

Outcome Run(std::string_view input, std::size_t piece, platform::HttpMessage kind,
            std::size_t cap) {
    HttpHeadReader reader(kind, cap);
    Outcome out;
    while (!input.empty() && reader.GetState() == HttpHeadReader::State::kIncomplete) {
        const std::string_view bytes = input.substr(0, piece);
        input.remove_prefix(bytes.size());
        const std::size_t used = reader.Feed(bytes);
        if (used > bytes.size()) std::abort();
        if (!reader.Complete() && used != bytes.size()) std::abort();
        out.taken += used;
        if (reader.Size() > reader.MaxHead() + 1) std::abort();
    }
    if (reader.GetState() != HttpHeadReader::State::kIncomplete && reader.Feed("x") != 0)
        std::abort();
    out.state = reader.GetState();
    out.size = reader.Size();
    if (reader.Complete()) {
        out.text = std::string(reader.Text());
        if (out.size > reader.MaxHead() || out.taken != out.size || out.text.empty() ||
            out.text.back() != '\n') {
            std::abort();
        }
    }
    return out;
}

void CheckResponse(const std::string& head) {
    using Framing = platform::HttpBodyFraming;
    const platform::HttpResponseHead r = platform::ParseHttpResponseHead(head);
    if (r.fault == platform::HttpResponseHead::Fault::kNone ||
        r.fault == platform::HttpResponseHead::Fault::kContentLength) {
        if (r.status < 100 || r.status > 999) std::abort();
    } else if (r.status != 0) {
        std::abort();
    }
    if (r.contentLength < -1) std::abort();
    if (r.framing == Framing::kLength &&
        (r.contentLength < 0 || r.length.state != platform::HttpContentLength::State::kValue))
        std::abort();
    if (r.framing == Framing::kChunked && !r.chunked) std::abort();
    // Whatever follows the blank line is not part of the head.
    const platform::HttpResponseHead again = platform::ParseHttpResponseHead(head + "HTTP/1.1 2");
    if (again.fault != r.fault || again.status != r.status || again.reason != r.reason ||
        again.contentLength != r.contentLength || again.framing != r.framing ||
        again.fields.fields.size() != r.fields.fields.size()) {
        std::abort();
    }
}

void CheckRequest(const std::string& head) {
    const platform::HttpRequestLine line =
        platform::ParseHttpRequestLine(platform::HttpStartLine(head));
    if (line.fault == platform::HttpRequestLine::Fault::kNone) {
        if (line.method.empty() || line.target.empty() || (line.minor != 0 && line.minor != 1))
            std::abort();
    }
    const platform::HttpFields fields = platform::ParseHttpFields(head);
    if (fields.fault == platform::HttpFields::Fault::kNone && fields.folded) std::abort();
    const platform::HttpContentLength length = platform::ReadContentLength(fields);
    if ((length.state == platform::HttpContentLength::State::kValue) != (length.value >= 0))
        std::abort();
    for (const platform::HttpField& field : fields.fields) {
        const auto one = platform::ParseHttpFieldLine(field.name + ":" + field.value);
        if (!one || one->name != field.name) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t piece = (data[0] & 0x3F) % 23 + 1;
    const auto kind =
        data[0] & 0x80 ? platform::HttpMessage::kRequest : platform::HttpMessage::kResponse;
    const std::size_t cap = data[0] & 0x40 ? 256 : platform::kHttpMaxHeadBytes;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Outcome whole = Run(input, input.size() + 1, kind, cap);
    const Outcome pieces = Run(input, piece, kind, cap);
    if (whole.state != pieces.state || whole.text != pieces.text) std::abort();
    // What a refused head took is of no use to anyone; a whole one takes the same bytes.
    if (whole.state != HttpHeadReader::State::kComplete) return 0;
    if (whole.taken != pieces.taken) std::abort();
    if (kind == platform::HttpMessage::kResponse) {
        CheckResponse(whole.text);
    } else {
        CheckRequest(whole.text);
    }
    return 0;
}
