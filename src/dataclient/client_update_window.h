#pragma once
// The window that shows a program update while it arrives, seen from the client socket: a small
// interface that the desktop front end implements, and the texts and progress steps it shows.
// Without a front end (command-line programs, tests) no window is made and the update still
// installs.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace rda {

inline constexpr char kUpdateWindowCaption[] = "Program Update In Progress . . . ";
inline constexpr char kUpdateWindowText[] =
    "This software program must be updated.\r\n\r\nYou are not required to take any action.  "
    "This program has an intelligent update feature and it knows how to update itself.  Please "
    "wait while the update progresses.\r\n\r\nWhen the updated program has been received by your "
    "machine, it will start automatically and you can continue with your work.  Thank you.";
inline constexpr char kUpdatePreparing[] = "The Server is preparing the update ...";
inline constexpr char kUpdateReceiving[] = "Receiving update ...";

class IClientUpdateWindow {
  public:
    virtual ~IClientUpdateWindow() = default;
    // Shows the window without waiting: caption, the memo text and the status label as above.
    virtual void ShowWindow() = 0;
    virtual void SetCaption(const std::string& text) = 0;
    virtual void SetStatus(const std::string& text) = 0;
    virtual void SetProgressMaximum(std::int64_t maximum) = 0;
    virtual void SetProgressPosition(std::int64_t position) = 0;
    // Paints the window at once, without waiting for the event loop.
    virtual void Repaint() = 0;
    virtual void CloseWindow() = 0;
};

using ClientUpdateWindowFactory = std::function<std::unique_ptr<IClientUpdateWindow>()>;
// The process-wide way to make the window; empty (the default) makes none. Returns the previous.
ClientUpdateWindowFactory SetClientUpdateWindowFactory(ClientUpdateWindowFactory factory);
std::unique_ptr<IClientUpdateWindow> MakeClientUpdateWindow();

// The progress the window shows while an update arrives.
class ClientUpdateProgress {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // programName: the executable's file name, shown in the caption. The clock is for tests.
    ClientUpdateProgress(std::unique_ptr<IClientUpdateWindow> window, std::string programName,
                         Clock clock = {});
    ~ClientUpdateProgress();

    // The update's size is known (the first piece of its message): the bar's maximum.
    void Expect(std::int64_t total);
    // received bytes of it have arrived.
    void Received(std::int64_t received);
    void Close();

    std::int64_t Maximum() const { return maximum_; }
    std::int64_t Position() const { return position_; }

    // "Update of <name> in progress . . . [<m> Min ]<s> Secs"
    static std::string CaptionFor(const std::string& programName, std::chrono::seconds elapsed);
    // " Received <position> of <maximum> bytes"
    static std::string StatusFor(std::int64_t position, std::int64_t maximum);

  private:
    std::unique_ptr<IClientUpdateWindow> window_;
    std::string programName_;
    Clock clock_;
    std::chrono::steady_clock::time_point opened_;
    std::int64_t maximum_ = 0;
    std::int64_t position_ = 0;
};

}  // namespace rda
