#include "netclients/http_response_head.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netclients/net_exceptions.h"

namespace {

using netclients::HttpBodyFraming;
using netclients::HttpResponseHeadReader;

struct HeadCase {
    const char* name;
    std::string head;
    int status;
    std::int64_t contentLength;
    HttpBodyFraming framing;
};

TEST(HttpResponseHeadTest, StatusAndBodyFramingAsHttpDefinesThem) {
    const std::vector<HeadCase> cases = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", 200, 5,
         HttpBodyFraming::kLength},
        {"two spaces before the value", "HTTP/1.1 200 OK\r\nContent-Length:  5\r\n\r\n", 200, 5,
         HttpBodyFraming::kLength},
        {"no space before the value", "HTTP/1.1 200 OK\r\nContent-Length:5\r\n\r\n", 200, 5,
         HttpBodyFraming::kLength},
        {"lower case name", "HTTP/1.1 200 OK\r\ncontent-length: 5\r\n\r\n", 200, 5,
         HttpBodyFraming::kLength},
        {"tab and trailing blanks", "HTTP/1.1 200 OK\r\nCONTENT-LENGTH:\t5 \t\r\n\r\n", 200, 5,
         HttpBodyFraming::kLength},
        {"repeated equal values", "HTTP/1.1 200 OK\r\nContent-Length: 5, 5\r\n\r\n", 200, 5,
         HttpBodyFraming::kLength},
        {"bare LF line ends", "HTTP/1.0 200 OK\nContent-Length: 7\n\n", 200, 7,
         HttpBodyFraming::kLength},
        {"above 2 GiB", "HTTP/1.1 200 OK\r\nContent-Length: 5368709120\r\n\r\n", 200, 5368709120LL,
         HttpBodyFraming::kLength},
        {"no length", "HTTP/1.1 200 OK\r\nServer: x\r\n\r\n", 200, -1,
         HttpBodyFraming::kUntilClose},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", 200, -1,
         HttpBodyFraming::kChunked},
        {"chunked overrides length",
         "HTTP/1.1 200 OK\r\nContent-Length: 9\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n", 200,
         -1, HttpBodyFraming::kChunked},
        {"other coding runs until close", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n", 200,
         -1, HttpBodyFraming::kUntilClose},
        {"no reason phrase", "HTTP/1.1 204\r\n\r\n", 204, -1, HttpBodyFraming::kNone},
        {"interim", "HTTP/1.1 100 Continue\r\n\r\n", 100, -1, HttpBodyFraming::kNone},
        {"not modified", "HTTP/1.1 304 Not Modified\r\nContent-Length: 5\r\n\r\n", 304, 5,
         HttpBodyFraming::kNone},
        {"error with body", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\n", 404, 9,
         HttpBodyFraming::kLength},
        {"folded line joins the field before",
         "HTTP/1.1 200 OK\r\nX-A: 1\r\n  more\r\nContent-Length: 3\r\n\r\n", 200, 3,
         HttpBodyFraming::kLength},
        {"a name with a blank before the colon is no field",
         "HTTP/1.1 200 OK\r\nContent-Length : 3\r\n\r\n", 200, -1, HttpBodyFraming::kUntilClose},
    };
    for (const HeadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const netclients::HttpResponseHead head = netclients::ParseHttpResponseHead(c.head);
        EXPECT_EQ(head.status, c.status);
        EXPECT_EQ(head.contentLength, c.contentLength);
        EXPECT_EQ(head.framing, c.framing);

        // Byte by byte through the reader: the same head, and it takes exactly its bytes.
        HttpResponseHeadReader reader;
        const std::string withBody = c.head + "BODY";
        std::size_t taken = 0;
        for (std::size_t i = 0; i < withBody.size() && !reader.Complete(); ++i) {
            taken += reader.Feed(std::string_view(withBody).substr(i, 1));
        }
        ASSERT_TRUE(reader.Complete());
        EXPECT_EQ(taken, c.head.size());
        EXPECT_EQ(reader.Size(), c.head.size());
        EXPECT_EQ(reader.Head().status, c.status);
        EXPECT_EQ(reader.Head().contentLength, c.contentLength);
    }
}

TEST(HttpResponseHeadTest, HeadsThatAreNotHttpAreRefused) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"no status line", "hello\r\n\r\n"},
        {"short status", "HTTP/1.1 20\r\n\r\n"},
        {"letters in the code", "HTTP/1.1 2x0 OK\r\n\r\n"},
        {"ICY", "ICY 200 OK\r\n\r\n"},
        {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: 5x\r\n\r\n"},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n"},
        {"empty length", "HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\n"},
        {"two different lengths",
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n"},
        {"length too long", "HTTP/1.1 200 OK\r\nContent-Length: 9999999999999999999\r\n\r\n"},
    };
    for (const auto& [name, head] : cases) {
        HttpResponseHeadReader reader;
        EXPECT_THROW(reader.Feed(head), EHttpProtocolError) << name;
    }
    HttpResponseHeadReader blankFirst;
    EXPECT_THROW(blankFirst.Feed("\r\nHTTP/1.1 200 OK\r\n\r\n"), EHttpProtocolError);
}

TEST(HttpResponseHeadTest, AHeadWithoutEndIsRefusedAtItsCap) {
    HttpResponseHeadReader reader;
    reader.Feed("HTTP/1.1 200 OK\r\n");
    const std::string field = "X-Filler: " + std::string(1000, 'a') + "\r\n";
    std::size_t fed = 0;
    try {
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
