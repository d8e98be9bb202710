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

// How a search for the data server stands.
enum class ResolutionOutcome {
    kFound,      // a port above 0: the install goes on there
    kNotFound,   // this source does not know the server: the next one is asked
    kCancelled,  // the user cancelled the company-code dialog: the program ends
    kStop,       // a port below 0: resolution ends with it as it is (the install refuses it)
};

// What a location read from one source (the address form, an INI file, the directory) says
// about the search. The sources keep their own texts for it, which stay as they are written:
// port 0 for none, a negative port for "stop".
ResolutionOutcome OutcomeOf(const ServerLocation& location);

struct ServerResolution {
    ResolutionOutcome outcome = ResolutionOutcome::kNotFound;
    // Where the server is for kFound and kStop; empty when cancelled.
    ServerLocation location;

    bool operator==(const ServerResolution&) const = default;
};

// In this order, until a port is known:
//  1. the address form HOSTIP:PORT of companyCode: a positive port ends here, Host empty;
//  2. INI files beside the program: CODE.ini when there is a code; without one vynDefault.ini,
//     then the program's own INI file; with a code but no first argument on the command line,
//     the program's own INI file as well;
//  3. found: the LAN rule, done; stop: done as it is;
//  4. otherwise, until a source answers: the dialog when there is no code ("CANCEL" ends as
//     kCancelled), CODE.ini, the directory (LookupServer; a row found is written to the
//     program's own INI file before the LAN rule may drop the host), the LAN rule; a code
//     nobody knows gets the error box kIncorrectCompanyCode and the dialog again.
// So the outcome is never kNotFound.
// The LAN rule: with Host and HostIP known, on the TCP/IP transport (WebServer().AddCookie()
// false), a server that answers IsServerLocal(HostIP, Port) is reached by its LAN address, so
// Host becomes empty. Directory errors are passed on. The socket's settings (the transport,
// the login pair, the status bar) are those the directory lookup starts from; the lookup does
// not change them.
// note, when given, hears where each value came from (for the support log).
using ResolutionNote = std::function<void(const std::string& text)>;
// A port above 65535 in the address form, an INI file or the directory, and a directory row's
// negative port, raise EPortOutOfRange naming where it was read; nothing is connected to.
ServerResolution ResolveServer(TRdaClientSocket& socket, std::string companyCode,
                               const ResolutionNote& note = {});

// The port of a location found (or stopped at) as the install is about to use it. Resolution
// can stop at a negative port (an INI file or the address form says so); using it raises
// EPortOutOfRange naming companyCode, the code resolution started from.
std::uint16_t RequireResolvedPort(const ServerLocation& location, const std::string& companyCode);

}  // namespace installer
