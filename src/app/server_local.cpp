/*
 * Passes the LAN echo probe straight to the network client library.
 */
#include "app/server_local.h"

#include "netclients/lan_probe.h"

namespace installer {

bool IsServerLocal(const std::string& address, int port) {
    return netclients::ProbeServerLocal(address, port);
}

}  // namespace installer
