#pragma once
// Where a company's data server is: the result of server resolution.
#include <string>

namespace installer {

struct ServerLocation {
    // Public host name of the data server; empty when the LAN address is to be used;
    // "TERMINATE" when the user cancelled.
    std::string Host;
    // LAN address of the data server as stored (dotted text); may be empty.
    std::string HostIP;
    // Data server port; 0 means not found yet, a negative port ends resolution as it is.
    int Port = 0;

    bool operator==(const ServerLocation&) const = default;
};

}  // namespace installer
