#pragma once
// The client socket set up for one transport of the installer: "TCP/IP" reaches the data
// server directly without a login pair; "HTTP" goes through the web server's extension with
// the pre-login pair in the cookie records.
#include <string>

class TRdaClientSocket;

namespace installer {

// Both ports are checked before anything changes (EPortOutOfRange naming "The data server
// setting for TRANSPORT" or "The web server setting for TRANSPORT"): a socket left half set
// up would carry the next request somewhere nobody chose, and a port outside 16 bits would
// reach a different port than the one the log names.
void SetupTransport(TRdaClientSocket& socket, const std::string& transport,
                    const std::string& rdaAddress, const std::string& webAddress,
                    const std::string& rdaHttpDll, int rdaPort, int webPort);

}  // namespace installer
