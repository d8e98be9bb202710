// The command-line reader shared by the programs: flags, options with values, plain arguments,
// help, and the first argument that cannot be used.
#include "platform/option_parser.h"

#include <gtest/gtest.h>

#include <chrono>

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

// A table of every kind of row, the way a program declares its options.
struct Settings {
    bool verbose = false;
    bool echo = true;
    std::string name = "default";
    std::string note = "default";
    int port = 0;
    std::chrono::milliseconds wait{0};
    std::string colour;
    std::vector<std::string> pairs;
};

platform::OptionTable TableFor(Settings& s) {
    namespace option = platform::option;
    platform::OptionTable table("{name} needs {needs}");
    table.Add({
        {"--verbose", "", option::Set(s.verbose), "say more"},
        {"--no-echo", "", option::Set(s.echo, false), "stay quiet\nabout it"},
        {"--name", "TEXT", option::Into(s.name), "who", "a name"},
        {"--note", "TEXT", option::Into(s.note, true), "", "a note"},
        {"--port", "N", option::Whole(1, 65535, s.port), "TCP port", "a port from 1 to 65535",
         "not a port number: {value}"},
        {"--wait", "S", option::Time(0, 60, s.wait, std::chrono::seconds(1)),
         "\nseconds to wait\n(default 0)", "seconds"},
        {"--colour", "red|blue",
         option::Choice{{{"red", [&s] { s.colour = "R"; }}, {"blue", [&s] { s.colour = "B"; }}}},
         "a colour", "red or blue", "{name} needs {needs}, got {value}"},
        {"--pair", "A:B", option::Custom{[&s](const std::string& v) {
             if (v.find(':') == std::string::npos) return false;
             s.pairs.push_back(v);
             return true;
         }},
         "a pair", "A:B"},
        {"", "", option::HelpOnly{}, ""},
        {"", "", option::HelpOnly{}, "Odd ones:"},
        {"--cert C --key K", "", option::HelpOnly{}, "two described together"},
        {"--help", "", option::HelpOnly{}, "this text"},
        {"--a-very-long-option-name", "N", option::Whole(0, 1, s.port), "beside it anyway"},
    });
    return table;
}

TEST(OptionTable, EveryKindOfRowTakesItsValue) {
    Settings s;
    const auto outcome = TableFor(s).Parse({"--verbose", "--no-echo", "--name", "ann", "--note", "",
                                            "--port", "9406", "--wait", "3", "--colour", "blue",
                                            "--pair", "x:y", "--pair", "1:2"});
    EXPECT_EQ(outcome.kind, Kind::kDone);
    EXPECT_TRUE(s.verbose);
    EXPECT_FALSE(s.echo);
    EXPECT_EQ(s.name, "ann");
    EXPECT_EQ(s.note, "");
    EXPECT_EQ(s.port, 9406);
    EXPECT_EQ(s.wait, std::chrono::seconds(3));
    EXPECT_EQ(s.colour, "B");
    EXPECT_EQ(s.pairs, (std::vector<std::string>{"x:y", "1:2"}));
}

TEST(OptionTable, RefusalsAreWordedByTheRowOrTheTable) {
    struct Case {
        std::vector<std::string> args;
        Kind kind;
        std::string argument;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {{"--name", ""}, Kind::kBadValue, "--name", "--name needs a name"},
        {{"--port", "0"}, Kind::kBadValue, "--port", "not a port number: 0"},
        {{"--port", "65536"}, Kind::kBadValue, "--port", "not a port number: 65536"},
        {{"--wait", "61"}, Kind::kBadValue, "--wait", "--wait needs seconds"},
        {{"--colour", "green"},
         Kind::kBadValue,
         "--colour",
         "--colour needs red or blue, got green"},
        // The value is put in as given, even when it looks like a placeholder.
        {{"--colour", "{name}"},
         Kind::kBadValue,
         "--colour",
         "--colour needs red or blue, got {name}"},
        {{"--pair", "xy"}, Kind::kBadValue, "--pair", "--pair needs A:B"},
        {{"--port"}, Kind::kMissingValue, "--port", "a port from 1 to 65535"},
        {{"--verbose", "x"}, Kind::kUnknown, "x", ""},
        // Help lines are no options.
        {{"--cert C --key K"}, Kind::kUnknown, "--cert C --key K", ""},
        {{"--help", "--port", "0"}, Kind::kHelp, "--help", ""},
    };
    for (const Case& c : cases) {
        Settings s;
        const auto outcome = TableFor(s).Parse(c.args);
        EXPECT_EQ(outcome.kind, c.kind) << testing::PrintToString(c.args);
        EXPECT_EQ(outcome.argument, c.argument) << testing::PrintToString(c.args);
        EXPECT_EQ(outcome.reason, c.reason) << testing::PrintToString(c.args);
    }
    // A refused value leaves the setting as it was.
    Settings s;
    TableFor(s).Parse({"--port", "70000"});
    EXPECT_EQ(s.port, 0);
}

TEST(OptionTable, HelpComesFromTheRowsInTheirOrder) {
    Settings s;
    EXPECT_EQ(TableFor(s).Help(),
              "  --verbose              say more\n"
              "  --no-echo              stay quiet\n"
              "                         about it\n"
              "  --name TEXT            who\n"
              "  --port N               TCP port\n"
              "  --wait S\n"
              "                         seconds to wait\n"
              "                         (default 0)\n"
              "  --colour red|blue      a colour\n"
              "  --pair A:B             a pair\n"
              "\n"
              "Odd ones:\n"
              "  --cert C --key K       two described together\n"
              "  --help                 this text\n"
              "  --a-very-long-option-name N  beside it anyway\n");
}

TEST(OptionTable, PlainArgumentsGoToTheirHandler) {
    Settings s;
    std::vector<std::string> plain;
    platform::OptionTable table = TableFor(s);
    table.Plain([&plain](const std::string& a) {
        plain.push_back(a);
        return true;
    });
    EXPECT_EQ(table.Parse({"SELECT 1", "--verbose"}).kind, Kind::kDone);
    EXPECT_EQ(plain, (std::vector<std::string>{"SELECT 1"}));
    EXPECT_EQ(TableFor(s).Parse({"SELECT 1"}).kind, Kind::kUnknown);
}

}  // namespace
