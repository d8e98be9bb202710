#include "app/module_size_setting.h"

#include <cstdlib>

#include "netclients/download_limits.h"

namespace installer {
namespace {

const char* Setting() {
    const char* value = std::getenv(kMaxModuleSizeVariable);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

std::optional<std::int64_t> ParseModuleSize(std::string_view text) {
    // 19 digits could pass 2^63; the bound below keeps every sum with it in range.
    constexpr std::int64_t kMost = std::int64_t{1} << 62;
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > kMost) return std::nullopt;
    }
    if (value < 1) return std::nullopt;
    return value;
}

std::int64_t MaxModuleSize() {
    const char* value = Setting();
    if (value == nullptr) return netclients::kDefaultMaxModuleBytes;
    return ParseModuleSize(value).value_or(netclients::kDefaultMaxModuleBytes);
}

std::string MaxModuleSizeSettingProblem() {
    const char* value = Setting();
    if (value == nullptr || ParseModuleSize(value)) return {};
    return std::string(kMaxModuleSizeVariable) + " is \"" + std::string(value).substr(0, 40) +
           "\": expected a number of bytes from 1 to 4611686018427387904.";
}

}  // namespace installer
