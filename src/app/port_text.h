#pragma once
// A port number from an edit's text.
#include <cstdint>
#include <string>

#include "platform/format_settings.h"

namespace installer {

// The integer the text holds, or fallback when it holds none.
inline int PortFromText(const std::string& text, int fallback) {
    std::int32_t value;
    return platform::TryStrToInt(text, value) ? value : fallback;
}

}  // namespace installer
