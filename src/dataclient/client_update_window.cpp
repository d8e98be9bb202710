/*
 * Keeps one process-wide window factory behind a mutex, and drives the update window while an
 * update arrives. SetClientUpdateWindowFactory swaps in a new factory and hands back the old one.
 * MakeClientUpdateWindow calls the current factory, or returns null when none is set.
 * ClientUpdateProgress shows the window when it is constructed. Expect then sets the bar's maximum
 * and resets the position, and each Received call refreshes the caption, status and bar. Close,
 * which the destructor also runs, closes the window. Maximum and position are tracked even when
 * there is no window.
 */
#include "dataclient/client_update_window.h"

#include <mutex>

namespace rda {
namespace {

// Function-local statics are built on first call, so the mutex and factory exist before any caller
// uses them.
std::mutex& FactoryMutex() {
    static std::mutex mutex;
    return mutex;
}

ClientUpdateWindowFactory& Factory() {
    static ClientUpdateWindowFactory factory;
    return factory;
}

}  // namespace

ClientUpdateWindowFactory SetClientUpdateWindowFactory(ClientUpdateWindowFactory factory) {
    std::lock_guard lock(FactoryMutex());
    // After the swap the parameter holds the previous factory, which is what the caller gets back.
    std::swap(Factory(), factory);
    return factory;
}

std::unique_ptr<IClientUpdateWindow> MakeClientUpdateWindow() {
    // The factory is copied under the lock and called after it is released, so a factory that
    // itself sets a factory does not lock the non-recursive mutex twice.
    ClientUpdateWindowFactory factory;
    {
        std::lock_guard lock(FactoryMutex());
        factory = Factory();
    }
    return factory ? factory() : nullptr;
}

ClientUpdateProgress::ClientUpdateProgress(std::unique_ptr<IClientUpdateWindow> window,
                                           std::string programName, Clock clock)
    : window_(std::move(window)),
      programName_(std::move(programName)),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      opened_(clock_()) {
    if (window_) window_->ShowWindow();
}

ClientUpdateProgress::~ClientUpdateProgress() {
    Close();
}

void ClientUpdateProgress::Expect(std::int64_t total) {
    maximum_ = total;
    position_ = 0;
    if (!window_) return;
    window_->SetProgressMaximum(maximum_);
    window_->SetProgressPosition(0);
    window_->SetStatus(kUpdateReceiving);
    window_->Repaint();
}

void ClientUpdateProgress::Received(std::int64_t received) {
    // Elapsed time is cut to whole seconds, so 59.9 seconds shows as 59.
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(clock_() - opened_);
    // The label shows where the bar stood before this piece.
    const std::int64_t before = position_;
    // Stored before the window check, so Position() follows the data even without a window.
    position_ = received;
    if (!window_) return;
    window_->SetCaption(CaptionFor(programName_, elapsed));
    window_->SetStatus(StatusFor(before, maximum_));
    window_->SetProgressPosition(position_);
    window_->Repaint();
}

void ClientUpdateProgress::Close() {
    // Resetting after CloseWindow makes a second Close, such as the destructor after an explicit
    // one, do nothing.
    if (window_) {
        window_->CloseWindow();
        window_.reset();
    }
}

std::string ClientUpdateProgress::CaptionFor(const std::string& programName,
                                             std::chrono::seconds elapsed) {
    // For example, 125 seconds gives 2 and 5, so the caption ends "2 Min 5 Secs"; 45 seconds gives
    // only "45 Secs".
    const long long minutes = elapsed.count() / 60;
    const long long seconds = elapsed.count() % 60;
    std::string text = "Update of " + programName + " in progress . . . ";
    if (minutes > 0) text += std::to_string(minutes) + " Min ";
    return text + std::to_string(seconds) + " Secs";
}

std::string ClientUpdateProgress::StatusFor(std::int64_t position, std::int64_t maximum) {
    return " Received " + std::to_string(position) + " of " + std::to_string(maximum) + " bytes";
}

}  // namespace rda
