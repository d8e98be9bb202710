#pragma once
// IsServerLocal: whether a data server answers its echo probe on the workstation's own LAN.
#include <string>

namespace installer {

// Echoes "VynServerLocal" to address at port + 10000 (500 ms to connect, a bounded wait for
// the answer); true only when exactly that text comes back. Never raises: every failure means
// not local.
bool IsServerLocal(const std::string& address, int port);

}  // namespace installer
