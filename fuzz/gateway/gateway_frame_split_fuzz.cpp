// Feeds arbitrary bodies to the gateway's frame splitter: a body it accepts is exactly its frames
// framed again, one after the other.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dataclient/byte_order.h"
#include "gateway/gateway_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto frames = server::SplitFrames(body);
    if (!frames) return 0;
    std::string again;
    for (const std::string& f : *frames) {
        rda::AppendInt32LE(again, static_cast<std::int32_t>(f.size()));
        again += f;
    }
    if (again != body) std::abort();
    return 0;
}
