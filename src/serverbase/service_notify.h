#pragma once
// What a server tells the service manager that started it (a systemd unit of Type=notify):
// ready once its port accepts connections, reloading while SIGHUP is handled, stopping. Each
// call does nothing when no service manager asked for it (NOTIFY_SOCKET unset), so the programs
// run the same from a terminal.
#include <string>

namespace server {

// READY=1 with a status line that systemctl status shows.
void NotifyReady(const std::string& status);
// RELOADING=1 with the monotonic time the reload began; NotifyReady ends it.
void NotifyReloading();
// STOPPING=1.
void NotifyStopping();

}  // namespace server
