/*
 * Checks ParsePassiveReply, which takes six comma-separated numbers from a passive-mode reply
 * line. The first four become the host, and the last two the port, as p1 * 256 + p2. Refused lines
 * give no value.
 */
#include "netclients/pasv_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An empty host means the line must be refused, and port is then unused.
struct PasvCase {
    std::string line;
    std::string host;  // empty: refused
    int port;
};

// Worked values: 19 * 256 + 137 = 5001 and 4 * 256 + 1 = 1025. The parentheses, spaces after
// commas and a trailing dot are all optional, and leading zeros up to three digits are read as
// decimal (010 gives 10). Any number above 255, a port of 0, a wrong count, an empty field or a
// four-digit field is refused.
TEST(PassiveReplyTest, DataAddressFromTheReplyText) {
    // Addresses outside 127.0.0.0/8 here are parser input only; nothing connects to them.
    const std::vector<PasvCase> cases = {
        {"Entering Passive Mode (192,168,1,5,19,137)", "192.168.1.5", 5001},
        {"Entering Passive Mode 192,168,1,5,19,137", "192.168.1.5", 5001},
        {"Entering Passive Mode (192,168,1,5,19,137).", "192.168.1.5", 5001},
        {"  Entering Passive Mode (127,0,0,1,4,1)  ", "127.0.0.1", 1025},
        {"(127, 0, 0, 1, 4, 1)", "127.0.0.1", 1025},
        {"Mode (010,001,002,003,000,021)", "10.1.2.3", 21},
        {"192,168,1,5,255,255", "192.168.1.5", 65535},
        {"Entering Passive Mode (192,168,1,5,19,137", "", 0},  // no ")": after the last space
        {"Entering Passive Mode =192,168,1,5,19,137", "", 0},
        {"Entering Passive Mode (256,0,0,1,4,1)", "", 0},
        {"Entering Passive Mode (1,2,3,4,5)", "", 0},
        {"Entering Passive Mode (1,2,3,4,5,6,7)", "", 0},
        {"Entering Passive Mode (1,2,3,4,0,0)", "", 0},  // port 0
        {"Entering Passive Mode (1,2,3,4,0,1)", "1.2.3.4", 1},
        {"Entering Passive Mode (1,2,3,4,256,0)", "", 0},    // p1 above 255 (would be 65536)
        {"Entering Passive Mode (1,2,3,4,0,256)", "", 0},    // p2 above 255
        {"Entering Passive Mode (1,2,3,4,255,256)", "", 0},  // would be 65536 as well
        {"Entering Passive Mode (1,2,3,4,999,999)", "", 0},
        {"Entering Passive Mode (1,2,3,4,19,-1)", "", 0},
        {"Entering Passive Mode (1,2,3,4,1000,1)", "", 0},  // four digits
        {"Entering Passive Mode (1,2,3,4,,6)", "", 0},
        {"Entering Passive Mode (1,2,3,4,5,0006)", "", 0},
        {"Entering Passive Mode (-1,2,3,4,5,6)", "", 0},
        {"", "", 0},
    };
    // Refused lines only need no value. Accepted ones must match both host and port, and the line
    // is printed on failure.
    for (const PasvCase& c : cases) {
        const auto address = netclients::ParsePassiveReply(c.line);
        if (c.host.empty()) {
            EXPECT_FALSE(address.has_value()) << c.line;
            continue;
        }
        ASSERT_TRUE(address.has_value()) << c.line;
        EXPECT_EQ(address->host, c.host) << c.line;
        EXPECT_EQ(address->port, c.port) << c.line;
    }
}

}  // namespace
