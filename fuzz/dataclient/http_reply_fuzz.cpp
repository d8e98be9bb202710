// The web-server route's HTTP reply reader over arbitrary bytes fed in arbitrary pieces: it must
// never read past the announced body, never hand out more than it announced or more than its
// body limit, refuse the same replies and see the same head whatever the pieces are.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dataclient/http_reply_reader.h"
#include "platform/exception.h"

namespace {

struct Outcome {
    bool threw = false;
    bool headComplete = false;
    int status = 0;
    std::string reason;
    std::int64_t length = -1;
    std::string body;
};

// Feeds `input` in pieces of the sizes `step` gives, as the socket would (never more than the
// reader wants); stops at a complete reply.
template <typename Step>
Outcome Run(std::string_view input, std::uint64_t limit, Step step) {
    Outcome out;
    rda::HttpReplyReader reader(limit);
    try {
        while (!input.empty() && !reader.Complete()) {
            const std::size_t wanted = reader.Wanted();
            if (wanted == 0) std::abort();  // only a complete reply wants nothing
            std::size_t n =
                std::min<std::size_t>({wanted, input.size(), static_cast<std::size_t>(step())});
            if (n == 0) n = 1;
            reader.Feed(input.substr(0, n));
            input.remove_prefix(n);
        }
    } catch (const Exception&) {
        out.threw = true;
        return out;
    }
    out.headComplete = reader.HeadComplete();
    out.status = reader.StatusCode();
    out.reason = reader.ReasonPhrase();
    out.length = reader.ContentLength();
    out.body = reader.TakeBody();
    if (out.body.size() > limit) std::abort();
    if (out.length >= 0 && out.body.size() > static_cast<std::uint64_t>(out.length)) std::abort();
    if (reader.Complete() && out.body.size() != static_cast<std::uint64_t>(out.length))
        std::abort();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t piece = data[0] % 37 + 1;
    // A small limit the input can reach, or the real one.
    const std::uint64_t limit = data[1] & 0x80 ? rda::HttpReplyReader::kMaxBody : data[1];
    const std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
    const Outcome whole = Run(input, limit, [] { return rda::HttpReplyReader::kPiece; });
    const Outcome pieces = Run(input, limit, [piece] { return piece; });
    if (whole.threw != pieces.threw) std::abort();
    if (whole.threw) return 0;
    if (whole.headComplete != pieces.headComplete || whole.status != pieces.status ||
        whole.reason != pieces.reason || whole.length != pieces.length) {
        std::abort();
    }
    // With a known length both readers stop at the same place, so the bodies agree too.
    if (whole.length >= 0 && whole.body != pieces.body) std::abort();
    return 0;
}
