/*
 * Builds each notification as newline-separated KEY=VALUE assignments and passes it to sd_notify.
 */
#include "serverbase/service_notify.h"

#include <systemd/sd-daemon.h>
#include <time.h>

namespace server {

namespace {

// A status line is one line of text for `systemctl status`.
std::string OneLine(std::string text) {
    // A line break inside the status would start a new assignment in the message, so it becomes a
    // space.
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

}  // namespace

void NotifyReady(const std::string& status) {
    sd_notify(0, ("READY=1\nSTATUS=" + OneLine(status)).c_str());
}

void NotifyReloading() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds and nanoseconds combine into microseconds: 3 s and 250000 ns give 3000250.
    const unsigned long long usec = static_cast<unsigned long long>(now.tv_sec) * 1000000ULL +
                                    static_cast<unsigned long long>(now.tv_nsec) / 1000ULL;
    sd_notify(0, ("RELOADING=1\nMONOTONIC_USEC=" + std::to_string(usec)).c_str());
}

void NotifyStopping() {
    sd_notify(0, "STOPPING=1");
}

}  // namespace server
