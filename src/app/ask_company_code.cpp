/*
 * Prompts the user for a company code and turns the typed entry into a normalised code.
 */
#include "app/ask_company_code.h"

#include "app/company_code_text.h"
#include "platform/user_messages.h"

namespace installer {

std::string AskCompanyCode(const std::string& caption) {
    std::string entry;
    if (!platform::CurrentUserMessages().PromptCompanyCode(caption, entry)) return kCancelCode;
    // Typing "cancel" upper-cases to "CANCEL", the same value returned for a cancelled dialog.
    return CutAtIniSuffix(AsciiUpper(entry));
}

}  // namespace installer
