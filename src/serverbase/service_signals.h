#pragma once
// How a server program lives under a service manager or a terminal: SIGINT and SIGTERM stop
// it, SIGHUP reloads what can be reloaded, and the service manager hears of each step
// (service_notify.h).
#include <signal.h>

#include <functional>
#include <string>

namespace server {

class ServiceSignals {
  public:
    // Blocks SIGINT, SIGTERM and SIGHUP for sigwait and ignores SIGPIPE. Make it before any
    // thread starts, so that every thread inherits the mask and none is interrupted by them.
    ServiceSignals();

    // Reports ready with `status`, then runs `reload` for each SIGHUP (reported as a reload)
    // until SIGINT or SIGTERM, which it reports as stopping and returns.
    int ServeUntilStopped(const std::string& status, const std::function<void()>& reload);

  private:
    sigset_t signals_;
};

}  // namespace server
