#pragma once
// The modal reply wait: keeps the event loop turning (socket notifications, the wake-up event,
// timers) while user input is held back until the wait ends. Waits never nest.
#include <chrono>
#include <cstdint>
#include <functional>

enum TWaitingCursor { cqNoChange, cqHourGlass, cqSQLHourGlass };

// Why a wait ended.
enum class TRdaWaitEnd {
    kStopped,    // Stop() was called
    kNested,     // another wait was already running; this one returned at once
    kTimeLimit,  // TimeLimit passed
    kSilence,    // nothing was noted for SilenceLimit
    kTerminate,  // the application is ending
};

class TRdaSmartWait {
  public:
    using TNotifyEvent = std::function<void(TRdaSmartWait* sender)>;

    TWaitingCursor WaitingCursor = cqNoChange;
    // Milliseconds; 0 means no limit.
    int TimeLimit = 0;
    // Milliseconds without NoteActivity after which the wait ends; 0 means no limit. Unlike
    // TimeLimit it never cuts a wait while something keeps moving.
    int SilenceLimit = 0;
    // Accepted, never read: the wait always holds user input back, so that no second action
    // can start from inside it.
    bool KillKeyboardInput = true;
    TNotifyEvent OnStartOfWait;
    TNotifyEvent OnWaitTick;  // kept for compatibility; never fired
    TNotifyEvent OnEndOfWait;

    // Runs the wait until Stop() is called, the application is asked to terminate, the time
    // limit passes or the silence limit passes. Returns at once when a wait is already in
    // progress.
    TRdaWaitEnd Wait();
    // Something moved (bytes arrived or went out): the silence starts again. Safe to call when
    // no wait is running.
    void NoteActivity() { lastActivity_ = std::chrono::steady_clock::now(); }
    // Ends the wait: posts the wake-up event and marks the wait over. Safe to call when no
    // wait is running.
    void Stop();
    bool InProgress() const { return inProgress_; }

  private:
    bool inProgress_ = false;
    std::chrono::steady_clock::time_point lastActivity_;
};
