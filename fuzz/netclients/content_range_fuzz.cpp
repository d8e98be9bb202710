// The Content-Range reader and the kept download's info reader over arbitrary text: a range
// they accept is ordered and inside its total, written back it reads the same, and an info text
// that parses formats back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "netclients/content_range.h"
#include "netclients/partial_download.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto range = netclients::ParseContentRange(text)) {
        if (range->first < 0 || range->first > range->last || range->last >= range->total) {
            std::abort();
        }
        const std::string again = "bytes " + std::to_string(range->first) + "-" +
                                  std::to_string(range->last) + "/" + std::to_string(range->total);
        const auto reparsed = netclients::ParseContentRange(again);
        if (!reparsed || reparsed->first != range->first || reparsed->last != range->last ||
            reparsed->total != range->total) {
            std::abort();
        }
    }
    if (const auto info = netclients::ParsePartialInfo(text)) {
        if (info->total < 0) std::abort();
        const auto reparsed = netclients::ParsePartialInfo(netclients::FormatPartialInfo(*info));
        if (!reparsed || reparsed->source != info->source || reparsed->total != info->total ||
            reparsed->validator != info->validator) {
            std::abort();
        }
    }
    return 0;
}
