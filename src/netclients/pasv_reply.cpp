/*
 * Extracts the host and port of an FTP passive mode reply from its first text line, cutting out
 * the parenthesised or last-word address part and reading it as six byte values.
 */
#include "netclients/pasv_reply.h"

#include "netclients/ftp_reply.h"

namespace netclients {

namespace {

// For "227 Entering Passive Mode (192,168,1,2,19,137)" this yields "192,168,1,2,19,137"; without
// parentheses, a line with no space is taken whole.
std::string_view AddressPart(std::string_view line) {
    const std::size_t open = line.find('(');
    if (open != std::string_view::npos) {
        const std::size_t close = line.find(')', open + 1);
        if (close != std::string_view::npos) return line.substr(open + 1, close - open - 1);
    }
    const std::size_t space = line.rfind(' ');
    return space == std::string_view::npos ? line : line.substr(space + 1);
}

// A number from 0 to 255 of at most three digits ("010" is ten).
bool ParseByte(std::string_view text, int& value) {
    text = TrimBlanks(text);
    // At most three digits, so v stays below 1000 and cannot overflow before the range check.
    if (text.empty() || text.size() > 3) return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v > 255) return false;
    value = v;
    return true;
}

}  // namespace

std::optional<PassiveAddress> ParsePassiveReply(std::string_view firstTextLine) {
    std::string_view part = AddressPart(TrimBlanks(firstTextLine));
    int numbers[6];
    for (int i = 0; i < 6; ++i) {
        const std::size_t comma = part.find(',');
        const bool last = i == 5;
        // Exactly five commas are required: with four, the fifth number finds no comma too early;
        // with six, the sixth still finds one.
        if (last != (comma == std::string_view::npos)) return std::nullopt;
        if (!ParseByte(last ? part : part.substr(0, comma), numbers[i])) return std::nullopt;
        if (!last) part.remove_prefix(comma + 1);
    }
    PassiveAddress address;
    address.host = std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." +
                   std::to_string(numbers[2]) + "." + std::to_string(numbers[3]);
    // p1 and p2 are bytes, so the port cannot pass 65535; 0 is no port a connection can reach.
    const int port = numbers[4] * 256 + numbers[5];
    // For the example above, 19 * 256 + 137 gives port 5001.
    if (port < 1 || port > 65535) return std::nullopt;
    address.port = static_cast<std::uint16_t>(port);
    return address;
}

}  // namespace netclients
