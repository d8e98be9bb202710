#pragma once
// What the client socket asks of the program that runs it. The socket never shows a box or ends
// the program on its own: it reports here, and the program decides what that means for it.
// A program that installs nothing (TRdaClientSocket::SetUser) gets the default, which shows the
// process-wide boxes (platform::CurrentUserMessages, captioned with the application's title)
// and asks the application to terminate: what the window and csiu-cli rely on.
#include <string>

#include "platform/login_dialog.h"

class IRdaSocketUser {
  public:
    virtual ~IRdaSocketUser() = default;

    // A socket error reported instead of raised (seSocketErrorNoException), a refused login.
    virtual void ShowError(const std::string& text) = 0;
    // A text the server sends to be shown (tokens 9 and 14); the login dialog given up.
    virtual void ShowInformation(const std::string& text) = 0;
    // Something the user should know that stops nothing (an open quote in a dataset's SQL).
    virtual void ShowWarning(const std::string& text) = 0;
    // A Yes/No question; true for Yes.
    virtual bool Confirm(const std::string& question) = 0;
    // The login dialog (AutoLoginDlg ltLoginDlg), opened with these values: the two lines
    // typed, or the cancel lines when the user cancelled.
    virtual platform::LoginDialogLines AskLogin(const std::string& userName,
                                                const std::string& password) = 0;
    // A web proxy asks for credentials: the user name and password to send, as typed (the
    // user name starts as the one tried last); false when the user gave none.
    virtual bool AskProxyCredentials(std::string& userName, std::string& password) = 0;
    // The socket sees no way on for the program: a refused login, the login dialog given up,
    // the server's request that the client end, a program update about to restart it.
    virtual void EndProgram() = 0;
};

class TRdaDefaultSocketUser : public IRdaSocketUser {
  public:
    void ShowError(const std::string& text) override;
    void ShowInformation(const std::string& text) override;
    void ShowWarning(const std::string& text) override;
    bool Confirm(const std::string& question) override;
    platform::LoginDialogLines AskLogin(const std::string& userName,
                                        const std::string& password) override;
    bool AskProxyCredentials(std::string& userName, std::string& password) override;
    void EndProgram() override;
};

// The one a socket uses while none is installed.
IRdaSocketUser& DefaultSocketUser();
