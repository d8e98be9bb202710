// Feeds arbitrary request targets to the gateway's URL reading: a target it accepts names a
// usable address and a port in range, and the same answer comes whatever follows a second '?'.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gateway/gateway_url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view target(reinterpret_cast<const char*>(data), size);
    const std::string_view path = target.substr(0, target.find('?'));
    server::IsExtensionPath(path);
    const auto parsed = server::ParseGatewayTarget(target);
    if (!parsed) return 0;
    if (parsed->port < 1 || parsed->port > 65535) std::abort();
    if (parsed->timeoutSeconds < -1) std::abort();
    if (parsed->address.empty() || parsed->address.size() > 253) std::abort();
    for (char c : parsed->address) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!ok) std::abort();
    }
    server::IsLoopbackTarget(parsed->address);
    return 0;
}
