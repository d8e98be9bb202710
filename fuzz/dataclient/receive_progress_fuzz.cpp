// Feeds arbitrary bytes, in reads of a size the first byte picks, through the receive assembler
// and the progress bookkeeping the way a read with progress on the direct route does. Whenever
// the assembler holds the start of a frame when a read begins, that read must be counted within
// the frame: the size reported is the frame's (from its length field), the count the frame's
// bytes so far.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "dataclient/byte_order.h"
#include "dataclient/message_stack.h"
#include "dataclient/receive_progress.h"
#include "platform/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t chunk = 1 + data[0];
    const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
    TRdaMessageStack stack;
    TRdaReceiveProgress progress;
    std::optional<std::int64_t> announced;
    progress.OnExpected = [&](std::int64_t expected) { announced = expected; };
    for (std::size_t pos = 0; pos < stream.size(); pos += chunk) {
        const std::string_view piece = stream.substr(pos, chunk);
        const std::string held(stack.BufferedBytes());
        announced.reset();
        const auto figures = progress.Piece(piece, 0);
        const std::string frameStart = (held + std::string(piece)).substr(0, 4);
        if (held.size() >= 4) {
            // A frame under way: counted, not announced again.
            const std::int64_t expected = rda::GetInt32LE(held.data()) + std::int64_t{4};
            if (!figures || announced) std::abort();
            if (figures->first != expected) std::abort();
            if (figures->second != static_cast<std::int64_t>(held.size() + piece.size())) {
                std::abort();
            }
        } else if (frameStart.size() == 4 && held.size() + piece.size() >= 4) {
            // The length field is complete with this read: the frame is announced.
            if (figures || !announced) std::abort();
            if (*announced != rda::GetInt32LE(frameStart.data()) + std::int64_t{4}) std::abort();
        }
        progress.EventDone(static_cast<std::int64_t>(piece.size()));
        try {
            stack.Append(piece);
        } catch (const Exception&) {
            break;
        }
        while (stack.HasMessage()) {
            stack.TakeMessage();
            progress.Restart();
        }
        progress.Continue(stack.BufferedBytes());
    }
    return 0;
}
