#pragma once
// TfrmEnterCompanyCode: the dialog that asks for the company code when no local setting names
// the customer's data server.
#include <QDialog>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace installer {

inline constexpr char kCompanyCodeMissing[] =
    "You must enter your Company Code before continuing!\r\n(Type in DEMO if you want to run the "
    "Demo version).";
inline constexpr char kCompanyCodeHelp[] =
    "To configure this application properly, you need to enter your\r\nCompany Code the first "
    "time the program is run. The settings\r\nwill then be stored in a .ini file, so you will not "
    "need to enter\r\nyour Company Code again the next time.\r\n\r\nTo run the Demo version, "
    "enter DEMO for the Company Code.";

}  // namespace installer

class TfrmEnterCompanyCode : public QDialog {
  public:
    explicit TfrmEnterCompanyCode(QWidget* parent = nullptr);

    void BtnOKClick();
    void btnHelpClick();

    // Controls, named as in the dialog's design (tests look at them).
    QFrame* Panel1 = nullptr;
    QLabel* lblHeader = nullptr;
    QLabel* lblCompanyCode = nullptr;
    QLineEdit* editCompanyCode = nullptr;
    QPushButton* btnHelp = nullptr;
    QPushButton* BtnOK = nullptr;
    QPushButton* CancelBtn = nullptr;
};
