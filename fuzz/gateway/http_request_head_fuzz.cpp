// Feeds arbitrary bytes to what the gateway answers to a request head (the reading itself is
// fuzzed alone as http_head_fuzz). The first byte picks the head limit: an accepted head lies
// within it and within the bytes given, a body length within its limit, a refusal carries a status
// of 4xx or 5xx, and a head fed with more bytes after it reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "gateway/http_request_head.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t maxHead = 16 + static_cast<std::size_t>(data[0]) * 4;
    const std::int64_t maxBody = 1000;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    using State = server::HttpHeadResult::State;
    const server::HttpHeadResult result = server::ParseHttpRequestHead(bytes, maxHead, maxBody);
    if (result.state == State::kRefused) {
        if (result.status < 400 || result.status > 599 || result.reason.empty()) std::abort();
        return 0;
    }
    if (result.state == State::kIncomplete) {
        if (bytes.size() >= maxHead) std::abort();
        return 0;
    }
    if (result.headBytes > bytes.size() || result.headBytes > maxHead) std::abort();
    if (result.contentLength < 0 || result.contentLength > maxBody) std::abort();
    if (result.head.method.empty() || result.head.target.empty()) std::abort();
    const server::HttpHeadResult again = server::ParseHttpRequestHead(
        std::string(bytes.substr(0, result.headBytes)) + "GET", maxHead + 3, maxBody);
    if (again.state != State::kComplete || again.headBytes != result.headBytes ||
        again.head.target != result.head.target || again.contentLength != result.contentLength)
        std::abort();
    server::DecodedPath(result.head.target);
    return 0;
}
