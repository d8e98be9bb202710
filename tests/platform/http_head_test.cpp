// The one reader of HTTP heads: cutting a head out of pieces under its cap, status and request
// lines, header fields, Content-Length and the body framing they make.
#include "platform/http_head.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::HttpBodyFraming;
using platform::HttpContentLength;
using platform::HttpFields;
using platform::HttpHeadReader;
using platform::HttpMessage;
using platform::HttpRequestLine;
using platform::HttpResponseHead;

// Feeds `bytes` one at a time until the reader stops taking them; returns how many it took.
std::size_t FeedByteByByte(HttpHeadReader& reader, std::string_view bytes) {
    // Any bytes the reader declines are not counted, and once Complete is true no further byte is
    // offered.
    std::size_t taken = 0;
    for (std::size_t i = 0; i < bytes.size() && !reader.Complete(); ++i) {
        taken += reader.Feed(bytes.substr(i, 1));
    }
    return taken;
}

// Each head is parsed whole by ParseHttpResponseHead and then fed byte by byte through an
// HttpHeadReader. Both paths must agree on where the head ends.
TEST(HttpHeadTest, ResponseStatusAndBodyFramingAsHttpDefinesThem) {
    struct Case {
        const char* name;
        std::string head;
        int status;
        std::int64_t contentLength;
        HttpBodyFraming framing;
    };
    // A contentLength of -1 means no usable length. Status 1xx, 204 and 304 get kNone framing even
    // with a length, and 304 still reports its 5. Chunked anywhere in Transfer-Encoding wins over
    // Content-Length and drops it to -1, while any other coding reads until close. A blank before
    // the colon stops the line from being a field, so no length is seen.
    const std::vector<Case> cases = {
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
        {"18 digits", "HTTP/1.1 200 OK\r\nContent-Length: 999999999999999999\r\n\r\n", 200,
         999999999999999999LL, HttpBodyFraming::kLength},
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
        {"lower-case protocol name", "http/1.0 200 OK\r\nContent-Length: 2\r\n\r\n", 200, 2,
         HttpBodyFraming::kLength},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpResponseHead head = platform::ParseHttpResponseHead(c.head);
        EXPECT_EQ(head.fault, HttpResponseHead::Fault::kNone);
        EXPECT_EQ(head.status, c.status);
        EXPECT_EQ(head.contentLength, c.contentLength);
        EXPECT_EQ(head.framing, c.framing);

        // Byte by byte through the reader: it takes exactly the head's bytes.
        HttpHeadReader reader(HttpMessage::kResponse);
        // The "BODY" suffix checks that the reader stops exactly at the head's end: it must return
        // c.head.size(), not four more.
        EXPECT_EQ(FeedByteByByte(reader, c.head + "BODY"), c.head.size());
        ASSERT_TRUE(reader.Complete());
        EXPECT_EQ(reader.Size(), c.head.size());
        EXPECT_EQ(reader.Text(), c.head);
        // A complete reader refuses further input until Reset.
        EXPECT_EQ(reader.Feed("more"), 0u);
    }
    // The continuation line is joined to X-A with one space, so its leading blanks become a single
    // blank: "1" and "more" give "1 more". fields.folded records that a fold was seen, and Get
    // finds the field under its lower-case name.
    const HttpResponseHead folded =
        platform::ParseHttpResponseHead("HTTP/1.1 200 OK\r\nX-A: 1\r\n  more\r\n\r\n");
    EXPECT_EQ(folded.fields.Get("x-a"), "1 more");
    EXPECT_TRUE(folded.fields.folded);
}

// In every fault case contentLength is -1. Status-line faults leave status at 0. A bad
// Content-Length keeps the status but falls back to reading until close.
TEST(HttpHeadTest, ResponseFaults) {
    using Fault = HttpResponseHead::Fault;
    using Length = HttpContentLength::State;
    struct Case {
        const char* name;
        std::string head;
        Fault fault;
        Length length;
    };
    // "empty head" is just a line end with no status line at all. It gives kNoStatusLine, unlike
    // the other cases, where a line is present but malformed.
    const std::vector<Case> cases = {
        {"no status line", "hello\r\n\r\n", Fault::kStatusLine, Length::kAbsent},
        {"short status", "HTTP/1.1 20\r\n\r\n", Fault::kStatusLine, Length::kAbsent},
        {"letters in the code", "HTTP/1.1 2x0 OK\r\n\r\n", Fault::kStatusLine, Length::kAbsent},
        {"ICY", "ICY 200 OK\r\n\r\n", Fault::kStatusLine, Length::kAbsent},
        {"empty head", "\r\n", Fault::kNoStatusLine, Length::kAbsent},
        {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: 5x\r\n\r\n",
         Fault::kContentLength, Length::kNotANumber},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n", Fault::kContentLength,
         Length::kNotANumber},
        {"empty length", "HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\n", Fault::kContentLength,
         Length::kNotANumber},
        {"two different lengths",
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", Fault::kContentLength,
         Length::kConflicting},
        {"length too long", "HTTP/1.1 200 OK\r\nContent-Length: 9999999999999999999\r\n\r\n",
         Fault::kContentLength, Length::kTooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpResponseHead head = platform::ParseHttpResponseHead(c.head);
        EXPECT_EQ(head.fault, c.fault);
        EXPECT_EQ(head.length.state, c.length);
        EXPECT_EQ(head.contentLength, -1);
        if (c.fault == Fault::kContentLength) {
            // The body of a head whose length is unusable is not taken as that length.
            EXPECT_EQ(head.framing, HttpBodyFraming::kUntilClose);
        } else {
            EXPECT_EQ(head.status, 0);
        }
    }
    // A rejected status line is still kept as text in statusLine, without its line end.
    EXPECT_EQ(platform::ParseHttpResponseHead("ICY 200 OK\r\n\r\n").statusLine, "ICY 200 OK");
}

// Per these cases, the status code must be exactly three digits from 100 up and be followed by a
// space or the end of the line. The version needs digit.digit, except that a bare "HTTP/2" is
// accepted. The reason is trimmed of surrounding blanks and the line end, and may be empty.
TEST(HttpHeadTest, StatusLines) {
    struct Case {
        std::string line;
        bool ok;
        int status;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"HTTP/1.1 200 OK", true, 200, "OK"},
        {"HTTP/1.0 502 Cannot reach the data server\r\n", true, 502,
         "Cannot reach the data server"},
        {"HTTP/1.1 404  Not Found ", true, 404, "Not Found"},
        {"http/1.0 200 OK", true, 200, "OK"},
        {"HTTP/2 200 \r\n", true, 200, ""},  // as the HTTP stack hands on an HTTP/2 answer
        {"HTTP/1.1 500", true, 500, ""},
        {"HTTP/1.1 099 Low", false, 0, ""},
        {"HTTP/1.1 200OK", false, 0, ""},
        {"HTTP/1.1 2000 OK", false, 0, ""},
        {"HTTP/x.1 200 OK", false, 0, ""},
        {"HTTP/1. 200 OK", false, 0, ""},
        {"HTTP/1.1", false, 0, ""},
        {"Content-Length: 5", false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto line = platform::ParseHttpStatusLine(c.line);
        ASSERT_EQ(line.has_value(), c.ok);
        if (!line) continue;
        EXPECT_EQ(line->status, c.status);
        EXPECT_EQ(line->reason, c.reason);
    }
}

// These cases put the limit at 18 digits: 999999999999999999 is a value, while 1000000000000000000
// is kTooLarge even though it would fit in an int64. Comma-separated equal values collapse to one.
// Signs, hex, empty elements and inner blanks are kNotANumber.
TEST(HttpHeadTest, ContentLengthValues) {
    using State = HttpContentLength::State;
    struct Case {
        std::string value;
        State state;
        std::int64_t length;
    };
    const std::vector<Case> cases = {
        {"0", State::kValue, 0},
        {"55", State::kValue, 55},
        {"5, 5", State::kValue, 5},
        {"5 ,5,5", State::kValue, 5},
        {"999999999999999999", State::kValue, 999999999999999999LL},
        {"-5", State::kNotANumber, -1},
        {"+5", State::kNotANumber, -1},
        {"abc", State::kNotANumber, -1},
        {"1 2", State::kNotANumber, -1},
        {"", State::kNotANumber, -1},
        {"5,", State::kNotANumber, -1},
        {"0x10", State::kNotANumber, -1},
        {"5, 6", State::kConflicting, -1},
        {"1000000000000000000", State::kTooLarge, -1},
        {"99999999999999999999999999", State::kTooLarge, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const HttpContentLength length = platform::ParseContentLengthValue(c.value);
        EXPECT_EQ(length.state, c.state);
        EXPECT_EQ(length.value, c.length);
        // text keeps the raw value as given, whatever the state.
        EXPECT_EQ(length.text, c.value);
    }
    // Across fields: the first fault counts, equal repeats are one value.
    const auto read = [](const std::string& fields) {
        // "X\r\n" stands in the start-line position, so every following line is read as a field.
        // The extra "\r\n" ends the head.
        return platform::ReadContentLength(platform::ParseHttpFields("X\r\n" + fields + "\r\n"));
    };
    EXPECT_EQ(read("Content-Length: 5\r\ncontent-length: 5\r\n").value, 5);
    EXPECT_EQ(read("Content-Length: 5\r\nContent-Length: 6\r\n").state, State::kConflicting);
    // The first Content-Length is not a number, so that fault wins even though the later value is
    // valid.
    EXPECT_EQ(read("Content-Length: x\r\nContent-Length: 6\r\n").state, State::kNotANumber);
    EXPECT_EQ(read("Server: y\r\n").state, State::kAbsent);
}

// fields counts the fields kept before the first faulty line. In the folded and control-byte
// cases, the Host field still counts as one.
TEST(HttpHeadTest, FieldsAndTheirFaults) {
    using Fault = HttpFields::Fault;
    struct Case {
        const char* name;
        std::string lines;
        Fault fault;
        std::size_t fields;
    };
    const std::vector<Case> cases = {
        {"proper fields", "Host: a\r\nX-Y:b\r\n", Fault::kNone, 2},
        {"no colon", "Host a\r\n", Fault::kNoName, 0},
        {"nothing before the colon", ": a\r\n", Fault::kNoName, 0},
        {"blank before the colon", "Host : a\r\n", Fault::kNameNotToken, 0},
        {"separator in the name", "Ho(st): a\r\n", Fault::kNameNotToken, 0},
        {"folded without colon", "Host: a\r\n b\r\n", Fault::kNoName, 1},
        {"folded with colon", "Host: a\r\n b: c\r\n", Fault::kNameNotToken, 1},
        {"control byte in the value", std::string("Host: a\x01z\r\n"), Fault::kControlInValue, 1},
        {"tab in the value", "Host: a\tb\r\n", Fault::kNone, 1},
        {"first fault counts", "Host a\r\nX y: 1\r\n", Fault::kNoName, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpFields fields =
            platform::ParseHttpFields("GET / HTTP/1.1\r\n" + c.lines + "\r\n");
        EXPECT_EQ(fields.fault, c.fault);
        EXPECT_EQ(fields.fields.size(), c.fields);
    }
    // ParseHttpFieldLine trims the blanks around the value and drops the line end. It yields
    // nothing for a status line, a line starting with a blank, or an empty line.
    const auto one = platform::ParseHttpFieldLine("Content-Length:  7 \r\n");
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->name, "Content-Length");
    EXPECT_EQ(one->value, "7");
    EXPECT_FALSE(platform::ParseHttpFieldLine("HTTP/1.1 200 OK\r\n").has_value());
    EXPECT_FALSE(platform::ParseHttpFieldLine(" folded: x").has_value());
    EXPECT_FALSE(platform::ParseHttpFieldLine("\r\n").has_value());
}

// A request line is method, target and version separated by single spaces, and only HTTP/1.x is
// accepted. An extra space, whether doubled or inside the target, gives kTargetEmpty. minor is
// checked only when there is no fault.
TEST(HttpHeadTest, RequestLines) {
    using Fault = HttpRequestLine::Fault;
    struct Case {
        std::string line;
        Fault fault;
        int minor;
    };
    const std::vector<Case> cases = {
        {"POST /isapi/RdaHttp.dll/Rda?&127.0.0.1&9406 HTTP/1.0", Fault::kNone, 0},
        {"GET /a HTTP/1.1\r\n", Fault::kNone, 1},
        {"GET /a", Fault::kShape, 1},
        {" /a HTTP/1.1", Fault::kShape, 1},
        {"GE(T /a HTTP/1.1", Fault::kMethodNotToken, 1},
        {"GET  HTTP/1.1", Fault::kTargetEmpty, 1},
        {"GET /a b HTTP/1.1", Fault::kTargetEmpty, 1},
        {std::string("GET /a\x01 HTTP/1.1"), Fault::kTargetControl, 1},
        {"GET /a HTTP/2.0", Fault::kVersionUnsupported, 1},
        {"GET /a FTP/1.0", Fault::kNoVersion, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The first case's target carries an IP-style query, which must still pass as a plain
        // target.
        const HttpRequestLine line = platform::ParseHttpRequestLine(c.line);
        EXPECT_EQ(line.fault, c.fault);
        if (c.fault == Fault::kNone) {
            EXPECT_EQ(line.minor, c.minor);
            EXPECT_FALSE(line.method.empty());
            EXPECT_FALSE(line.target.empty());
        }
    }
}

// The status line is 17 bytes, hence fed starts at 17, and each filler line is 42 bytes. The
// reader must turn kTooLong during the Feed that crosses the cap, and 4 * cap only guards against
// a hang. With cap 64: 17 + 42 = 59 is still under the cap, and the next line brings it to 101,
// which is less than 64 + 42 = 106.
TEST(HttpHeadTest, AHeadWithoutEndIsRefusedAtItsCapAndNoByteLater) {
    for (const std::size_t cap :
         {std::size_t{64}, std::size_t{1024}, platform::kHttpMaxHeadBytes}) {
        SCOPED_TRACE(cap);
        HttpHeadReader reader(HttpMessage::kResponse, cap);
        reader.Feed("HTTP/1.1 200 OK\r\n");
        const std::string field = "X-Filler: " + std::string(30, 'a') + "\r\n";
        std::size_t fed = 17;
        while (reader.GetState() == HttpHeadReader::State::kIncomplete && fed < 4 * cap) {
            reader.Feed(field);
            fed += field.size();
        }
        EXPECT_EQ(reader.GetState(), HttpHeadReader::State::kTooLong);
        EXPECT_LT(fed, cap + field.size());
        // The reader holds at most one byte past its cap.
        EXPECT_LE(reader.Size(), cap + 1);
    }
    // A cap above the limit is held to it.
    EXPECT_EQ(HttpHeadReader(HttpMessage::kRequest, 1 << 30).MaxHead(),
              platform::kHttpMaxHeadBytes);

    // A head that ends exactly at its cap is whole; one byte more is too long.
    const std::string head = "HTTP/1.1 200 OK\r\nX: " + std::string(40, 'a') + "\r\n\r\n";
    // With the cap set to exactly the head's size, the head is accepted and the trailing "body" is
    // left. A cap one byte smaller rejects the same head.
    HttpHeadReader exact(HttpMessage::kResponse, head.size());
    EXPECT_EQ(exact.Feed(head + "body"), head.size());
    EXPECT_TRUE(exact.Complete());
    HttpHeadReader under(HttpMessage::kResponse, head.size() - 1);
    under.Feed(head);
    EXPECT_EQ(under.GetState(), HttpHeadReader::State::kTooLong);
}

// For a request, leading empty lines are consumed and counted in Size but left out of Text. For a
// response, an empty line first, whether CRLF or a lone LF, gives kBlankFirst.
TEST(HttpHeadTest, EmptyLinesBeforeARequestArePassedOverButNotBeforeAResponse) {
    const std::string request = "\r\n\r\nGET /a HTTP/1.1\r\nHost: x\r\n\r\n";
    HttpHeadReader reader(HttpMessage::kRequest);
    EXPECT_EQ(reader.Feed(request + "body"), request.size());
    ASSERT_TRUE(reader.Complete());
    EXPECT_EQ(reader.Size(), request.size());
    EXPECT_EQ(reader.Text(), "GET /a HTTP/1.1\r\nHost: x\r\n\r\n");
    // HttpStartLine gives the first line of the head without its line end.
    EXPECT_EQ(platform::HttpStartLine(reader.Text()), "GET /a HTTP/1.1");

    for (const std::string bytes : {"\r\nHTTP/1.1 200 OK\r\n\r\n", "\nHTTP/1.1 200 OK\r\n\r\n"}) {
        HttpHeadReader response(HttpMessage::kResponse);
        response.Feed(bytes);
        EXPECT_EQ(response.GetState(), HttpHeadReader::State::kBlankFirst);
    }
}

// A lone LF anywhere in a request head gives kBareLineFeed: in the start line, a field, the
// closing empty line or a leading empty line. After that, Feed takes nothing.
TEST(HttpHeadTest, ARequestLineEndsInCrLfAResponseLineMayEndInLfAlone) {
    const std::vector<std::string> heads = {
        "GET /a HTTP/1.1\nHost: x\r\n\r\n",
        "GET /a HTTP/1.1\r\nHost: x\n\r\n",
        "GET /a HTTP/1.1\r\nHost: x\r\n\n",
        "\nGET /a HTTP/1.1\r\n\r\n",
    };
    for (const std::string& head : heads) {
        SCOPED_TRACE(head);
        HttpHeadReader request(HttpMessage::kRequest);
        request.Feed(head);
        EXPECT_EQ(request.GetState(), HttpHeadReader::State::kBareLineFeed);
        EXPECT_EQ(request.Feed("\r\n\r\n"), 0u);
        // A head starting with LF has no start line to replace, so it has no response counterpart.
        if (head.front() == '\n') continue;
        // The same bytes as an answer are a whole head.
        const std::string response = "HTTP/1.1 200 OK" + head.substr(head.find_first_of("\r\n"));
        HttpHeadReader reader(HttpMessage::kResponse);
        EXPECT_EQ(reader.Feed(response), response.size());
        EXPECT_TRUE(reader.Complete());
    }
}

// The first Feed stops at the end of the 100 head and leaves the rest. After Reset, the remaining
// bytes from used onward form the 200 head, and what follows it is just the body "ok".
TEST(HttpHeadTest, ResetReadsTheHeadAfterAnInterimAnswer) {
    const std::string bytes =
        "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    HttpHeadReader reader(HttpMessage::kResponse);
    std::size_t used = reader.Feed(bytes);
    ASSERT_TRUE(reader.Complete());
    EXPECT_EQ(platform::ParseHttpResponseHead(reader.Text()).status, 100);
    reader.Reset();
    used += reader.Feed(std::string_view(bytes).substr(used));
    ASSERT_TRUE(reader.Complete());
    EXPECT_EQ(platform::ParseHttpResponseHead(reader.Text()).status, 200);
    EXPECT_EQ(bytes.substr(used), "ok");
}

}  // namespace
