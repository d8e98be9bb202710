#pragma once
// The most a module download may bring when its server does not announce the size (an HTTP
// answer without Content-Length, say): CSIU_MAX_MODULE_SIZE in bytes for the window,
// `csiu-cli install --max-size BYTES` on the command line. An announced size is its own limit.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace installer {

inline constexpr char kMaxModuleSizeVariable[] = "CSIU_MAX_MODULE_SIZE";

// Decimal digits for 1 byte up to 2^62; nothing for anything else.
std::optional<std::int64_t> ParseModuleSize(std::string_view text);

// The variable's value, or the default (netclients::kDefaultMaxModuleBytes) when it is unset
// or empty or cannot be used.
std::int64_t MaxModuleSize();

// Empty when the variable is unset, empty or usable; otherwise the message naming it and its
// value. Programs check this at start.
std::string MaxModuleSizeSettingProblem();

}  // namespace installer
