/*
 * Builds dataset error messages, putting the component name in front when there is one, raises
 * them as EDatabaseError, and fills a one-argument message pattern.
 */
#include "datasets/db_errors.h"

namespace datasets {

std::string DatabaseErrorText(std::string_view message, std::string_view componentName) {
    if (componentName.empty()) return std::string(message);
    std::string text(componentName);
    text += ": ";
    text += message;
    return text;
}

void DatabaseError(std::string_view message, std::string_view componentName) {
    throw EDatabaseError(DatabaseErrorText(message, componentName));
}

// A pattern without "%s" comes back unchanged and arg is dropped. "Field %s missing" with "Id"
// gives "Field Id missing".
std::string FormatMessage(std::string_view pattern, std::string_view arg) {
    const auto at = pattern.find("%s");
    if (at == std::string_view::npos) return std::string(pattern);
    std::string text(pattern.substr(0, at));
    text += arg;
    text += pattern.substr(at + 2);
    return text;
}

}  // namespace datasets
