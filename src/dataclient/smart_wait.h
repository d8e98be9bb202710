#pragma once
// The modal reply wait: keeps the event loop turning (socket notifications, the wake-up event,
// timers) while user input is held back until the wait ends. Waits never nest.
#include <cstdint>
#include <functional>

enum TWaitingCursor { cqNoChange, cqHourGlass, cqSQLHourGlass };

class TRdaSmartWait {
  public:
    using TNotifyEvent = std::function<void(TRdaSmartWait* sender)>;

    TWaitingCursor WaitingCursor = cqNoChange;
    // Milliseconds; 0 means no limit.
    int TimeLimit = 0;
    // Accepted, never read: the wait always holds user input back, so that no second action
    // can start from inside it.
    bool KillKeyboardInput = true;
    TNotifyEvent OnStartOfWait;
    TNotifyEvent OnWaitTick;  // kept for compatibility; never fired
    TNotifyEvent OnEndOfWait;

    // Runs the wait until Stop() is called, the application is asked to terminate, or the
    // time limit passes. Returns at once when a wait is already in progress.
    void Wait();
    // Ends the wait: posts the wake-up event and marks the wait over. Safe to call when no
    // wait is running.
    void Stop();
    bool InProgress() const { return inProgress_; }

  private:
    bool inProgress_ = false;
};
