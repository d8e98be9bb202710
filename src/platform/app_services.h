#pragma once
// Services of the application's message loop, on the Qt event loop of the thread that owns the
// QCoreApplication / QApplication (the "GUI thread"). The program or test creates that object;
// everything here is a no-op or a plain sleep when there is none.
#include <exception>
#include <functional>
#include <string>

namespace platform {

// Processes every pending event and returns; never waits.
void ProcessMessages();

// One turn of a modal wait: processes events, blocking at most maxMs for one to arrive, and
// returns as soon as one has been handled (a posted event, a socket notification, a timer, the
// wake-up of PostWakeUp, or the bound itself). With excludeUserInput, keyboard and mouse input
// stays queued until a later turn without it, so the user cannot start a second action from
// inside the wait. Must be called on the GUI thread.
void WaitForEvents(int maxMs, bool excludeUserInput);

// Makes sure input held back by excluded WaitForEvents turns is handled by whichever loop runs
// next. Needed because Qt's glib-based dispatcher looks at its window-system queue only after a
// wake-up, and an excluded turn consumes that wake-up while leaving the input queued: without
// this, a click made during a modal wait would sit unseen until the next input arrives.
// ProcessMessages and non-excluded WaitForEvents do it themselves; a modal wait calls it when
// it ends.
void ReleaseHeldInput();

// Ends the current (or next) WaitForEvents turn early. Safe to call from any thread.
void PostWakeUp();

// Asks the application to end: the flag stays set and the running message loop quits.
void RequestTerminate();
bool TerminateRequested();
// Clears the request, so that the next loop runs again (a test that saw the program asked to
// end goes on with the next case).
void CancelTerminateRequest();
// Runs the application's message loop until RequestTerminate; returns at once when it was
// already requested (the loop would otherwise never notice).
int RunMessageLoop();

// The caption of the application's default error box.
void SetApplicationTitle(const std::string& title);
std::string ApplicationTitle();

// The application's default error handling: shows the message of the exception through
// CurrentUserMessages().Error with the application title as caption. Never throws.
void HandleException(std::exception_ptr error);

// Runs one handler (a click, a socket notification, a timer) and catches everything at that
// boundary, so no exception ever unwinds through Qt; the loop goes on after the error box.
void Guarded(const std::function<void()>& handler);

}  // namespace platform
