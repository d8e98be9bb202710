// The update window offscreen, driven the way the socket drives it while an update arrives.
#include "app/client_update_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>

namespace {

// Builds one QApplication on the first call and reuses it for the whole process; argc and argv are
// static because Qt keeps references to them.
QApplication& EnsureApplication() {
    static int argc = 1;
    static char name[] = "client_update_form_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

TEST(ClientUpdateFormTest, ShowsTheNoticeOnTopAndFollowsTheProgress) {
    EnsureApplication();
    InstallClientUpdateForm();
    std::unique_ptr<rda::IClientUpdateWindow> made = rda::MakeClientUpdateWindow();
    // The factory installed above must produce a TClientUpdateForm, or the widget checks below
    // could not reach its members.
    auto* form = dynamic_cast<TClientUpdateForm*>(made.get());
    ASSERT_NE(form, nullptr);
    {
        // The progress object now owns the window, so `form` is only usable inside this block and
        // is destroyed at its closing brace.
        rda::ClientUpdateProgress progress(std::move(made), "prog");
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_FALSE(form->windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(form->windowFlags() & Qt::WindowSystemMenuHint);
        EXPECT_EQ(form->windowTitle().toStdString(), "Program Update In Progress . . . ");
        EXPECT_TRUE(form->Memo->isReadOnly());
        EXPECT_TRUE(form->Memo->toPlainText().startsWith(
            "This software program must be updated.\n\nYou are not required"));
        EXPECT_EQ(form->lblStatus->text().toStdString(), "The Server is preparing the update ...");
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // The frame's centre lies within two pixels (Manhattan distance) of the available screen's
        // centre.
        EXPECT_LE((form->frameGeometry().center() - screen.center()).manhattanLength(), 2);

        progress.Expect(5000);
        EXPECT_EQ(form->lblStatus->text().toStdString(), "Receiving update ...");
        EXPECT_EQ(form->ProgressBar->maximum(), 5000);
        progress.Received(2048);
        EXPECT_EQ(form->ProgressBar->value(), 2048);
        EXPECT_EQ(form->lblStatus->text().toStdString(), " Received 0 of 5000 bytes");
        EXPECT_EQ(form->windowTitle().toStdString(), "Update of prog in progress . . . 0 Secs");
        // A size past the bar's int range is scaled, not wrapped.
        progress.Expect(6000000000LL);
        // 6000000000 is above the int maximum 2147483647, so half received must show as half of
        // whatever maximum the bar was scaled to.
        progress.Received(3000000000LL);
        EXPECT_GT(form->ProgressBar->maximum(), 0);
        EXPECT_EQ(form->ProgressBar->value(), form->ProgressBar->maximum() / 2);
    }
    // Clears the factory so later tests in this process do not get this form.
    rda::SetClientUpdateWindowFactory({});
}

}  // namespace
