// The company-code dialog and the login dialog, offscreen: texts, geometry, the information
// boxes, and what Enter and Escape do; and both reached through the user-interface layer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "app/enter_company_code_dialog.h"
#include "app/password_dialog.h"
#include "app/qt_user_messages.h"
#include "platform/login_dialog.h"
#include "platform/user_messages.h"

namespace {

QApplication& EnsureApplication() {
    static int argc = 1;
    static char name[] = "dialogs_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

std::string S(const QString& text) {
    return text.toStdString();
}

// Shows the dialog as the active window, so that keys go where its focus is.
void ShowActive(QDialog& dialog) {
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog, 2000));
}

void ExpectCaptionWithoutButtons(const QDialog& dialog) {
    const Qt::WindowFlags flags = dialog.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowContextHelpButtonHint));
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((dialog.geometry().center() - screen.center()).manhattanLength(), 2);
}

class DialogsTest : public ::testing::Test {
  protected:
    void SetUp() override { EnsureApplication(); }
    std::vector<platform::ShownMessage> Boxes() const { return messages.Shown(); }

    platform::ScriptedUserMessages messages;
    platform::ScopedUserMessages scoped{messages};
};

TEST_F(DialogsTest, CompanyCodeDialogTextsAndGeometry) {
    TfrmEnterCompanyCode dialog;
    EXPECT_EQ(dialog.size(), QSize(229, 101));
    ExpectCaptionWithoutButtons(dialog);
    EXPECT_EQ(dialog.Panel1->geometry(), QRect(0, 0, 229, 29));
    EXPECT_EQ(dialog.Panel1->frameShadow(), QFrame::Raised);
    EXPECT_EQ(S(dialog.lblHeader->text()), "Please Enter Your Company Code");
    EXPECT_TRUE(dialog.lblHeader->font().bold());
    EXPECT_EQ(dialog.lblHeader->palette().color(QPalette::WindowText), QColor(0, 0, 128));
    EXPECT_EQ(S(dialog.lblCompanyCode->text()), "Company Code:");
    EXPECT_EQ(S(dialog.editCompanyCode->text()), "");
    EXPECT_EQ(S(dialog.btnHelp->text()), "&Help");
    EXPECT_EQ(S(dialog.BtnOK->text()), "&OK");
    EXPECT_EQ(S(dialog.CancelBtn->text()), "&Cancel");
    // Left to right, below the edit.
    EXPECT_LT(dialog.btnHelp->x(), dialog.BtnOK->x());
    EXPECT_LT(dialog.BtnOK->x(), dialog.CancelBtn->x());
    EXPECT_GT(dialog.BtnOK->y(), dialog.editCompanyCode->geometry().bottom());
    EXPECT_LE(dialog.CancelBtn->geometry().right(), 229);
    EXPECT_TRUE(dialog.BtnOK->font().bold());
    EXPECT_FALSE(dialog.CancelBtn->font().bold());
    EXPECT_TRUE(dialog.BtnOK->isDefault());
}

TEST_F(DialogsTest, CompanyCodeDialogEnterTakesTheCodeAndEscapeCancels) {
    {
        TfrmEnterCompanyCode dialog;
        ShowActive(dialog);
        EXPECT_EQ(QApplication::focusWidget(), dialog.editCompanyCode);
        QTest::keyClicks(dialog.editCompanyCode, "acme");
        QTest::keyClick(dialog.editCompanyCode, Qt::Key_Return);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(S(dialog.editCompanyCode->text()), "acme");
    }
    {
        TfrmEnterCompanyCode dialog;
        ShowActive(dialog);
        QTest::keyClicks(dialog.editCompanyCode, "acme");
        QTest::keyClick(dialog.editCompanyCode, Qt::Key_Escape);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_FALSE(dialog.isVisible());
    }
    {
        TfrmEnterCompanyCode dialog;
        ShowActive(dialog);
        dialog.CancelBtn->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_FALSE(dialog.isVisible());
    }
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(DialogsTest, CompanyCodeDialogEmptyEntryAndHelpShowTheirBoxesAndStay) {
    TfrmEnterCompanyCode dialog;
    ShowActive(dialog);
    dialog.CancelBtn->setFocus();
    QTest::keyClick(&dialog, Qt::Key_Return, Qt::NoModifier);
    // Enter on the focused Cancel button is that button's.
    EXPECT_FALSE(dialog.isVisible());

    TfrmEnterCompanyCode second;
    ShowActive(second);
    QTest::keyClick(second.editCompanyCode, Qt::Key_Return);
    EXPECT_TRUE(second.isVisible());
    EXPECT_EQ(QApplication::focusWidget(), second.editCompanyCode);
    second.btnHelp->click();
    EXPECT_TRUE(second.isVisible());
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].kind, platform::MessageKind::Information);
    EXPECT_EQ(boxes[0].text,
              "You must enter your Company Code before continuing!\r\n(Type in DEMO if you want "
              "to run the Demo version).");
    EXPECT_EQ(boxes[1].kind, platform::MessageKind::Information);
    EXPECT_EQ(boxes[1].text,
              "To configure this application properly, you need to enter your\r\nCompany Code "
              "the first time the program is run. The settings\r\nwill then be stored in a .ini "
              "file, so you will not need to enter\r\nyour Company Code again the next "
              "time.\r\n\r\nTo run the Demo version, enter DEMO for the Company Code.");
}

TEST_F(DialogsTest, LoginDialogTextsAndPasswordEcho) {
    TPasswordDlg dialog;
    EXPECT_EQ(S(dialog.windowTitle()), "Login Dialog");
    ExpectCaptionWithoutButtons(dialog);
    EXPECT_EQ(S(dialog.lblHeader->text()), "Please Login");
    EXPECT_EQ(dialog.Panel1->frameShadow(), QFrame::Raised);
    EXPECT_EQ(S(dialog.lblUserName->text()), "User Name");
    EXPECT_EQ(S(dialog.lblPassword->text()), "Password");
    EXPECT_EQ(S(dialog.OKBtn->text()), "OK");
    EXPECT_EQ(S(dialog.CancelBtn->text()), "Cancel");
    EXPECT_TRUE(dialog.OKBtn->isDefault());
    EXPECT_LT(dialog.editUserName->y(), dialog.editPassword->y());
    ShowActive(dialog);
    QTest::keyClicks(dialog.editPassword, "s3cret");
    EXPECT_EQ(S(dialog.editPassword->text()), "s3cret");
    EXPECT_EQ(S(dialog.editPassword->displayText()), "******");
}

TEST_F(DialogsTest, LoginDialogEnterMovesOnAndOnlyAFocusedButtonActs) {
    TPasswordDlg dialog;
    ShowActive(dialog);
    EXPECT_EQ(QApplication::focusWidget(), dialog.editUserName);
    QTest::keyClicks(dialog.editUserName, "clerk");
    QTest::keyClick(dialog.editUserName, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(QApplication::focusWidget(), dialog.editPassword);
    QTest::keyClicks(dialog.editPassword, "pw");
    QTest::keyClick(dialog.editPassword, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(QApplication::focusWidget(), dialog.OKBtn);
    QTest::keyClick(dialog.OKBtn, Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    TPasswordDlg second;
    ShowActive(second);
    // Enter on the dialog itself moves on as well.
    QTest::keyClick(&second, Qt::Key_Return);
    EXPECT_TRUE(second.isVisible());
    QTest::keyClick(second.editPassword, Qt::Key_Escape);
    EXPECT_FALSE(second.isVisible());
    EXPECT_EQ(second.result(), QDialog::Rejected);
}

// Answers the next modal dialog once it shows.
void AnswerNextDialog(std::function<void(QWidget*)> answer) {
    QTimer::singleShot(0, [answer] {
        QWidget* modal = nullptr;
        for (int i = 0; i < 200 && !(modal = QApplication::activeModalWidget()); ++i) {
            QTest::qWait(10);
        }
        ASSERT_NE(modal, nullptr);
        answer(modal);
    });
}

TEST_F(DialogsTest, TheUserInterfaceLayerShowsBothDialogs) {
    QtUserMessages qt;
    AnswerNextDialog([](QWidget* modal) {
        auto* dialog = qobject_cast<QDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(S(dialog->windowTitle()), "VynTolmInstall");
        auto* edit = dialog->findChild<QLineEdit*>("editCompanyCode");
        ASSERT_NE(edit, nullptr);
        QTest::keyClicks(edit, "demo");
        QTest::keyClick(edit, Qt::Key_Return);
    });
    std::string code;
    EXPECT_TRUE(qt.PromptCompanyCode("VynTolmInstall", code));
    EXPECT_EQ(code, "demo");

    AnswerNextDialog([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    EXPECT_FALSE(qt.PromptCompanyCode("VynTolmInstall", code));

    AnswerNextDialog([](QWidget* modal) {
        auto* user = modal->findChild<QLineEdit*>("editUserName");
        auto* password = modal->findChild<QLineEdit*>("editPassword");
        ASSERT_TRUE(user && password);
        EXPECT_EQ(S(user->text()), "QORVA");
        user->clear();
        QTest::keyClicks(user, "clerk");
        password->clear();
        QTest::keyClicks(password, "s3cret");
        modal->findChild<QPushButton*>("OKBtn")->click();
    });
    std::string user = "QORVA", password = "old";
    EXPECT_TRUE(qt.PromptLogin(user, password));
    EXPECT_EQ(user, "clerk");
    EXPECT_EQ(password, "s3cret");

    AnswerNextDialog([](QWidget* modal) { modal->findChild<QPushButton*>("CancelBtn")->click(); });
    EXPECT_FALSE(qt.PromptLogin(user, password));
    EXPECT_EQ(user, "clerk");
}

TEST_F(DialogsTest, TheLoginDialogsTwoLinesForTheSocket) {
    messages.QueueLogin("clerk", "s3cret");
    messages.QueueLogin("x", "y", false);
    platform::LoginDialogLines typed = platform::RunLoginDialog("QORVA", "");
    EXPECT_EQ(typed.userName, "clerk");
    EXPECT_EQ(typed.password, "s3cret");
    EXPECT_FALSE(typed.Cancelled());
    platform::LoginDialogLines cancelled = platform::RunLoginDialog("QORVA", "");
    EXPECT_EQ(cancelled.userName, "Terminate");
    EXPECT_EQ(cancelled.password, "TheApp");
    EXPECT_TRUE(cancelled.Cancelled());
    EXPECT_EQ(messages.LoginPrompts(), 2);
    EXPECT_EQ(Boxes()[0].caption, "Login Dialog");
    EXPECT_EQ(Boxes()[0].text, "Please Login");
}

}  // namespace
