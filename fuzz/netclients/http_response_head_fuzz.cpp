// The HTTP response head reader and the chunked decoder over arbitrary bytes fed in arbitrary
// pieces: the same head, the same split between head and body, and the same decoded body
// whatever the pieces are; nothing is taken past a head's end or a chunked body's end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "netclients/http_chunked_decoder.h"
#include "netclients/http_response_head.h"
#include "netclients/net_exceptions.h"

namespace {

struct Outcome {
    bool threw = false;
    bool complete = false;
    int status = 0;
    std::int64_t contentLength = -1;
    netclients::HttpBodyFraming framing = netclients::HttpBodyFraming::kUntilClose;
    std::size_t headSize = 0;
    std::string body;  // decoded when chunked, else as it follows the head
    bool bodyDone = false;
};

Outcome Run(std::string_view input, std::size_t piece) {
    Outcome out;
    netclients::HttpResponseHeadReader head;
    netclients::HttpChunkedDecoder chunked;
    try {
        while (!input.empty()) {
            std::string_view bytes = input.substr(0, piece);
            input.remove_prefix(bytes.size());
            if (!head.Complete()) {
                const std::size_t used = head.Feed(bytes);
                if (used > bytes.size()) std::abort();
                if (!head.Complete() && used != bytes.size()) std::abort();
                bytes.remove_prefix(used);
                if (!head.Complete()) continue;
                out.complete = true;
                out.status = head.Head().status;
                out.contentLength = head.Head().contentLength;
                out.framing = head.Head().framing;
                out.headSize = head.Size();
            }
            if (out.framing != netclients::HttpBodyFraming::kChunked) {
                out.body.append(bytes);
                continue;
            }
            if (chunked.Done()) continue;
            const std::size_t used =
                chunked.Feed(bytes, [&](std::string_view d) { out.body.append(d); });
            if (used > bytes.size() || (!chunked.Done() && used != bytes.size())) std::abort();
            out.bodyDone = chunked.Done();
        }
    } catch (const EHttpProtocolError&) {
        out.threw = true;
    }
    if (chunked.DataSize() !=
        static_cast<std::int64_t>(
            out.framing == netclients::HttpBodyFraming::kChunked ? out.body.size() : 0)) {
        std::abort();
    }
    if (out.complete && out.headSize > netclients::HttpResponseHeadReader::kMaxHead) std::abort();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t piece = data[0] % 23 + 1;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Outcome whole = Run(input, input.size() + 1);
    const Outcome pieces = Run(input, piece);
    if (whole.threw != pieces.threw || whole.complete != pieces.complete) std::abort();
    if (whole.threw) return 0;
    if (whole.status != pieces.status || whole.contentLength != pieces.contentLength ||
        whole.framing != pieces.framing || whole.headSize != pieces.headSize ||
        whole.body != pieces.body || whole.bodyDone != pieces.bodyDone) {
        std::abort();
    }
    if (whole.complete) {
        // Parsing the head's own bytes again gives the same head.
        const auto again = netclients::ParseHttpResponseHead(input.substr(0, whole.headSize));
        if (again.status != whole.status || again.contentLength != whole.contentLength) {
            std::abort();
        }
    }
    return 0;
}
