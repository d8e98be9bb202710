// Feeds arbitrary bytes to the data server's request frame reader. The first byte picks a chunk
// size, the second a frame limit and the third a shared pool: fed in chunks, the reader must
// give exactly the frames (and the error) of one feed of the whole stream when the pool does not
// bind, never hold more than its allowance plus what it took from the pool, and give everything
// back at the end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataserver/request_frames.h"

namespace {

struct Outcome {
    std::vector<std::string> frames;
    std::string error;
};

constexpr std::size_t kAllowance = 64;

Outcome Run(std::string_view stream, std::size_t chunk, std::int64_t limit,
            const std::shared_ptr<server::RequestBufferPool>& pool) {
    server::RequestFrameReader reader(limit, pool, kAllowance);
    Outcome out;
    for (std::size_t pos = 0; pos < stream.size(); pos += chunk) {
        reader.Feed(stream.substr(pos, chunk));
        if (pool && reader.Held() > kAllowance + pool->InUse()) std::abort();
        // Taking every other time leaves complete frames queued now and then.
        if ((pos / chunk) % 2 == 0) {
            while (reader.HasFrame()) out.frames.push_back(reader.TakeFrame());
        }
        if (!reader.Error().empty()) break;
    }
    while (reader.HasFrame()) out.frames.push_back(reader.TakeFrame());
    out.error = reader.Error();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::size_t chunk = 1 + data[0];
    const std::int64_t limit = 16 * (data[1] + 1);
    const std::size_t capacity = 8 * data[2];
    const std::string_view stream(reinterpret_cast<const char*>(data) + 3, size - 3);

    auto pool = std::make_shared<server::RequestBufferPool>(capacity);
    const Outcome chunked = Run(stream, chunk, limit, pool);
    if (pool->InUse() != 0 || pool->Peak() > capacity) std::abort();
    std::size_t total = 0;
    for (const auto& f : chunked.frames) {
        if (static_cast<std::int64_t>(f.size()) > limit) std::abort();
        total += f.size() + 4;
    }
    if (total > stream.size()) std::abort();

    const Outcome whole = Run(stream, stream.size() + 1, limit, nullptr);
    if (chunked.error.empty()) {
        if (whole.frames != chunked.frames || whole.error != chunked.error) std::abort();
    } else if (chunked.error.rfind("The server holds", 0) != 0) {
        // Only a spent pool may end the chunked run where the whole one goes on.
        if (whole.frames != chunked.frames || whole.error != chunked.error) std::abort();
    }
    return 0;
}
