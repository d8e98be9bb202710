#pragma once
// A listening IPv4 TCP socket on an address and port, for the server's own listeners.
#include <cstdint>
#include <string>

namespace server {

struct Listener {
    int fd = -1;
    std::uint16_t port = 0;  // the port bound (the one picked when 0 was asked for)
};

// Binds and listens (close-on-exec, address reuse). Throws Exception "Not an IPv4 address: X"
// or "Cannot listen on ADDR:PORT: reason".
Listener OpenListener(const std::string& address, int port);

}  // namespace server
