#pragma once
// TPasswordDlg: the login dialog of the data client's login handshake.
#include <QDialog>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

class TPasswordDlg : public QDialog {
  public:
    explicit TPasswordDlg(QWidget* parent = nullptr);

    // Controls (tests look at them).
    QFrame* Panel1 = nullptr;
    QLabel* lblHeader = nullptr;
    QLabel* lblUserName = nullptr;
    QLabel* lblPassword = nullptr;
    QLineEdit* editUserName = nullptr;
    QLineEdit* editPassword = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

  protected:
    // Enter moves on to the next control rather than closing the dialog, so a user who ends
    // the user name with Enter lands in the password box; only a focused button acts on it.
    void keyPressEvent(QKeyEvent* event) override;
};
