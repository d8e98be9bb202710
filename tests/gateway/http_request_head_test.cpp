// The gateway's HTTP request head reader over bytes: what it takes, what it refuses and with
// which status, before any body byte is read.
#include "gateway/http_request_head.h"

#include <gtest/gtest.h>

namespace server {
namespace {

using State = HttpHeadResult::State;

// A head past this many bytes is refused with 431 even before its blank line arrives.
constexpr std::size_t kMaxHead = 1024;
// Content-Length 1001 exceeds this limit and gets 413.
constexpr std::int64_t kMaxBody = 1000;

TEST(HttpRequestHead, TheClientsRequestsAreRead) {
    const std::string winInet =
        "POST /isapi/RdaHttp.dll/RDA?127.0.0.1&9406&20 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Accept: application/octet-stream\r\nContent-Length: 55\r\nExpect: 100-continue\r\n\r\n";
    // `headBytes` counts only the head, not the appended "body", so the caller reads the body
    // starting from that offset.
    HttpHeadResult r = ParseHttpRequestHead(winInet + "body", kMaxHead, kMaxBody);
    ASSERT_EQ(r.state, State::kComplete) << r.reason;
    EXPECT_EQ(r.headBytes, winInet.size());
    EXPECT_EQ(r.head.method, "POST");
    EXPECT_EQ(r.head.target, "/isapi/RdaHttp.dll/RDA?127.0.0.1&9406&20");
    EXPECT_EQ(r.contentLength, 55);
    // HTTP/1.1 stays alive unless it sends `Connection: close`.
    EXPECT_TRUE(r.keepAlive);
    EXPECT_TRUE(r.expectContinue);
    // Field names are looked up without regard to case: "host" finds "Host".
    EXPECT_EQ(r.head.Field("host"), "127.0.0.1");

    // The socket's own HTTP/1.0 carrier: kept alive only because it asks.
    const std::string own =
        "POST /isapi/RdaHttp.dll/Rda?&127.0.0.1&9406 HTTP/1.0\r\nAccept: */*\r\n"
        "Connection: Keep-Alive\r\nContent-Length: 55\r\n\r\n";
    r = ParseHttpRequestHead(own, kMaxHead, kMaxBody);
    ASSERT_EQ(r.state, State::kComplete);
    EXPECT_EQ(r.head.minorVersion, 0);
    EXPECT_TRUE(r.keepAlive);
    EXPECT_FALSE(r.expectContinue);
    r = ParseHttpRequestHead("GET /a HTTP/1.0\r\n\r\n", kMaxHead, kMaxBody);
    EXPECT_FALSE(r.keepAlive);
    r = ParseHttpRequestHead("GET /a HTTP/1.1\r\nConnection: close\r\n\r\n", kMaxHead, kMaxBody);
    EXPECT_FALSE(r.keepAlive);

    // Not yet whole.
    EXPECT_EQ(ParseHttpRequestHead(winInet.substr(0, 40), kMaxHead, kMaxBody).state,
              State::kIncomplete);
}

TEST(HttpRequestHead, WhatIsRefusedAndWithWhichStatus) {
    struct Case {
        std::string head;
        int status;
    };
    const std::string post = "POST /x HTTP/1.1\r\nHost: h\r\n";
    // Content-Length must be plain digits, appear once and carry no sign or list. An overflowing
    // value counts as too large (413), not malformed. Chunked transfer gets 501, a POST without a
    // length 411, any other `Expect` 417, and HTTP/2.0 505; bare LF line ends are refused.
    const std::vector<Case> cases = {
        {post + "Content-Length: -5\r\n\r\n", 400},
        {post + "Content-Length: +5\r\n\r\n", 400},
        {post + "Content-Length: abc\r\n\r\n", 400},
        {post + "Content-Length: 1 2\r\n\r\n", 400},
        {post + "Content-Length:\r\n\r\n", 400},
        {post + "Content-Length: 5\r\nContent-Length: 6\r\n\r\n", 400},
        {post + "Content-Length: 1001\r\n\r\n", 413},
        {post + "Content-Length: 99999999999999999999999999\r\n\r\n", 413},
        {post + "Transfer-Encoding: chunked\r\n\r\n", 501},
        {post + "\r\n", 411},
        {post + "Expect: something\r\nContent-Length: 1\r\n\r\n", 417},
        {"POST /x HTTP/2.0\r\n\r\n", 505},
        {"POST /x\r\n\r\n", 400},
        {"POST  HTTP/1.1\r\n\r\n", 400},
        {"GET /a b HTTP/1.1\r\n\r\n", 400},
        {"GET /a HTTP/1.1\r\nno colon\r\n\r\n", 400},
        {"GET /a HTTP/1.1\r\nBad Name: x\r\n\r\n", 400},
        {"GET /a HTTP/1.1\r\nX: a\x01z\r\n\r\n", 400},
        {"GET /" + std::string(kMaxHead, 'a'), 431},
        {"GET /a HTTP/1.1\nHost: h\r\n\r\n", 400},
        {"GET /a HTTP/1.1\r\nHost: h\n\n", 400},
        {post + "Content-Length: 5, 5\r\n\r\n", 400},
    };
    for (const Case& c : cases) {
        const HttpHeadResult r = ParseHttpRequestHead(c.head, kMaxHead, kMaxBody);
        EXPECT_EQ(r.state, State::kRefused) << c.head.substr(0, 80);
        EXPECT_EQ(r.status, c.status) << c.head.substr(0, 80) << ": " << r.reason;
        // Every refusal carries a reason text.
        EXPECT_FALSE(r.reason.empty());
    }
    // The reason quotes the offending value.
    EXPECT_EQ(ParseHttpRequestHead(post + "Content-Length: -5\r\n\r\n", kMaxHead, kMaxBody).reason,
              "the Content-Length is not a number: -5");
}

TEST(HttpRequestHead, PathsAreDecoded) {
    // The query is dropped before decoding, so its bad `%zz` is ignored. `%5C` becomes a
    // backslash, and `%2f` in either case becomes `/` with `..` left in place; a truncated or
    // non-hex escape gives `nullopt`.
    EXPECT_EQ(DecodedPath("/Extranet%5CWebTolm.exe?x=%zz"), "/Extranet\\WebTolm.exe");
    EXPECT_EQ(DecodedPath("/a%2f..%2Fb"), "/a/../b");
    EXPECT_EQ(DecodedPath("/bad%2"), std::nullopt);
    EXPECT_EQ(DecodedPath("/bad%g0"), std::nullopt);
    EXPECT_STREQ(HttpReasonPhrase(404), "Not Found");
    EXPECT_STREQ(HttpReasonPhrase(408), "Request Timeout");
}

}  // namespace
}  // namespace server
