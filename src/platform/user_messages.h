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

    void QueueConfirm(bool answer);
    // accept=false makes the prompt answer Cancel.
    void QueuePrompt(std::string answer, bool accept = true);

    std::vector<ShownMessage> Shown() const;
    void ClearShown();

  private:
    void Record(MessageKind kind, const std::string& caption, const std::string& text);
    mutable std::mutex mutex_;
    std::vector<ShownMessage> shown_;
    std::deque<bool> confirms_;
    std::deque<std::pair<std::string, bool>> prompts_;
};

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
