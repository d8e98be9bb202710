#pragma once
// LookupServer: a company's data server from the directory table QVVYNHOSTS on the directory
// server, asked through a client socket of the lookup's own.
#include <string>

#include "app/server_location.h"

class TRdaClientSocket;

namespace installer {

inline constexpr char kDirectoryTable[] = "QVVYNHOSTS";

// The lookup's second SQL line, after "Select * From QVVYNHOSTS": the condition on the code,
// which travels as a quoted SQL text (a quote in it doubled).
std::string DirectoryQueryCondition(const std::string& code);

// Runs the query on the directory server and returns the first row's VynHost,
// VynLANIPAddress and VynPort, or empty, empty and 0 when there is none. A row whose VynPort
// is 0 reads like no row; one whose VynPort is not 1 to 65535 raises EPortOutOfRange ("The
// directory row for CODE names port 70000, ...") after the connection is closed.
// The lookup connects through a socket of its own, made from the caller's socket: its encryption,
// login pair, transport (WebServer().AddCookie()), web-server carrier, silence bound, wait
// limits and status bar (which shows the lookup's connection states as it shows caller's).
// caller is left as it was, except that a socket on the web-server route applies its route
// once more, as it does for each dataset's private copy. Without a login dialog:
//   TCP/IP transport (WebServer().AddCookie() false): directly to the directory endpoint
//     (fixed_endpoints.h, port 9399 by default).
//   HTTP transport: through the demo endpoint's web server (port 80 by default,
//     "isapi/RdaHttp.dll"), which is asked for the directory at its resolved address, or at
//     "127.0.0.1" when directory and demo server resolve to the same address (the web server
//     then reaches it on its own machine).
// Errors (an endpoint that does not resolve, a server that cannot be reached, a refused
// query) are passed on.
ServerLocation LookupServer(TRdaClientSocket& caller, const std::string& code);

}  // namespace installer
