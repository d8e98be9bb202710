// Feeds arbitrary bytes to the receive assembler. The first byte picks whether replies may carry
// an HTTP head, and a chunk size; without heads, chunked appends must cut exactly the frames (and
// raise exactly the error) that one append of the whole stream does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "dataclient/message_stack.h"
#include "platform/exception.h"

namespace {

struct Outcome {
    std::vector<std::string> messages;
    std::string error;
};

Outcome Run(std::string_view stream, bool httpHeads, std::size_t chunk) {
    TRdaMessageStack stack;
    stack.SetRepliesCarryHttpHead(httpHeads);
    Outcome out;
    for (std::size_t pos = 0; pos < stream.size(); pos += chunk) {
        try {
            stack.Append(stream.substr(pos, chunk));
        } catch (const Exception& e) {
            out.error = e.Message();
        }
        while (stack.HasMessage()) out.messages.push_back(stack.TakeMessage());
        if (stack.Capacity() % TRdaMessageStack::kAllocationStep != 0) std::abort();
        if (stack.Buffered() > stack.Capacity()) std::abort();
        if (!out.error.empty()) break;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t control = data[0];
    const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
    const bool httpHeads = (control & 0x80) != 0;
    const std::size_t chunk = 1 + (control & 0x7F);

    const Outcome chunked = Run(stream, httpHeads, chunk);
    std::size_t total = 0;
    for (const auto& m : chunked.messages) total += m.size() + 4;
    if (total > stream.size()) std::abort();
    if (!httpHeads) {
        const Outcome whole = Run(stream, httpHeads, stream.size() + 1);
        if (whole.messages != chunked.messages || whole.error != chunked.error) std::abort();
    }
    return 0;
}
