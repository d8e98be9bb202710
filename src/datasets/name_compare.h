#pragma once
// Text comparisons of the dataset layer. Field and index names match without regard to case.
// Case folding is ASCII only: the text is single-byte and its code page is not known here, so
// folding bytes above 0x7F could merge names the server keeps apart.
#include <string>
#include <string_view>

#include "platform/ascii.h"

namespace datasets {

using platform::UpperAscii;

std::string UpperCase(std::string_view text);
bool SameName(std::string_view a, std::string_view b);

// Whole-string comparisons used for ordering and searching: <0, 0, >0. Bytes compare unsigned.
int CompareTextInsensitive(std::string_view a, std::string_view b);
int CompareTextSensitive(std::string_view a, std::string_view b);

// The process-wide comparison functions used by index views and searches. They start as the two
// functions above; a program may replace them (for instance with a code-page-aware collation).
using TextCompareFunc = int (*)(std::string_view, std::string_view);
struct TextCompareSettings {
    TextCompareFunc caseInsensitive = &CompareTextInsensitive;
    TextCompareFunc caseSensitive = &CompareTextSensitive;
};
TextCompareSettings& TextCompare();

// The process-wide empty-text-as-null rule: when on, writing an empty text into a text field
// makes it null. Off unless a program turns it on.
bool& EmptyTextAsNull();

}  // namespace datasets
