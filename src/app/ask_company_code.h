#pragma once
// AskCompanyCode: the company code from the user, through the company-code dialog.
#include <string>

namespace installer {

inline constexpr char kCancelCode[] = "CANCEL";

// Opens the dialog (UserMessages::PromptCompanyCode) with this caption. Returns the entry in
// upper case, cut at ".INI", or "CANCEL" when the dialog was cancelled (typing "cancel" ends
// the same way).
std::string AskCompanyCode(const std::string& caption);

}  // namespace installer
