// Letter case of single-byte text: ASCII letters fold, every other byte stays as it is.
#include "platform/ascii.h"

#include <gtest/gtest.h>

namespace {

TEST(Ascii, OnlyAsciiLettersFold) {
    EXPECT_EQ(platform::ToLowerAscii("HTTP/1.0 Content-Length: 7"), "http/1.0 content-length: 7");
    EXPECT_EQ(platform::ToUpperAscii("localhost@[z]"), "LOCALHOST@[Z]");
    // Bytes above 0x7F (a code-page letter) and the neighbours of the letter ranges stay.
    const std::string bytes = "\xC4\xE4@[`{";
    EXPECT_EQ(platform::ToLowerAscii(bytes), bytes);
    EXPECT_EQ(platform::ToUpperAscii(bytes), bytes);
}

TEST(Ascii, Comparisons) {
    struct Case {
        const char* a;
        const char* b;
        bool equal, startsWith, endsWith;
    };
    const std::vector<Case> cases = {
        {"Content-Length", "content-length", true, true, true},
        {"HTTP/1.1 200", "http/", false, true, false},
        {"host.INVALID", "invalid", false, false, true},
        {"\xC4x", "\xE4x", false, false, false},  // not ASCII letters: not the same
        {"", "", true, true, true},
        {"ab", "abc", false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::EqualsNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(platform::StartsWithNoCase(c.a, c.b), c.startsWith) << c.a << " / " << c.b;
        EXPECT_EQ(platform::EndsWithNoCase(c.a, c.b), c.endsWith) << c.a << " / " << c.b;
    }
}

}  // namespace
