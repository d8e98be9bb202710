#pragma once
// Everything the system shows the user as a box goes through this interface, so that the
// lower layers never depend on a widget toolkit and flows can run headless in tests.
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

enum class MessageKind { Information, Warning, Error, Confirmation };

struct ShownMessage {
    MessageKind kind;
    std::string caption;
    std::string text;
};

class UserMessages {
  public:
    virtual ~UserMessages() = default;
    virtual void Information(const std::string& text, const std::string& caption = {}) = 0;
    virtual void Warning(const std::string& text, const std::string& caption = {}) = 0;
    virtual void Error(const std::string& text, const std::string& caption = {}) = 0;
    // Yes/No question; true for Yes.
    virtual bool Confirm(const std::string& text, const std::string& caption = {}) = 0;
    // A modal text prompt (user name, company code, ...). Returns false when cancelled.
    virtual bool PromptText(const std::string& caption, const std::string& label,
                            std::string& value, bool secret = false) = 0;
    // The company-code dialog with this caption. Returns false when cancelled; otherwise code
    // holds the entry as typed (the installer's dialog never closes on an empty one).
    // A sink with no one to ask cancels.
    virtual bool PromptCompanyCode(const std::string& caption, std::string& code);
    // The login dialog, opened with these values. Returns false when cancelled; otherwise
    // user and password hold what was typed. A sink with no one to ask cancels.
    virtual bool PromptLogin(std::string& user, std::string& password);
};

// The process-wide sink. Defaults to one that writes to stderr and declines every question.
UserMessages& CurrentUserMessages();
// Installs a sink (not owned); nullptr restores the default. Returns the previous one.
UserMessages* SetUserMessages(UserMessages* messages);

// Writes boxes to stderr; answers No / Cancel. Used by command-line programs and as default.
class ConsoleUserMessages : public UserMessages {
  public:
    void Information(const std::string& text, const std::string& caption) override;
    void Warning(const std::string& text, const std::string& caption) override;
    void Error(const std::string& text, const std::string& caption) override;
    bool Confirm(const std::string& text, const std::string& caption) override;
    bool PromptText(const std::string& caption, const std::string& label, std::string& value,
                    bool secret) override;
    bool PromptCompanyCode(const std::string& caption, std::string& code) override;
    bool PromptLogin(std::string& user, std::string& password) override;
};

// Records every box and answers questions and prompts from a script, in order.
// Thread-safe, so a worker thread may raise a prompt while a test inspects the record.
class ScriptedUserMessages : public UserMessages {
  public:
    void Information(const std::string& text, const std::string& caption) override;
    void Warning(const std::string& text, const std::string& caption) override;
    void Error(const std::string& text, const std::string& caption) override;
    bool Confirm(const std::string& text, const std::string& caption) override;
    bool PromptText(const std::string& caption, const std::string& label, std::string& value,
                    bool secret) override;
    // Each dialog is recorded as a Confirmation with the dialog's caption and header text.
    bool PromptCompanyCode(const std::string& caption, std::string& code) override;
    bool PromptLogin(std::string& user, std::string& password) override;

    void QueueConfirm(bool answer);
    // accept=false makes the prompt answer Cancel.
    void QueuePrompt(std::string answer, bool accept = true);
    // Answers of the company-code and login dialogs, in order; with none left they cancel.
    void QueueCompanyCode(std::string code, bool accept = true);
    void QueueLogin(std::string user, std::string password, bool accept = true);
    // How many company-code and login dialogs were opened.
    int CompanyCodePrompts() const;
    int LoginPrompts() const;

    std::vector<ShownMessage> Shown() const;
    void ClearShown();

  private:
    void Record(MessageKind kind, const std::string& caption, const std::string& text);
    mutable std::mutex mutex_;
    std::vector<ShownMessage> shown_;
    std::deque<bool> confirms_;
    std::deque<std::pair<std::string, bool>> prompts_;
    std::deque<std::pair<std::string, bool>> companyCodes_;
    struct LoginAnswer {
        std::string user;
        std::string password;
        bool accept;
    };
    std::deque<LoginAnswer> logins_;
    int companyCodePrompts_ = 0;
    int loginPrompts_ = 0;
};

// The captions and header texts of the two dialogs, as they show them.
inline constexpr char kCompanyCodeHeader[] = "Please Enter Your Company Code";
inline constexpr char kLoginDialogCaption[] = "Login Dialog";
inline constexpr char kLoginDialogHeader[] = "Please Login";

// Installs a sink for the lifetime of the guard (tests).
class ScopedUserMessages {
  public:
    explicit ScopedUserMessages(UserMessages& messages) : previous_(SetUserMessages(&messages)) {}
    ~ScopedUserMessages() { SetUserMessages(previous_); }
    ScopedUserMessages(const ScopedUserMessages&) = delete;
    ScopedUserMessages& operator=(const ScopedUserMessages&) = delete;

  private:
    UserMessages* previous_;
};

}  // namespace platform
