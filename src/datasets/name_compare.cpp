/*
 * Name matching, byte-wise text ordering and the process-wide comparison and empty-text settings.
 * Each setting is a function-local static that callers read and may overwrite through the returned
 * reference.
 */
#include "datasets/name_compare.h"

namespace datasets {

std::string UpperCase(std::string_view text) {
    return platform::ToUpperAscii(text);
}

bool SameName(std::string_view a, std::string_view b) {
    return platform::EqualsNoCase(a, b);
}

namespace {
template <typename Fold>
int CompareBytes(std::string_view a, std::string_view b, Fold fold) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Folding happens before the unsigned cast, so bytes above 0x7F sort after every ASCII
        // byte instead of before it.
        const auto x = static_cast<unsigned char>(fold(a[i]));
        const auto y = static_cast<unsigned char>(fold(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    // On an equal common prefix the shorter text sorts first: "ab" against "abc" gives -1.
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}
}  // namespace

int CompareTextInsensitive(std::string_view a, std::string_view b) {
    return CompareBytes(a, b, UpperAscii);
}

int CompareTextSensitive(std::string_view a, std::string_view b) {
    return CompareBytes(a, b, [](char c) { return c; });
}

TextCompareSettings& TextCompare() {
    static TextCompareSettings settings;
    return settings;
}

bool& EmptyTextAsNull() {
    static bool rule = false;
    return rule;
}

}  // namespace datasets
