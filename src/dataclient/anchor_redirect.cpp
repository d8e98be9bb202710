/*
 * Parses redirect targets and keeps the redirect and reconnect flags that decide whether a
 * disconnect sends the socket back to the anchor.
 */
#include "dataclient/anchor_redirect.h"

#include <string_view>
#include <utility>

#include "platform/format_settings.h"

std::optional<TRdaAnchorRedirect::Place> TRdaAnchorRedirect::ParseTarget(const std::string& text) {
    // The split is at the last colon, so "host:9400" gives the address host and the port 9400.
    const auto colon = text.rfind(':');
    if (text.empty() || colon == std::string::npos) return std::nullopt;
    std::int32_t port = 0;
    // A port of 0 or 70000 is refused, just as a port that is not a number.
    if (!platform::TryStrToInt(std::string_view(text).substr(colon + 1), port) || port < 1 ||
        port > 65535) {
        return std::nullopt;
    }
    return Place{text.substr(0, colon), port};
}

void TRdaAnchorRedirect::BeginRedirect(Place anchor) {
    anchor_ = std::move(anchor);
    redirecting_ = true;
}

std::optional<TRdaAnchorRedirect::Place> TRdaAnchorRedirect::TakeFallBack() {
    if (!anchor_ || OwnEnd()) return std::nullopt;
    return std::exchange(anchor_, std::nullopt);
}
