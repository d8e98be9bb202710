#pragma once
// The data address of a passive mode reply (227), read from the reply's first text line. Pure
// code over text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace netclients {

struct PassiveAddress {
    std::string host;  // four decimal numbers joined by dots
    std::uint16_t port = 0;
};

// The line is trimmed; the address part is the text between "(" and the next ")" when both are
// there, otherwise the text after the last space. It must be six comma-separated decimal
// numbers from 0 to 255 (blanks around each allowed): h1,h2,h3,h4,p1,p2 give the host
// h1.h2.h3.h4 and the port p1 * 256 + p2. Nullopt when it is not, or when the port is 0.
std::optional<PassiveAddress> ParsePassiveReply(std::string_view firstTextLine);

}  // namespace netclients
