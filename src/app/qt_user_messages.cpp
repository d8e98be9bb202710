/*
 * Implements the platform's messages and prompts as modal Qt dialogs parented to the active
 * window, converting text between std::string and QString as Latin-1. Each prompt writes into its
 * reference arguments only when the user accepts. The cursor control keeps at most one Qt override
 * cursor pushed at a time.
 */
#include "app/qt_user_messages.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

#include "app/enter_company_code_dialog.h"
#include "app/password_dialog.h"
#include "platform/app_services.h"

namespace {

// Latin-1 maps each byte to one character, so text passes through Q and S byte for byte; typed
// characters outside Latin-1 are not kept as typed.
QString Q(const std::string& text) {
    return QString::fromLatin1(text.data(), static_cast<int>(text.size()));
}

std::string S(const QString& text) {
    return text.toLatin1().toStdString();
}

// An empty caption falls back to the application title.
QString Caption(const std::string& caption) {
    return Q(caption.empty() ? platform::ApplicationTitle() : caption);
}

}  // namespace

void QtUserMessages::Information(const std::string& text, const std::string& caption) {
    QMessageBox::information(QApplication::activeWindow(), Caption(caption), Q(text));
}

void QtUserMessages::Warning(const std::string& text, const std::string& caption) {
    QMessageBox::warning(QApplication::activeWindow(), Caption(caption), Q(text));
}

void QtUserMessages::Error(const std::string& text, const std::string& caption) {
    QMessageBox::critical(QApplication::activeWindow(), Caption(caption), Q(text));
}

bool QtUserMessages::Confirm(const std::string& text, const std::string& caption) {
    return QMessageBox::question(QApplication::activeWindow(), Caption(caption), Q(text),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool QtUserMessages::PromptText(const std::string& caption, const std::string& label,
                                std::string& value, bool secret) {
    // The current value seeds the edit box; on cancel ok stays false and value is left as passed
    // in.
    bool ok = false;
    QString answer =
        QInputDialog::getText(QApplication::activeWindow(), Caption(caption), Q(label),
                              secret ? QLineEdit::Password : QLineEdit::Normal, Q(value), &ok);
    if (ok) value = S(answer);
    return ok;
}

bool QtUserMessages::PromptCompanyCode(const std::string& caption, std::string& code) {
    TfrmEnterCompanyCode dialog(QApplication::activeWindow());
    dialog.setWindowTitle(Q(caption));
    if (dialog.exec() != QDialog::Accepted) return false;
    code = S(dialog.editCompanyCode->text());
    return true;
}

bool QtUserMessages::PromptLogin(std::string& user, std::string& password) {
    TPasswordDlg dialog(QApplication::activeWindow());
    dialog.editUserName->setText(Q(user));
    dialog.editPassword->setText(Q(password));
    if (dialog.exec() != QDialog::Accepted) return false;
    user = S(dialog.editUserName->text());
    password = S(dialog.editPassword->text());
    return true;
}

// Qt stacks override cursors, so the one this object pushed is popped before any new one is
// pushed. Every non-default shape shows as the wait cursor; for example Default to A pushes once,
// A to B pops and pushes, and B to Default pops.
void QtCursorControl::Set(platform::CursorShape shape) {
    if (shape == shape_) return;
    if (shape_ != platform::CursorShape::Default) QApplication::restoreOverrideCursor();
    if (shape != platform::CursorShape::Default) QApplication::setOverrideCursor(Qt::WaitCursor);
    shape_ = shape;
}
