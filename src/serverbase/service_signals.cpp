/*
 * Gathers the stop and reload signals into one set, blocks them in the constructing thread, and
 * later takes them synchronously with sigwait in ServeUntilStopped.
 */
#include "serverbase/service_signals.h"

#include <pthread.h>

#include "serverbase/service_notify.h"

namespace server {

ServiceSignals::ServiceSignals() {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    sigaddset(&signals_, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

int ServiceSignals::ServeUntilStopped(const std::string& status,
                                      const std::function<void()>& reload) {
    NotifyReady(status);
    int received = 0;
    // A failing sigwait also ends the loop and is reported as stopping.
    while (sigwait(&signals_, &received) == 0 && received == SIGHUP) {
        NotifyReloading();
        reload();
        NotifyReady(status);
    }
    NotifyStopping();
    return received;
}

}  // namespace server
