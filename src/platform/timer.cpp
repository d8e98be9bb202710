/*
 * Wraps a QTimer whose timeout calls Fire. Each setter stores its value and calls Update, which
 * stops the QTimer and starts it again only while enabled, with a positive interval and a handler,
 * so any change restarts the count.
 */
#include "platform/timer.h"

#include <QTimer>

#include "platform/app_services.h"

namespace platform {

Timer::Timer() : timer_(std::make_unique<QTimer>()) {
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { Fire(); });
}

Timer::~Timer() = default;

void Timer::SetInterval(int ms) {
    interval_ = ms;
    Update();
}

void Timer::SetEnabled(bool enabled) {
    enabled_ = enabled;
    Update();
}

void Timer::SetOnTimer(std::function<void()> handler) {
    onTimer_ = std::move(handler);
    Update();
}

void Timer::Update() {
    timer_->stop();
    if (enabled_ && interval_ > 0 && onTimer_) timer_->start(interval_);
}

void Timer::Fire() {
    // A copy, because the handler may reassign itself or destroy this timer.
    std::function<void()> handler = onTimer_;
    Guarded(handler);
}

}  // namespace platform
