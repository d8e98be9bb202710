#pragma once
// The head of an HTTP/1.x message (start line and header fields up to the blank line) and what it
// says about the body after it, read from bytes without any I/O. Every HTTP head this product
// reads goes through here: the module download's answers, the web-server route's replies (both
// carriers) and the gateway's requests, so they all keep to one set of limits. Nothing here
// raises or answers: a fault comes back as a value, and each user turns it into its own error
// text or status.
//
// A response's lines end in LF with an optional CR before it (RFC 9112 2.2 lets a recipient take
// a bare LF, and web servers have sent them). A request's end in CR LF only: a server that reads a
// bare LF as a line end where a proxy in front of it does not would see fields the proxy never
// saw. Header names match without regard to case.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// ---- Limits: the one set every HTTP reader of the product keeps ----

// A head whose blank line has not come within this many bytes (the blank line and any empty lines
// before a request's line included) is refused. 64 KiB: what the module download has always taken
// from web servers and proxies, which may add many and long fields (cookies, policies) in front of
// it; the web-server route used 16 KiB, and its replies from the gateway are a few hundred bytes,
// so the larger cap refuses no reply it took. A reader may be given a smaller cap (the gateway
// holds heads of many clients at once and has its own, smaller, setting); never a larger one.
inline constexpr std::size_t kHttpMaxHeadBytes = 64 * 1024;
// The most decimal digits a Content-Length may have: 18 digits stay below 2^63, so the value never
// overflows. A longer one is "too large" rather than "not a number", so a server can still answer
// it with 413. The route's own reader took only 16; 18 is the download's, whose "no room for
// 999999999999999999 bytes" shows the user the size that was announced.
inline constexpr std::size_t kHttpMaxLengthDigits = 18;

// ---- Cutting a head out of arriving bytes ----

enum class HttpMessage { kRequest, kResponse };

class HttpHeadReader {
  public:
    enum class State {
        kIncomplete,    // the blank line has not come yet
        kComplete,      // Text() holds the head up to and including its blank line
        kTooLong,       // no blank line within the cap
        kBlankFirst,    // a response that begins with an empty line
        kBareLineFeed,  // a request with a line that ends in LF without CR
    };

    // `maxHead` is held to kHttpMaxHeadBytes.
    explicit HttpHeadReader(HttpMessage kind, std::size_t maxHead = kHttpMaxHeadBytes);

    // Takes bytes and returns how many of them belong to the head: all of them while it has not
    // ended, fewer when the blank line is among them (the rest is body). Once the state is no
    // longer kIncomplete, takes nothing. Empty lines before a request's line are passed over
    // (RFC 9112 2.2) but count towards the cap.
    std::size_t Feed(std::string_view bytes);

    State GetState() const { return state_; }
    bool Complete() const { return state_ == State::kComplete; }
    // The head from its start line on (without empty lines before a request's line).
    std::string_view Text() const { return std::string_view(text_).substr(start_); }
    // Every byte taken so far, empty lines before a request's line included.
    std::size_t Size() const { return text_.size(); }
    std::size_t MaxHead() const { return maxHead_; }
    // Ready for the next head (after an interim 1xx answer, or on a connection kept alive).
    void Reset();

  private:
    HttpMessage kind_;
    std::size_t maxHead_;
    State state_ = State::kIncomplete;
    std::string text_;
    std::size_t start_ = 0;      // where the start line begins
    std::size_t lineStart_ = 0;  // where the line still being read begins
    std::size_t scanned_ = 0;    // bytes searched for a line end without finding one
};

// ---- The lines of a head ----

// The first line of a head, without its line end (LF, or CR LF); the whole text when there is no
// LF.
std::string_view HttpStartLine(std::string_view head);

struct HttpStatusLine {
    int major = 1;
    int minor = 1;
    int status = 0;
    // Without the blanks around it.
    std::string reason;
};

// "HTTP/" DIGIT ["." DIGIT] SP 3DIGIT [SP reason], a line end after it ignored. "HTTP" in any
// case, as the route's replies have always been recognised; the version without minor digit is
// what the HTTP stack hands on for HTTP/2. A code below 100 is no status. Nullopt when the line is
// not a status line.
std::optional<HttpStatusLine> ParseHttpStatusLine(std::string_view line);

struct HttpRequestLine {
    enum class Fault {
        kNone,
        kShape,               // not METHOD SP TARGET SP VERSION
        kMethodNotToken,      //
        kTargetEmpty,         // empty, or a space inside
        kTargetControl,       // a control byte or DEL in the target
        kVersionUnsupported,  // HTTP/ something other than 1.0 and 1.1
        kNoVersion,           // no HTTP version at all
    };
    Fault fault = Fault::kNone;
    std::string method;
    std::string target;
    int minor = 1;  // HTTP/1.<minor>
};

HttpRequestLine ParseHttpRequestLine(std::string_view line);

struct HttpField {
    std::string name;
    std::string value;  // without the blanks around it
};

struct HttpFields {
    // A line that is no proper field (RFC 9110 5, RFC 9112 5). A request with one is refused; a
    // response's reader leaves the line out and goes on.
    enum class Fault {
        kNone,
        kNoName,          // no colon, or nothing before it
        kNameNotToken,    // a blank or separator in the name ("Name :" too)
        kControlInValue,  // a control byte other than HTAB, or DEL, in the value
    };
    std::vector<HttpField> fields;
    // The first faulty line's fault.
    Fault fault = Fault::kNone;
    // A line that begins with a blank continues the field before it (obsolete folding); it is
    // joined to it with one space, and counted as kNoName or kNameNotToken above.
    bool folded = false;

    // The value of the first field of that name, or nullopt.
    std::optional<std::string> Get(std::string_view name) const;
};

// The header fields of a complete head (the lines after its start line, up to the blank line).
// A field whose name is not a token is left out; one with a control byte in its value stays.
HttpFields ParseHttpFields(std::string_view head);

// One field line as the HTTP stack hands them on one at a time (its line end ignored); nullopt
// for a line that is no field.
std::optional<HttpField> ParseHttpFieldLine(std::string_view line);

// ---- What the head says about the body ----

struct HttpContentLength {
    enum class State {
        kAbsent,
        kValue,        // `value` holds it
        kNotANumber,   // empty, a sign, a blank or anything else but digits in an item
        kTooLarge,     // digits only, but more than kHttpMaxLengthDigits of them
        kConflicting,  // values that disagree, in one field or several
    };
    State state = State::kAbsent;
    std::int64_t value = -1;
    // The field's value (kValue, kNotANumber, kTooLarge: the one at fault).
    std::string text;
};

// One Content-Length value: 1*DIGIT, or a list of equal ones ("5, 5", RFC 9110 8.6), blanks
// around items allowed.
HttpContentLength ParseContentLengthValue(std::string_view value);
// Every Content-Length field of a head, in order: the first fault stops the reading.
HttpContentLength ReadContentLength(const HttpFields& fields);

// How the body after a head ends.
enum class HttpBodyFraming {
    kNone,        // 1xx, 204 and 304 answers carry no body
    kLength,      // Content-Length bytes
    kChunked,     // chunked transfer coding (see platform/http_chunked.h)
    kUntilClose,  // everything until the server closes
};

// A response head as a whole: its status line, fields and framing, and the first fault met.
struct HttpResponseHead {
    enum class Fault {
        kNone,
        kNoStatusLine,   // the head is empty
        kStatusLine,     // the first line is not a status line
        kContentLength,  // `length` is not a usable value (not a number, too large, conflicting)
    };
    Fault fault = Fault::kNone;
    std::string statusLine;  // the first line as it came (for error texts)
    int status = 0;          // 0 with kNoStatusLine and kStatusLine
    std::string reason;
    HttpFields fields;
    HttpContentLength length;
    // The Content-Length value; -1 when there is no usable one or Transfer-Encoding overrides it.
    std::int64_t contentLength = -1;
    // Transfer-Encoding is there (with or without chunked as its last coding).
    bool transferEncoded = false;
    bool chunked = false;
    // A fault in the Content-Length leaves the body running until close.
    HttpBodyFraming framing = HttpBodyFraming::kUntilClose;
};

// Reads a complete response head (as HttpHeadReader cut it; the blank line may be there or not).
// A transfer coding overrides any Content-Length (RFC 9112 6.3); the last coding being chunked
// makes the body chunked, any other runs until close.
HttpResponseHead ParseHttpResponseHead(std::string_view head);

}  // namespace platform
