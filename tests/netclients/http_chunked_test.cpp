#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netclients/http_chunked_decoder.h"
#include "netclients/net_exceptions.h"

namespace {

using netclients::HttpChunkedDecoder;

struct Decoded {
    std::string data;
    std::size_t used = 0;
    bool done = false;
};

// Feeds the bytes in pieces of `piece` bytes.
Decoded Decode(const std::string& bytes, std::size_t piece) {
    HttpChunkedDecoder decoder;
    Decoded out;
    for (std::size_t at = 0; at < bytes.size() && !decoder.Done(); at += piece) {
        out.used += decoder.Feed(std::string_view(bytes).substr(at, piece),
                                 [&](std::string_view d) { out.data.append(d); });
    }
    out.done = decoder.Done();
    EXPECT_EQ(decoder.DataSize(), static_cast<std::int64_t>(out.data.size()));
    return out;
}

TEST(HttpChunkedDecoderTest, DecodesWhateverThePiecesAre) {
    struct Case {
        const char* name;
        std::string body;
        std::string data;
        bool done;
    };
    const std::vector<Case> cases = {
        {"two chunks", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", "hello world", true},
        {"extension and upper-case hex", "A;name=value\r\n0123456789\r\n0\r\n\r\n", "0123456789",
         true},
        {"trailer fields", "3\r\nabc\r\n0\r\nX-Check: 1\r\nX-More: 2\r\n\r\n", "abc", true},
        {"bare LF", "3\nabc\n0\n\n", "abc", true},
        {"blank before the extension", "3 ;x\r\nabc\r\n0\r\n\r\n", "abc", true},
        {"cut in the data", "5\r\nhel", "hel", false},
        {"cut before the trailer's end", "1\r\nx\r\n0\r\n", "x", false},
    };
    for (const Case& c : cases) {
        for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, c.body.size()}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            const Decoded d = Decode(c.body, piece);
            EXPECT_EQ(d.data, c.data);
            EXPECT_EQ(d.done, c.done);
        }
    }
}

TEST(HttpChunkedDecoderTest, BytesAfterTheLastChunkAreLeft) {
    const std::string body = "2\r\nok\r\n0\r\n\r\n";
    const Decoded d = Decode(body + "HTTP/1.1 200 OK\r\n", 1000);
    EXPECT_TRUE(d.done);
    EXPECT_EQ(d.used, body.size());
}

TEST(HttpChunkedDecoderTest, BrokenCodingsAreRefused) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"no size", "\r\nabc"},
        {"not hex", "xyz\r\nabc"},
        {"negative", "-5\r\nabc"},
        {"data longer than its size", "3\r\nabcd\r\n0\r\n\r\n"},
        {"size that could overflow", "1000000000000000\r\n"},
        {"endless size line", std::string(5000, '1')},
        {"endless trailer", "0\r\n" + std::string(70, 'x') + "\r\n" + std::string(5000, 'y')},
    };
    for (const auto& [name, body] : cases) {
        HttpChunkedDecoder decoder;
        EXPECT_THROW(decoder.Feed(body, [](std::string_view) {}), EHttpProtocolError) << name;
    }
    HttpChunkedDecoder many;
    std::string trailer = "0\r\n";
    for (int i = 0; i < 100; ++i) trailer += "X-Field: " + std::string(1000, 'z') + "\r\n";
    EXPECT_THROW(many.Feed(trailer, [](std::string_view) {}), EHttpProtocolError);
}

}  // namespace
