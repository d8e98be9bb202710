#pragma once
// ResolveServer: a company code turned into the data server's host name, LAN address and port.
#include <cstdint>
#include <functional>
#include <string>

#include "app/server_location.h"

class TRdaClientSocket;

namespace installer {

inline constexpr char kIncorrectCompanyCode[] =
    "You have entered an incorrect Company Code. Try Again.\r\n(Type in DEMO if you want to run "
    "the Demo version).";

// In this order, until a port is known:
//  1. the address form HOSTIP:PORT of companyCode: a positive port ends here, Host empty;
//  2. INI files beside the program: CODE.ini when there is a code; without one vynDefault.ini,
//     then the program's own INI file; with a code but no first argument on the command line,
//     the program's own INI file as well;
//  3. with a positive port: the LAN rule, done; with a negative one: done as it is;
//  4. otherwise, until a port is found: the dialog when there is no code ("CANCEL" ends with
//     Host "TERMINATE"), CODE.ini, the directory (LookupServer; a row found is written to the
//     program's own INI file before the LAN rule may drop the host), the LAN rule; a code
//     nobody knows gets the error box kIncorrectCompanyCode and the dialog again.
// The LAN rule: with Host and HostIP known, on the TCP/IP transport (WebServer().AddCookie()
// false), a server that answers IsServerLocal(HostIP, Port) is reached by its LAN address, so
// Host becomes empty. Directory errors are passed on.
// note, when given, hears where each value came from (for the support log).
using ResolutionNote = std::function<void(const std::string& text)>;
// A port above 65535 in the address form, an INI file or the directory, and a directory row's
// negative port, raise EPortOutOfRange naming where it was read; nothing is connected to.
ServerLocation ResolveServer(TRdaClientSocket& socket, std::string companyCode,
                             const ResolutionNote& note = {});

// The port of a resolved location (not "TERMINATE") as the install is about to use it.
// Resolution can end with a negative port (an INI file or the address form says so); using it
// raises EPortOutOfRange naming companyCode, the code resolution started from.
std::uint16_t RequireResolvedPort(const ServerLocation& location, const std::string& companyCode);

}  // namespace installer
