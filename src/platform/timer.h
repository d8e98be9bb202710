#pragma once
// A GUI-thread timer with the component's semantics: it runs while it is Enabled, its Interval
// is above 0 and a handler is assigned; changing any of the three restarts the count. The
// handler runs guarded (an exception shows the default error box and the timer keeps going).
#include <functional>
#include <memory>

class QTimer;

namespace platform {

class Timer {
  public:
    Timer();
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    int Interval() const { return interval_; }
    void SetInterval(int ms);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    void SetOnTimer(std::function<void()> handler);

  private:
    void Update();
    void Fire();

    std::unique_ptr<QTimer> timer_;
    std::function<void()> onTimer_;
    int interval_ = 1000;
    bool enabled_ = true;
};

}  // namespace platform
