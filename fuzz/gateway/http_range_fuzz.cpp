// Feeds arbitrary bytes to the byte range reader of the gateway's file serving. The first byte
// picks the file size (255: the largest size there is); the rest is a Range value, then after a
// newline an If-Range value. A served range lies within the file, an answer's status and
// Content-Range agree with it, and a range read back from its own Content-Range reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "gateway/http_range.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::int64_t total = data[0] == 255 ? INT64_MAX : static_cast<std::int64_t>(data[0]) * 37;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t newline = bytes.find('\n');
    const std::string range(bytes.substr(0, newline));
    const std::optional<std::string> ifRange =
        newline == std::string_view::npos ? std::nullopt
                                          : std::optional<std::string>(bytes.substr(newline + 1));

    using Kind = server::ByteRangeRequest::Kind;
    const server::ByteRangeRequest asked = server::ParseByteRange(range, total);
    if (asked.kind == Kind::kRange) {
        if (asked.first < 0 || asked.length < 1 || asked.first >= total ||
            asked.length > total - asked.first)
            std::abort();
        const std::string again = "bytes=" + std::to_string(asked.first) + "-" +
                                  std::to_string(asked.first + asked.length - 1);
        const server::ByteRangeRequest reread = server::ParseByteRange(again, total);
        if (reread.kind != Kind::kRange || reread.first != asked.first ||
            reread.length != asked.length)
            std::abort();
    } else if (asked.first != 0 || asked.length != 0) {
        std::abort();
    }

    const std::string tag = server::FileEntityTag(total, 1);
    const std::string date = server::HttpDate(784111777);
    const server::RangeAnswer answer =
        server::AnswerRange(range, ifRange, total, tag, date, data[0] % 2 == 0);
    const std::string whole = std::to_string(total);
    switch (answer.status) {
        case 200:
            if (answer.first != 0 || answer.length != total || !answer.contentRange.empty())
                std::abort();
            break;
        case 206:
            if (asked.kind != Kind::kRange || answer.first != asked.first ||
                answer.length != asked.length ||
                answer.contentRange != "bytes " + std::to_string(asked.first) + "-" +
                                           std::to_string(asked.first + asked.length - 1) + "/" +
                                           whole)
                std::abort();
            break;
        case 416:
            if (asked.kind != Kind::kUnsatisfiable || answer.length != 0 ||
                answer.contentRange != "bytes */" + whole)
                std::abort();
            break;
        default:
            std::abort();
    }
    // Without If-Range the decision is the reader's alone.
    const server::RangeAnswer unguarded =
        server::AnswerRange(range, std::nullopt, total, tag, date, true);
    if ((asked.kind == Kind::kNone) != (unguarded.status == 200)) std::abort();

    // The date text of any second is an IMF-fixdate or nothing.
    std::int64_t seconds = 0;
    for (char c : range)
        seconds = static_cast<std::int64_t>(static_cast<std::uint64_t>(seconds) * 131 +
                                            static_cast<unsigned char>(c));
    const std::string text = server::HttpDate(seconds);
    if (!text.empty() && (text.size() != 29 || text.compare(25, 4, " GMT") != 0)) std::abort();
    if (ifRange) server::IfRangeMatches(*ifRange, tag, date, true);
    return 0;
}
