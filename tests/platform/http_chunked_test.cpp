/*
 * Checks a chunked transfer-coding decoder by pushing bodies through Feed and collecting what its
 * callback hands out. Decode cuts a body into pieces of a fixed size, adds up the byte counts each
 * Feed call returns, and stops feeding once Done is true. It then checks that Broken stays false
 * and that DataSize matches the collected data. Good bodies are replayed at several piece sizes,
 * so the result must not depend on where the input is cut. Malformed codings must set a Fault,
 * leave Done false and make every later Feed take zero bytes.
 */
#include "platform/http_chunked.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::HttpChunkedDecoder;
using Fault = HttpChunkedDecoder::Fault;

// Result of one Decode run: used is the sum of Feed's return values, so it can be compared with
// the body size to see what was left unread.
struct Decoded {
    std::string data;
    std::size_t used = 0;
    bool done = false;
};

// Feeds the bytes in pieces of `piece` bytes.
Decoded Decode(const std::string& bytes, std::size_t piece) {
    HttpChunkedDecoder decoder;
    Decoded out;
    // The loop stops as soon as Done turns true, so bytes after the final chunk are never offered.
    // substr clamps the last piece: an 11-byte body in pieces of 7 is fed as 7 bytes, then 4.
    for (std::size_t at = 0; at < bytes.size() && !decoder.Done(); at += piece) {
        out.used += decoder.Feed(std::string_view(bytes).substr(at, piece),
                                 [&](std::string_view d) { out.data.append(d); });
    }
    out.done = decoder.Done();
    // Every body handed to Decode is well formed, including the ones cut short, so a broken
    // decoder here always means a parsing error.
    EXPECT_FALSE(decoder.Broken());
    // DataSize must count every byte passed to the callback over all Feed calls, not just those of
    // the last call.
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
    // The last two cases stop before the terminating empty line, so the data up to the cut must
    // still come out while Done stays false.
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
        // A piece of c.body.size() feeds the whole body in a single call.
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
    // A piece of 1000 is longer than the input, so one Feed call gets the body followed by the
    // next status line, and it must report only the body's bytes as used.
    const Decoded d = Decode(body + "HTTP/1.1 200 OK\r\n", 1000);
    EXPECT_TRUE(d.done);
    EXPECT_EQ(d.used, body.size());
}

TEST(HttpChunkedDecoderTest, BrokenCodingsAreRefused) {
    struct Case {
        const char* name;
        std::string body;
        Fault fault;
        std::string line;  // FaultLine() for kBadSizeLine
    };
    // The overflow case has sixteen hex digits. In the last case FaultLine keeps only the first 80
    // bytes of the line: "g;" plus 78 of the 100 x's.
    const std::vector<Case> cases = {
        {"no size", "\r\nabc", Fault::kBadSizeLine, ""},
        {"not hex", "xyz\r\nabc", Fault::kBadSizeLine, "xyz"},
        {"negative", "-5\r\nabc", Fault::kBadSizeLine, "-5"},
        {"data longer than its size", "3\r\nabcd\r\n0\r\n\r\n", Fault::kDataTooLong, ""},
        {"size that could overflow", "1000000000000000\r\n", Fault::kBadSizeLine,
         "1000000000000000"},
        {"endless size line", std::string(5000, '1'), Fault::kLineTooLong, ""},
        {"endless trailer", "0\r\n" + std::string(70, 'x') + "\r\n" + std::string(5000, 'y'),
         Fault::kLineTooLong, ""},
        {"a size line with a long extension is shown cut", "g;" + std::string(100, 'x') + "\r\n",
         Fault::kBadSizeLine, "g;" + std::string(78, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpChunkedDecoder decoder;
        // The whole body goes in one call, and used may stop short of the body's size at the point
        // of the fault.
        const std::size_t used = decoder.Feed(c.body, [](std::string_view) {});
        ASSERT_TRUE(decoder.Broken());
        EXPECT_FALSE(decoder.Done());
        EXPECT_EQ(decoder.GetFault(), c.fault);
        if (c.fault == Fault::kBadSizeLine) {
            EXPECT_EQ(decoder.FaultLine(), c.line);
        }
        EXPECT_LE(used, c.body.size());
        // A broken decoder takes nothing more.
        EXPECT_EQ(decoder.Feed("0\r\n\r\n", [](std::string_view) {}), 0u);
    }
    // Each trailer line is about 1 KB, far shorter than the 5000-byte lines that give
    // kLineTooLong. Only their total should trip the limit, which gives kTrailerTooLong.
    HttpChunkedDecoder many;
    std::string trailer = "0\r\n";
    for (int i = 0; i < 100; ++i) trailer += "X-Field: " + std::string(1000, 'z') + "\r\n";
    many.Feed(trailer, [](std::string_view) {});
    EXPECT_EQ(many.GetFault(), Fault::kTrailerTooLong);
}

}  // namespace
