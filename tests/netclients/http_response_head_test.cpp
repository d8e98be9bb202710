/*
 * Checks what the download takes from a response head. A full head yields status, reason, length,
 * framing and the fields a continued download compares. Heads that are not HTTP are refused with
 * one message prefix, and a head that never ends is refused at a cap. HttpResponseHeadReader takes
 * bytes through Feed, which returns how many it used. It reports Complete and Head once the blank
 * line is seen, and Reset lets a second head be read after an interim answer.
 */
#include "netclients/http_response_head.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netclients/net_exceptions.h"

namespace {

using netclients::HttpBodyFraming;
using netclients::HttpResponseHeadReader;

// The reading itself is tested in tests/platform/http_head_test.cpp; here, what the download
// makes of it: its exception, its texts, and the fields a continued download checks.

TEST(HttpResponseHeadTest, TheDownloadKeepsStatusFramingAndValidators) {
    // The lower-case "content-length" is still read: header names match without regard to case.
    const netclients::HttpResponseHead head = netclients::ParseHttpResponseHead(
        "HTTP/1.1 206 Partial Content\r\nETag: \"v1\"\r\nLast-Modified: Sat, 01 Jan 2000 "
        "00:00:00 GMT\r\nContent-Range: bytes 5-9/10\r\ncontent-length: 5\r\n\r\n");
    EXPECT_EQ(head.status, 206);
    EXPECT_EQ(head.reason, "Partial Content");
    EXPECT_EQ(head.contentLength, 5);
    EXPECT_EQ(head.framing, HttpBodyFraming::kLength);
    EXPECT_EQ(head.etag, "\"v1\"");
    EXPECT_EQ(head.lastModified, "Sat, 01 Jan 2000 00:00:00 GMT");
    EXPECT_EQ(head.contentRange, "bytes 5-9/10");
    // When Transfer-Encoding is chunked, the Content-Length of 9 is dropped (-1) and framing is
    // chunked.
    const netclients::HttpResponseHead chunked = netclients::ParseHttpResponseHead(
        "HTTP/1.1 200 OK\r\nContent-Length: 9\r\nTransfer-Encoding: chunked\r\n\r\n");
    EXPECT_TRUE(chunked.chunked);
    EXPECT_TRUE(chunked.transferEncoded);
    EXPECT_EQ(chunked.contentLength, -1);
    EXPECT_EQ(chunked.framing, HttpBodyFraming::kChunked);
}

TEST(HttpResponseHeadTest, HeadsThatAreNotHttpAreRefused) {
    struct Case {
        const char* name;
        std::string head;
        std::string why;
    };
    const std::vector<Case> cases = {
        {"no status line", "hello\r\n\r\n", "the status line is \"hello\""},
        {"short status", "HTTP/1.1 20\r\n\r\n", "the status line is \"HTTP/1.1 20\""},
        {"letters in the code", "HTTP/1.1 2x0 OK\r\n\r\n",
         "the status line is \"HTTP/1.1 2x0 OK\""},
        {"ICY", "ICY 200 OK\r\n\r\n", "the status line is \"ICY 200 OK\""},
        {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: 5x\r\n\r\n",
         "the Content-Length \"5x\" is not a size"},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n",
         "the Content-Length \"-5\" is not a size"},
        {"empty length", "HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\n",
         "the Content-Length \"\" is not a size"},
        {"two different lengths",
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n",
         "it announces two different Content-Lengths"},
        {"length too long", "HTTP/1.1 200 OK\r\nContent-Length: 9999999999999999999\r\n\r\n",
         "the Content-Length \"9999999999999999999\" is not a size"},
    };
    // Every refusal throws EHttpProtocolError, whose text is the common prefix followed by the
    // case's reason. The last case's length is too large for any size.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpResponseHeadReader reader;
        try {
            reader.Feed(c.head);
            ADD_FAILURE() << "taken";
        } catch (const EHttpProtocolError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "The web server's answer is not a usable HTTP response: " + c.why);
        }
    }
    HttpResponseHeadReader blankFirst;
    // A blank line before the status line is refused as well.
    EXPECT_THROW(blankFirst.Feed("\r\nHTTP/1.1 200 OK\r\n\r\n"), EHttpProtocolError);
}

TEST(HttpResponseHeadTest, AHeadWithoutEndIsRefusedAtItsCap) {
    HttpResponseHeadReader reader;
    reader.Feed("HTTP/1.1 200 OK\r\n");
    const std::string field = "X-Filler: " + std::string(1000, 'a') + "\r\n";
    std::size_t fed = 0;
    try {
        // Filler lines of 1012 bytes are fed until the reader refuses. fed counts only lines that
        // were accepted, so it must stay at or below kMaxHead, and the message names the 65536
        // cap.
        while (fed < 4 * HttpResponseHeadReader::kMaxHead) {
            reader.Feed(field);
            fed += field.size();
        }
        FAIL() << "a head without end was taken whole";
    } catch (const EHttpProtocolError& e) {
        EXPECT_NE(std::string(e.what()).find("longer than 65536 bytes"), std::string::npos);
    }
    EXPECT_LE(fed, HttpResponseHeadReader::kMaxHead);
}

TEST(HttpResponseHeadTest, ResetReadsTheHeadAfterAnInterimAnswer) {
    const std::string bytes =
        "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    HttpResponseHeadReader reader;
    // The first Feed stops at the end of the 100 head. Reset clears the reader, and the rest is
    // fed from where the first call stopped. What remains unused is the 200 answer's body, "ok".
    std::size_t used = reader.Feed(bytes);
    ASSERT_TRUE(reader.Complete());
    EXPECT_EQ(reader.Head().status, 100);
    reader.Reset();
    used += reader.Feed(std::string_view(bytes).substr(used));
    ASSERT_TRUE(reader.Complete());
    EXPECT_EQ(reader.Head().status, 200);
    EXPECT_EQ(bytes.substr(used), "ok");
}

}  // namespace
