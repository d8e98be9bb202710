/*
 * Reports whether a data server answers on its echo port, using one short-lived echo client whose
 * failures of any kind become false.
 */
#include "netclients/lan_probe.h"

#include "netclients/echo_client.h"

namespace netclients {

bool ProbeServerLocal(const std::string& lanAddress, int dataPort) {
    // Checked here, before the addition could overflow.
    if (dataPort < 0 || dataPort > 65535 - kProbePortOffset) return false;
    try {
        TNetEcho echo;
        echo.SetHost(lanAddress);
        echo.SetPort(dataPort + kProbePortOffset);
        echo.SetReadTimeout(kProbeReadTimeoutMs);
        echo.OpenConnection(kProbeConnectLimitMs);
        const bool same = echo.EchoText(kProbeText) == kProbeText;
        echo.CloseConnection();
        return same;
    } catch (...) {
        return false;
    }
}

}  // namespace netclients
