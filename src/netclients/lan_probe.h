#pragma once
// The LAN probe: does a data server answer its echo port on the workstation's own network?
#include <string>

namespace netclients {

// The echo port is the data port plus this.
inline constexpr int kProbePortOffset = 10000;
inline constexpr int kProbeConnectLimitMs = 500;
// The echo client itself would wait for the answer without limit; a peer that accepts and
// stays silent must not stall the installer, so the probe bounds its read.
inline constexpr int kProbeReadTimeoutMs = 1500;
inline constexpr char kProbeText[] = "VynServerLocal";

// Connects to lanAddress at dataPort + kProbePortOffset within kProbeConnectLimitMs, sends
// kProbeText and succeeds only when exactly that text comes back in the first receive. Every
// error (no such host, refused, time-outs, a port out of range) means false; never throws.
bool ProbeServerLocal(const std::string& lanAddress, int dataPort);

}  // namespace netclients
