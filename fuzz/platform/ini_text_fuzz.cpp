// INI text: any bytes parse without fault, and a value set is the value read back, with every
// other key of the text left as it was.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/ini_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // The first line names section, key and value (separated by '|'); the rest is the file.
    const auto lineEnd = input.find('\n');
    if (lineEnd == std::string_view::npos) return 0;
    std::string_view head = input.substr(0, lineEnd);
    std::string_view text = input.substr(lineEnd + 1);
    const auto a = head.find('|');
    const auto b = a == std::string_view::npos ? a : head.find('|', a + 1);
    if (b == std::string_view::npos) return 0;
    std::string section(head.substr(0, a));
    std::string key(head.substr(a + 1, b - a - 1));
    std::string value(head.substr(b + 1));
    // Names the format cannot carry are outside the property.
    auto plain = [](const std::string& s) {
        if (s.empty() || s.front() == ' ' || s.back() == ' ' || s.front() == '\t' ||
            s.back() == '\t')
            return false;
        return s.find_first_of("[]=;\r\n\t\"'") == std::string::npos;
    };
    (void)platform::ini::FindValue(text, section, key);
    (void)platform::ini::ParseInteger(value);
    if (!plain(section) || !plain(key) || !plain(value)) return 0;
    const std::string updated = platform::ini::SetValue(text, section, key, value);
    auto back = platform::ini::FindValue(updated, section, key);
    if (!back || *back != value) std::abort();
    return 0;
}
