#include "dataclient/smart_wait.h"

#include <chrono>

#include "platform/app_services.h"
#include "platform/cursor.h"

namespace {

// Restores the wait's state on every way out, an exception included.
class WaitScope {
  public:
    WaitScope(TRdaSmartWait& wait, bool& inProgress, TWaitingCursor cursor)
        : wait_(wait), inProgress_(inProgress) {
        if (cursor != cqNoChange) {
            previous_ = platform::CurrentCursor().Current();
            platform::CurrentCursor().Set(cursor == cqHourGlass ? platform::CursorShape::HourGlass
                                                                : platform::CursorShape::SqlWait);
            changed_ = true;
        }
        if (wait_.OnStartOfWait) wait_.OnStartOfWait(&wait_);
        inProgress_ = true;
    }
    ~WaitScope() {
        inProgress_ = false;
        try {
            if (wait_.OnEndOfWait) wait_.OnEndOfWait(&wait_);
        } catch (...) {
            platform::HandleException(std::current_exception());
        }
        if (changed_) platform::CurrentCursor().Set(previous_);
        // Input held back during the wait is handled by whichever loop runs next.
        platform::ReleaseHeldInput();
    }

  private:
    TRdaSmartWait& wait_;
    bool& inProgress_;
    bool changed_ = false;
    platform::CursorShape previous_ = platform::CursorShape::Default;
};

}  // namespace

TRdaWaitEnd TRdaSmartWait::Wait() {
    if (inProgress_) return TRdaWaitEnd::kNested;
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    lastActivity_ = started;
    WaitScope scope(*this, inProgress_, WaitingCursor);
    while (inProgress_) {
        // One turn: socket notifications, the wake-up event and timers run; user input is held
        // back. The turn blocks at most 1 ms and returns as soon as an event was handled.
        platform::WaitForEvents(1, /*excludeUserInput=*/true);
        if (!inProgress_) break;
        if (platform::TerminateRequested()) return TRdaWaitEnd::kTerminate;
        const auto now = Clock::now();
        if (TimeLimit > 0 && now - started > std::chrono::milliseconds(TimeLimit)) {
            return TRdaWaitEnd::kTimeLimit;
        }
        if (SilenceLimit > 0 && now - lastActivity_ > std::chrono::milliseconds(SilenceLimit)) {
            return TRdaWaitEnd::kSilence;
        }
    }
    return TRdaWaitEnd::kStopped;
}

void TRdaSmartWait::Stop() {
    platform::PostWakeUp();
    inProgress_ = false;
}
