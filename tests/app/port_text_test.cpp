// The one port check: which values are ports, what an error says, and how the window's edits
// and the command line's options read their text.
#include "app/port_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace installer;

constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

TEST(PortCheckTest, OnlyOneTo65535IsAPortAndTheErrorNamesSourceAndValue) {
    struct Case {
        std::int64_t value;
        std::optional<std::uint16_t> port;
    };
    const std::vector<Case> cases = {
        {1, 1},
        {21, 21},
        {9406, 9406},
        {65535, 65535},
        {0, std::nullopt},
        {-1, std::nullopt},
        {65536, std::nullopt},                       // 0 in 16 bits
        {70000, std::nullopt},                       // 4464 in 16 bits
        {-65535, std::nullopt},                      // 1 in 16 bits
        {std::int64_t{1} << 32 | 80, std::nullopt},  // 80 in 16 and 32 bits
        {kInt64Min, std::nullopt},
        {kInt64Max, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ValidPort(c.value), c.port);
        if (c.port) {
            EXPECT_EQ(RequirePort(c.value, "The test"), *c.port);
            continue;
        }
        try {
            RequirePort(c.value, "The directory row for DEMO");
            ADD_FAILURE() << "accepted";
        } catch (const EPortOutOfRange& e) {
            EXPECT_EQ(e.Message(), "The directory row for DEMO names port " +
                                       std::to_string(c.value) +
                                       ", which is not a port (1 to 65535).");
        }
    }
}

TEST(PortCheckTest, AnEditsTextThatIsNoIntegerMeansTheDefaultAndAnyIntegerMustBeAPort) {
    struct Case {
        std::string text;
        std::optional<std::uint16_t> port;  // nothing: EPortOutOfRange
        std::string shown;                  // the value the error names
    };
    const std::vector<Case> cases = {
        {"8080", 8080, ""},
        {"+8080", 8080, ""},
        {"65535", 65535, ""},
        {"1", 1, ""},
        {"", 80, ""},  // no integer: the default
        {"abc", 80, ""},
        {" 8080", 80, ""},
        {"8080 ", 80, ""},
        {"80.5", 80, ""},
        {"0x50", 80, ""},
        {"-", 80, ""},
        {"0", std::nullopt, "0"},
        {"-1", std::nullopt, "-1"},
        {"65536", std::nullopt, "65536"},
        {"70000", std::nullopt, "70000"},
        {"4294967376", std::nullopt, "4294967376"},  // 80 once cut to 32 bits
        {"99999999999999999999999", std::nullopt, "99999999999999999999999"},
        {"-99999999999999999999999", std::nullopt, "-99999999999999999999999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.port) {
            EXPECT_EQ(PortFromEdit(c.text, 80, kWebServerPortEdit), *c.port);
            continue;
        }
        try {
            PortFromEdit(c.text, 80, kWebServerPortEdit);
            ADD_FAILURE() << "accepted";
        } catch (const EPortOutOfRange& e) {
            EXPECT_EQ(e.Message(), "The Web Server port edit names port " + c.shown +
                                       ", which is not a port (1 to 65535).");
        }
    }
    // A default that is no port is refused as well, not narrowed.
    EXPECT_THROW(PortFromEdit("abc", 70000, kRdaServerPortEdit), EPortOutOfRange);
}

TEST(PortCheckTest, AnOptionsValueMustBeAPort) {
    struct Case {
        std::string text;
        std::optional<std::uint16_t> port;
    };
    const std::vector<Case> cases = {
        {"9406", 9406},
        {"+9406", 9406},
        {"1", 1},
        {"65535", 65535},
        {"0", std::nullopt},
        {"-1", std::nullopt},
        {"65536", std::nullopt},
        {"70000", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {" 80", std::nullopt},
        {"80x", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PortFromOptionText(c.text), c.port) << c.text;
    }
}

}  // namespace
