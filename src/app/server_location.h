#pragma once
// Where a company's data server is, as one source of server resolution (the address form, an
// INI file, the directory) gives it.
#include <string>

namespace installer {

struct ServerLocation {
    // Public host name of the data server; empty when the LAN address is to be used.
    std::string Host;
    // LAN address of the data server as stored (dotted text); may be empty.
    std::string HostIP;
    // Data server port as the source has it: 0 when the source does not know the server, a
    // negative port to end resolution with (OutcomeOf in resolve_server.h reads it).
    int Port = 0;

    bool operator==(const ServerLocation&) const = default;
};

}  // namespace installer
