#include "app/password_dialog.h"

#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "app/dialog_header.h"
#include "platform/user_messages.h"

namespace {

constexpr int kClientWidth = 233;
constexpr int kClientHeight = 141;
constexpr int kHeaderHeight = 29;

}  // namespace

TPasswordDlg::TPasswordDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("PasswordDlg");
    setWindowTitle(QString::fromLatin1(platform::kLoginDialogCaption));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(kClientWidth, kClientHeight);

    const installer::DialogHeader header = installer::MakeDialogHeader(
        this, kClientWidth, kHeaderHeight, platform::kLoginDialogHeader);
    Panel1 = header.panel;
    lblHeader = header.label;

    lblUserName = new QLabel("User Name", this);
    lblUserName->setObjectName("lblUserName");
    lblUserName->setGeometry(12, 45, 64, 13);
    editUserName = new QLineEdit(this);
    editUserName->setObjectName("editUserName");
    editUserName->setGeometry(80, 41, 141, 21);
    lblUserName->setBuddy(editUserName);
    lblPassword = new QLabel("Password", this);
    lblPassword->setObjectName("lblPassword");
    lblPassword->setGeometry(12, 77, 64, 13);
    editPassword = new QLineEdit(this);
    editPassword->setObjectName("editPassword");
    editPassword->setGeometry(80, 73, 141, 21);
    editPassword->setEchoMode(QLineEdit::Password);
    lblPassword->setBuddy(editPassword);
    // Every typed character shows as "*", whatever the style's own mask character is.
    editPassword->setStyleSheet("lineedit-password-character: 42");

    OKBtn = new QPushButton("OK", this);
    OKBtn->setObjectName("OKBtn");
    OKBtn->setGeometry(40, 106, 75, 25);
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton("Cancel", this);
    CancelBtn->setObjectName("CancelBtn");
    CancelBtn->setGeometry(121, 106, 75, 25);

    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    editUserName->setFocus();

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

void TPasswordDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        focusNextChild();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
