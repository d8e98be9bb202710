// The chunked decoder over arbitrary bytes fed in arbitrary pieces: the same data, the same end
// and the same fault whatever the pieces are; nothing taken past the body's end or a fault. The
// first byte picks the piece size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/http_chunked.h"

namespace {

using platform::HttpChunkedDecoder;

struct Outcome {
    std::string data;
    std::size_t used = 0;
    bool done = false;
    HttpChunkedDecoder::Fault fault = HttpChunkedDecoder::Fault::kNone;
    std::string faultLine;
};

Outcome Run(std::string_view input, std::size_t piece) {
    HttpChunkedDecoder decoder;
    Outcome out;
    while (!input.empty() && !decoder.Done() && !decoder.Broken()) {
        const std::string_view bytes = input.substr(0, piece);
        input.remove_prefix(bytes.size());
        const std::size_t used =
            decoder.Feed(bytes, [&](std::string_view d) { out.data.append(d); });
        if (used > bytes.size()) std::abort();
        if (!decoder.Done() && !decoder.Broken() && used != bytes.size()) std::abort();
        out.used += used;
    }
    if ((decoder.Done() || decoder.Broken()) &&
        decoder.Feed("0\r\n\r\n", [](std::string_view) {}) != 0) {
        std::abort();
    }
    if (decoder.Done() && decoder.Broken()) std::abort();
    if (decoder.DataSize() != static_cast<std::int64_t>(out.data.size())) std::abort();
    out.done = decoder.Done();
    out.fault = decoder.GetFault();
    out.faultLine = decoder.FaultLine();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t piece = data[0] % 23 + 1;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Outcome whole = Run(input, input.size() + 1);
    const Outcome pieces = Run(input, piece);
    if (whole.done != pieces.done || whole.fault != pieces.fault ||
        whole.faultLine != pieces.faultLine || whole.data != pieces.data) {
        std::abort();
    }
    // Bytes of a line that turned out broken count as taken only where they came in an earlier
    // piece; without a fault, the split between body and what follows is the same.
    if (whole.fault == HttpChunkedDecoder::Fault::kNone && whole.used != pieces.used) std::abort();
    return 0;
}
