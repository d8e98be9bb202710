#pragma once
// SplitAt: a text cut at the first occurrence of a separator.
#include <string>
#include <string_view>

// When separator occurs in text: before := the text before its first occurrence, after := the
// text after the first character of that occurrence (callers pass one-character separators),
// and true. Otherwise false, and before and after keep what they held. An empty separator is
// never found.
bool SplitAt(std::string_view text, std::string_view separator, std::string& before,
             std::string& after);
