#include "app/enter_company_code_dialog.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "platform/user_messages.h"

namespace {

constexpr int kClientWidth = 229;
constexpr int kClientHeight = 101;
constexpr int kHeaderHeight = 29;
const QColor kNavy(0, 0, 128);

}  // namespace

TfrmEnterCompanyCode::TfrmEnterCompanyCode(QWidget* parent) : QDialog(parent) {
    setObjectName("frmEnterCompanyCode");
    // A dialog frame with a caption but no caption buttons: the only ways out are OK and
    // Cancel (or Escape).
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(kClientWidth, kClientHeight);

    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    Panel1->setGeometry(0, 0, kClientWidth, kHeaderHeight);
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Raised);
    lblHeader = new QLabel(QString::fromLatin1(platform::kCompanyCodeHeader), Panel1);
    lblHeader->setObjectName("lblHeader");
    lblHeader->setGeometry(2, 2, kClientWidth - 4, kHeaderHeight - 4);
    lblHeader->setAlignment(Qt::AlignCenter);
    QFont bold = lblHeader->font();
    bold.setBold(true);
    lblHeader->setFont(bold);
    QPalette navy = lblHeader->palette();
    navy.setColor(QPalette::WindowText, kNavy);
    lblHeader->setPalette(navy);

    lblCompanyCode = new QLabel("Company Code:", this);
    lblCompanyCode->setObjectName("lblCompanyCode");
    lblCompanyCode->setGeometry(8, 40, 76, 13);
    editCompanyCode = new QLineEdit(this);
    editCompanyCode->setObjectName("editCompanyCode");
    editCompanyCode->setGeometry(88, 36, 133, 21);
    lblCompanyCode->setBuddy(editCompanyCode);

    btnHelp = new QPushButton("&Help", this);
    btnHelp->setObjectName("btnHelp");
    btnHelp->setGeometry(8, 68, 67, 25);
    BtnOK = new QPushButton("&OK", this);
    BtnOK->setObjectName("BtnOK");
    BtnOK->setGeometry(81, 68, 67, 25);
    BtnOK->setFont(bold);
    BtnOK->setDefault(true);
    CancelBtn = new QPushButton("&Cancel", this);
    CancelBtn->setObjectName("CancelBtn");
    CancelBtn->setGeometry(154, 68, 67, 25);

    connect(BtnOK, &QPushButton::clicked, this, [this] { BtnOKClick(); });
    connect(btnHelp, &QPushButton::clicked, this, [this] { btnHelpClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    editCompanyCode->setFocus();

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

void TfrmEnterCompanyCode::BtnOKClick() {
    if (editCompanyCode->text().isEmpty()) {
        platform::CurrentUserMessages().Information(installer::kCompanyCodeMissing);
        editCompanyCode->setFocus();
        return;
    }
    accept();
}

void TfrmEnterCompanyCode::btnHelpClick() {
    platform::CurrentUserMessages().Information(installer::kCompanyCodeHelp);
}
