// The command-line reader shared by the programs: flags, options with values, plain arguments,
// help, and the first argument that cannot be used.
#include "platform/option_parser.h"

#include <gtest/gtest.h>

namespace {

using Kind = platform::OptionParser::Outcome::Kind;

struct Seen {
    bool verbose = false;
    std::string port;
    std::vector<std::string> plain;
};

platform::OptionParser ParserFor(Seen& seen) {
    platform::OptionParser parser;
    parser.Flag("--verbose", [&seen] { seen.verbose = true; });
    parser.Value(
        "--port",
        [&seen](const std::string& value) -> std::string {
            long long n = 0;
            if (!platform::ParseBoundedInt(value, 0, 65535, n)) return "not a port: " + value;
            seen.port = value;
            return {};
        },
        "a port number");
    parser.Plain([&seen](const std::string& argument) {
        if (seen.plain.size() == 1) return false;  // takes one plain argument only
        seen.plain.push_back(argument);
        return true;
    });
    return parser;
}

TEST(OptionParser, ReadsEveryArgumentInOrder) {
    Seen seen;
    auto outcome = ParserFor(seen).Parse({"--verbose", "SELECT 1", "--port", "--verbose"});
    // A value is the next argument, whatever it looks like: here it is refused as a port.
    EXPECT_EQ(outcome.kind, Kind::kBadValue);
    EXPECT_EQ(outcome.argument, "--port");
    EXPECT_EQ(outcome.reason, "not a port: --verbose");
    EXPECT_TRUE(outcome.Failed());

    Seen ok;
    outcome = ParserFor(ok).Parse({"-x", "--port", "9406", "--verbose"});
    EXPECT_EQ(outcome.kind, Kind::kDone);
    EXPECT_FALSE(outcome.Failed());
    EXPECT_TRUE(ok.verbose);
    EXPECT_EQ(ok.port, "9406");
    EXPECT_EQ(ok.plain, (std::vector<std::string>{"-x"}));
}

TEST(OptionParser, StopsAtTheFirstArgumentItCannotUseOrAtHelp) {
    struct Case {
        std::vector<std::string> args;
        Kind kind;
        std::string argument;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {{}, Kind::kDone, "", ""},
        {{"--colour", "red"}, Kind::kUnknown, "--colour", ""},
        {{"one", "two"}, Kind::kUnknown, "two", ""},
        {{"--verbose", "--port"}, Kind::kMissingValue, "--port", "a port number"},
        {{"--help", "--colour"}, Kind::kHelp, "--help", ""},
        {{"-h"}, Kind::kHelp, "-h", ""},
        {{"--colour", "--help"}, Kind::kUnknown, "--colour", ""},
        {{"--port", "70000", "--help"}, Kind::kBadValue, "--port", "not a port: 70000"},
    };
    for (const Case& c : cases) {
        Seen seen;
        const auto outcome = ParserFor(seen).Parse(c.args);
        EXPECT_EQ(outcome.kind, c.kind) << testing::PrintToString(c.args);
        EXPECT_EQ(outcome.argument, c.argument) << testing::PrintToString(c.args);
        EXPECT_EQ(outcome.reason, c.reason) << testing::PrintToString(c.args);
    }
    // Without a plain handler, a plain argument is unknown.
    platform::OptionParser bare;
    EXPECT_EQ(bare.Parse({"stray"}).kind, Kind::kUnknown);
}

TEST(OptionParser, BoundedNumbers) {
    struct Case {
        std::string text;
        long long min, max;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"0", 0, 65535, true},      {"65535", 0, 65535, true},
        {"65536", 0, 65535, false}, {"", 0, 10, false},
        {"12abc", 0, 100, false},   {" 1", 0, 10, false},
        {"-0", 0, 10, false},       {"+1", 0, 10, false},
        {"-7", -10, 10, true},      {"99999999999999999999", 0, 1LL << 40, false},
    };
    for (const Case& c : cases) {
        long long out = 42;
        EXPECT_EQ(platform::ParseBoundedInt(c.text, c.min, c.max, out), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(out, 42) << "a refused text leaves the target alone: " << c.text;
        }
    }
    long long out = 0;
    ASSERT_TRUE(platform::ParseBoundedInt("-7", -10, 10, out));
    EXPECT_EQ(out, -7);
}

}  // namespace
