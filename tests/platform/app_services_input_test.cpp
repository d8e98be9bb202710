// Checks that a modal wait turn with excludeUserInput leaves keyboard input queued. Needs a GUI
// application (offscreen platform) and the window-system queue to inject input the way a real
// platform does: asynchronously, to be picked up by the event dispatcher.
#include <gtest/gtest.h>
#include <qpa/qwindowsysteminterface.h>

#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWindow>
#include <chrono>

#include "platform/app_services.h"

namespace {

using Clock = std::chrono::steady_clock;

class KeyCountingWindow : public QWindow {
  public:
    int keys = 0;

  protected:
    void keyPressEvent(QKeyEvent*) override { ++keys; }
};

TEST(AppServicesInput, WaitExcludingUserInputLeavesKeysQueued) {
    static int argc = 3;
    static char name[] = "app_services_input_test";
    static char platformOption[] = "-platform";
    static char offscreen[] = "offscreen";
    static char* argv[] = {name, platformOption, offscreen, nullptr};
    QGuiApplication app(argc, argv);

    KeyCountingWindow window;
    window.resize(50, 50);
    window.show();
    platform::ProcessMessages();

    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
        &window, QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));

    for (int i = 0; i < 5; ++i) platform::WaitForEvents(20, true);
    EXPECT_EQ(window.keys, 0);

    // Once the modal wait releases it, the held key reaches the window through an ordinary
    // event loop (the program's main loop in real use).
    platform::ReleaseHeldInput();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (window.keys > 0) loop.quit();
    });
    poll.start(10);
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(window.keys, 1);
}

TEST(AppServicesInput, OrdinaryWaitAfterExcludedTurnsDeliversHeldKeys) {
    static int argc = 1;
    static char name[] = "app_services_input_test";
    static char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    KeyCountingWindow window;
    window.resize(50, 50);
    window.show();
    platform::ProcessMessages();

    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
        &window, QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
    platform::WaitForEvents(20, true);
    EXPECT_EQ(window.keys, 0);
    auto start = Clock::now();
    while (window.keys == 0 && Clock::now() - start < std::chrono::seconds(2)) {
        platform::WaitForEvents(20, false);
    }
    EXPECT_EQ(window.keys, 1);
}

}  // namespace
