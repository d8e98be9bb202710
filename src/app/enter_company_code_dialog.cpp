/*
 * Builds a fixed-size dialog that asks for the company code: a coloured header from
 * MakeDialogHeader, one labelled edit, and Help, OK and Cancel buttons. OK closes the dialog with
 * accept only when the edit holds text; otherwise it shows a message and keeps the dialog open.
 * Help only shows a message, and Cancel rejects without any check.
 */
#include "app/enter_company_code_dialog.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "app/dialog_header.h"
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

    // The header's panel and label go into the design-named fields, so tests can find them and OK
    // can borrow the label's font.
    const installer::DialogHeader header = installer::MakeDialogHeader(
        this, kClientWidth, kHeaderHeight, platform::kCompanyCodeHeader, kNavy);
    Panel1 = header.panel;
    lblHeader = header.label;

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
    // OK takes the header label's font, so the two match.
    BtnOK->setFont(lblHeader->font());
    BtnOK->setDefault(true);
    CancelBtn = new QPushButton("&Cancel", this);
    CancelBtn->setObjectName("CancelBtn");
    CancelBtn->setGeometry(154, 68, 67, 25);

    connect(BtnOK, &QPushButton::clicked, this, [this] { BtnOKClick(); });
    connect(btnHelp, &QPushButton::clicked, this, [this] { btnHelpClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    editCompanyCode->setFocus();

    // Centred on the primary screen's work area; with no primary screen the dialog stays where Qt
    // puts it.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

void TfrmEnterCompanyCode::BtnOKClick() {
    // Only an empty edit is refused: a code of blanks such as "  " has text and is accepted as it
    // stands.
    if (editCompanyCode->text().isEmpty()) {
        platform::CurrentUserMessages().Information(installer::kCompanyCodeMissing);
        // Focus goes back to the edit so the user can type at once.
        editCompanyCode->setFocus();
        return;
    }
    accept();
}

void TfrmEnterCompanyCode::btnHelpClick() {
    platform::CurrentUserMessages().Information(installer::kCompanyCodeHelp);
}
