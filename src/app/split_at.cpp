/*
 * Cuts text at the first match of a non-empty separator; when there is no match the outputs keep
 * what they held.
 */
#include "app/split_at.h"

bool SplitAt(std::string_view text, std::string_view separator, std::string& before,
             std::string& after) {
    if (separator.empty()) return false;
    const auto at = text.find(separator);
    if (at == std::string_view::npos) return false;
    before = std::string(text.substr(0, at));
    after = std::string(text.substr(at + 1));
    return true;
}
