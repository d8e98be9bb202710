#pragma once
// Message boxes, questions, prompts and the two dialogs as modal Qt dialogs, and the screen cursor
// as Qt's override cursor.
#include "platform/cursor.h"
#include "platform/user_messages.h"

class QtUserMessages : public platform::UserMessages {
  public:
    void Information(const std::string& text, const std::string& caption) override;
    void Warning(const std::string& text, const std::string& caption) override;
    void Error(const std::string& text, const std::string& caption) override;
    bool Confirm(const std::string& text, const std::string& caption) override;
    bool PromptText(const std::string& caption, const std::string& label, std::string& value,
                    bool secret) override;
    // TfrmEnterCompanyCode and TPasswordDlg, modal.
    bool PromptCompanyCode(const std::string& caption, std::string& code) override;
    bool PromptLogin(std::string& user, std::string& password) override;
};

class QtCursorControl : public platform::CursorControl {
  public:
    platform::CursorShape Current() const override { return shape_; }
    void Set(platform::CursorShape shape) override;

  private:
    platform::CursorShape shape_ = platform::CursorShape::Default;
};
