/*
 * Routes boxes and questions to the installed sink, falling back to a console sink. An atomic
 * pointer holds the installed sink. The console sink prints each box to stderr and answers No or
 * Cancel. The scripted sink records every box under its mutex and takes answers from queues filled
 * beforehand, in order.
 */
#include "platform/user_messages.h"

#include <atomic>
#include <cstdio>

namespace platform {
namespace {

// A function-local static, so the default sink is built on first use and does not depend on the
// order in which globals are initialised.
ConsoleUserMessages& DefaultMessages() {
    static ConsoleUserMessages instance;
    return instance;
}

// The installed sink, not owned; nullptr means the default. It is atomic so one thread can read it
// while another installs a sink.
std::atomic<UserMessages*> g_current{nullptr};

const char* KindName(MessageKind kind) {
    switch (kind) {
        case MessageKind::Information:
            return "Information";
        case MessageKind::Warning:
            return "Warning";
        case MessageKind::Error:
            return "Error";
        case MessageKind::Confirmation:
            return "Confirm";
    }
    // Reached only for a value outside the four enumerators, such as one cast from an integer.
    return "";
}

// A Warning with caption "Setup" prints "[Warning] Setup text"; an empty caption drops the extra
// space, giving "[Warning] text".
void Print(MessageKind kind, const std::string& caption, const std::string& text) {
    std::fprintf(stderr, "[%s]%s%s %s\n", KindName(kind), caption.empty() ? "" : " ",
                 caption.c_str(), text.c_str());
}

}  // namespace

// Base behaviour for sinks that do not override the dialog: cancel and leave code as it was.
bool UserMessages::PromptCompanyCode(const std::string&, std::string&) {
    return false;
}

bool UserMessages::PromptLogin(std::string&, std::string&) {
    return false;
}

UserMessages& CurrentUserMessages() {
    // Loaded once, so the check and the returned reference use the same pointer even if another
    // thread installs a sink meanwhile.
    UserMessages* current = g_current.load();
    return current ? *current : DefaultMessages();
}

UserMessages* SetUserMessages(UserMessages* messages) {
    // An atomic exchange, so the returned sink is exactly the one replaced; ScopedUserMessages
    // hands it back to restore it.
    return g_current.exchange(messages);
}

void ConsoleUserMessages::Information(const std::string& text, const std::string& caption) {
    Print(MessageKind::Information, caption, text);
}
void ConsoleUserMessages::Warning(const std::string& text, const std::string& caption) {
    Print(MessageKind::Warning, caption, text);
}
void ConsoleUserMessages::Error(const std::string& text, const std::string& caption) {
    Print(MessageKind::Error, caption, text);
}
bool ConsoleUserMessages::Confirm(const std::string& text, const std::string& caption) {
    // The question is logged with a note and answered No.
    Print(MessageKind::Confirmation, caption, text + " (answered No: no one to ask)");
    return false;
}
bool ConsoleUserMessages::PromptText(const std::string& caption, const std::string& label,
                                     std::string&, bool) {
    // value is left as the caller passed it.
    Print(MessageKind::Confirmation, caption, label + " (cancelled: no one to ask)");
    return false;
}

bool ConsoleUserMessages::PromptCompanyCode(const std::string& caption, std::string&) {
    Print(MessageKind::Confirmation, caption,
          std::string(kCompanyCodeHeader) + " (cancelled: no one to ask)");
    return false;
}
bool ConsoleUserMessages::PromptLogin(std::string&, std::string&) {
    Print(MessageKind::Confirmation, kLoginDialogCaption,
          std::string(kLoginDialogHeader) + " (cancelled: no one to ask)");
    return false;
}

void ScriptedUserMessages::Record(MessageKind kind, const std::string& caption,
                                  const std::string& text) {
    // Every box and question is appended here in call order.
    std::lock_guard lock(mutex_);
    shown_.push_back({kind, caption, text});
}
void ScriptedUserMessages::Information(const std::string& text, const std::string& caption) {
    Record(MessageKind::Information, caption, text);
}
void ScriptedUserMessages::Warning(const std::string& text, const std::string& caption) {
    Record(MessageKind::Warning, caption, text);
}
void ScriptedUserMessages::Error(const std::string& text, const std::string& caption) {
    Record(MessageKind::Error, caption, text);
}
bool ScriptedUserMessages::Confirm(const std::string& text, const std::string& caption) {
    Record(MessageKind::Confirmation, caption, text);
    // Record locks on its own and returns, so the lock is taken again here; holding it around
    // Record would deadlock, since std::mutex is not recursive. With no queued answer the reply is
    // No.
    std::lock_guard lock(mutex_);
    if (confirms_.empty()) return false;
    bool answer = confirms_.front();
    confirms_.pop_front();
    return answer;
}
bool ScriptedUserMessages::PromptText(const std::string& caption, const std::string& label,
                                      std::string& value, bool) {
    Record(MessageKind::Confirmation, caption, label);
    std::lock_guard lock(mutex_);
    if (prompts_.empty()) return false;
    auto [answer, accept] = prompts_.front();
    prompts_.pop_front();
    // A queued answer is consumed even when it cancels; on Cancel value keeps what the caller
    // passed in.
    if (accept) value = answer;
    return accept;
}
bool ScriptedUserMessages::PromptCompanyCode(const std::string& caption, std::string& code) {
    Record(MessageKind::Confirmation, caption, kCompanyCodeHeader);
    std::lock_guard lock(mutex_);
    // Counted before the queue is checked, so a dialog that cancels for lack of an answer still
    // counts as opened.
    ++companyCodePrompts_;
    if (companyCodes_.empty()) return false;
    auto [answer, accept] = companyCodes_.front();
    companyCodes_.pop_front();
    if (accept) code = answer;
    return accept;
}
bool ScriptedUserMessages::PromptLogin(std::string& user, std::string& password) {
    Record(MessageKind::Confirmation, kLoginDialogCaption, kLoginDialogHeader);
    std::lock_guard lock(mutex_);
    ++loginPrompts_;
    if (logins_.empty()) return false;
    LoginAnswer answer = logins_.front();
    logins_.pop_front();
    if (answer.accept) {
        user = answer.user;
        password = answer.password;
    }
    return answer.accept;
}
void ScriptedUserMessages::QueueCompanyCode(std::string code, bool accept) {
    std::lock_guard lock(mutex_);
    companyCodes_.emplace_back(std::move(code), accept);
}
void ScriptedUserMessages::QueueLogin(std::string user, std::string password, bool accept) {
    std::lock_guard lock(mutex_);
    logins_.push_back({std::move(user), std::move(password), accept});
}
int ScriptedUserMessages::CompanyCodePrompts() const {
    std::lock_guard lock(mutex_);
    return companyCodePrompts_;
}
int ScriptedUserMessages::LoginPrompts() const {
    std::lock_guard lock(mutex_);
    return loginPrompts_;
}
void ScriptedUserMessages::QueueConfirm(bool answer) {
    std::lock_guard lock(mutex_);
    confirms_.push_back(answer);
}
void ScriptedUserMessages::QueuePrompt(std::string answer, bool accept) {
    std::lock_guard lock(mutex_);
    prompts_.emplace_back(std::move(answer), accept);
}
std::vector<ShownMessage> ScriptedUserMessages::Shown() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so a test can inspect it while other threads keep recording.
    return shown_;
}
void ScriptedUserMessages::ClearShown() {
    std::lock_guard lock(mutex_);
    shown_.clear();
}

}  // namespace platform
