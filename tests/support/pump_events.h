#pragma once
// Turns the event loop until a condition holds or the bound passes; no test wait is unbounded.
#include <chrono>
#include <functional>

#include "platform/app_services.h"

namespace testsupport {

// True when `done` came true within `bound`.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        platform::WaitForEvents(10, false);
    }
    return true;
}

}  // namespace testsupport
