// The passive mode reply parser over arbitrary text: an address it accepts is four numbers up
// to 255 and a port above 0, and written back in the reply's own form it parses to itself.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "netclients/pasv_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto address = netclients::ParsePassiveReply(text);
    if (!address) return 0;
    in_addr parsed{};
    if (::inet_pton(AF_INET, address->host.c_str(), &parsed) != 1) std::abort();
    if (address->port == 0) std::abort();
    std::string again = "Entering Passive Mode (" + address->host + "," +
                        std::to_string(address->port / 256) + "," +
                        std::to_string(address->port % 256) + ")";
    for (char& c : again) {
        if (c == '.') c = ',';
    }
    const auto reparsed = netclients::ParsePassiveReply(again);
    if (!reparsed || reparsed->host != address->host || reparsed->port != address->port) {
        std::abort();
    }
    return 0;
}
