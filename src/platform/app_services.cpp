#include "platform/app_services.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/exception.h"
#include "platform/user_messages.h"

namespace platform {
namespace {

std::atomic<bool> g_terminate{false};
// Set by an excluded wait turn; only touched on the application's thread.
bool g_inputMayBeHeld = false;

std::mutex& TitleMutex() {
    static std::mutex mutex;
    return mutex;
}
std::string& TitleStorage() {
    static std::string title;
    return title;
}

QEvent::Type WakeUpEventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool OnApplicationThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && app->thread() == QThread::currentThread();
}

}  // namespace

void ReleaseHeldInput() {
    if (!OnApplicationThread()) return;
    g_inputMayBeHeld = false;
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        dispatcher->wakeUp();
    }
}

void ProcessMessages() {
    if (!OnApplicationThread()) return;
    if (g_inputMayBeHeld) ReleaseHeldInput();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void WaitForEvents(int maxMs, bool excludeUserInput) {
    if (!OnApplicationThread()) {
        if (maxMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(maxMs));
        return;
    }
    QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents;
    if (excludeUserInput) {
        flags |= QEventLoop::ExcludeUserInputEvents;
        g_inputMayBeHeld = true;
    } else if (g_inputMayBeHeld) {
        ReleaseHeldInput();
    }
    if (maxMs <= 0) {
        QCoreApplication::processEvents(flags);
        return;
    }
    // The dispatcher's blocking wait has no time-out of its own: a precise one-shot timer on a
    // throw-away receiver bounds it. Its event counts as "one processed", which ends the turn;
    // the receiver's destruction unregisters the timer when something else came first.
    QObject bound;
    bound.startTimer(maxMs, Qt::PreciseTimer);
    QCoreApplication::processEvents(flags | QEventLoop::WaitForMoreEvents);
}

void PostWakeUp() {
    // Posted to the application object, which ignores the type; what matters is that a posted
    // event wakes the dispatcher and is handled, which ends the wait turn.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QCoreApplication::postEvent(app, new QEvent(WakeUpEventType()));
}

void RequestTerminate() {
    g_terminate = true;
    if (QCoreApplication::instance()) QCoreApplication::quit();
}

bool TerminateRequested() {
    return g_terminate.load();
}

void CancelTerminateRequest() {
    g_terminate = false;
}

int RunMessageLoop() {
    if (TerminateRequested() || !QCoreApplication::instance()) return 0;
    return QCoreApplication::exec();
}

void SetApplicationTitle(const std::string& title) {
    std::lock_guard lock(TitleMutex());
    TitleStorage() = title;
}

std::string ApplicationTitle() {
    std::lock_guard lock(TitleMutex());
    return TitleStorage();
}

void HandleException(std::exception_ptr error) {
    if (!error) return;
    try {
        std::string message;
        try {
            std::rethrow_exception(error);
        } catch (const Exception& e) {
            message = e.Message();
        } catch (const std::exception& e) {
            message = e.what();
        } catch (...) {
            message = "Unknown exception.";
        }
        CurrentUserMessages().Error(message, ApplicationTitle());
    } catch (...) {
        // The error box itself failed (out of memory, a broken sink): there is no one left to
        // tell, and unwinding into the event loop would end the program.
    }
}

void Guarded(const std::function<void()>& handler) {
    if (!handler) return;
    try {
        handler();
    } catch (...) {
        HandleException(std::current_exception());
    }
}

}  // namespace platform
