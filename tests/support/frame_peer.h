#pragma once
// Protocol helpers for scripted loopback peers: read one frame, decode it as the server does,
// and build reply frames. Header-only so that only the tests that speak the protocol need the
// data client library.
#include <cstdint>
#include <optional>
#include <string>

#include "dataclient/byte_order.h"
#include "dataclient/frame.h"
#include "dataclient/string_line.h"
#include "dataclient/transforms.h"
#include "support/loopback_peer.h"

namespace testsupport {

// The next frame's body (length field removed), or nullopt when none arrives in time.
inline std::optional<std::string> ReadFrameBody(LoopbackConnection& connection, int timeoutMs) {
    std::string head = connection.ReceiveExactly(4, timeoutMs);
    if (head.size() < 4) return std::nullopt;
    const std::int32_t length = rda::GetInt32LE(head.data());
    if (length < 0) return std::nullopt;
    std::string body = connection.ReceiveExactly(static_cast<std::size_t>(length), timeoutMs);
    if (body.size() != static_cast<std::size_t>(length)) return std::nullopt;
    return body;
}

// The next message as the server reads it (transforms applied), or nullopt.
inline std::optional<TRdaStringLine> ReadMessage(LoopbackConnection& connection,
                                                 TRdaTransforms& transforms, int timeoutMs) {
    auto body = ReadFrameBody(connection, timeoutMs);
    if (!body) return std::nullopt;
    return rda::ServerDecodeMessage(*body, transforms);
}

// A reply frame as the server writes it.
inline std::string ReplyFrame(TRdaStringLine message, TRdaTransforms& transforms) {
    return rda::ServerEncodeMessage(message, transforms);
}

}  // namespace testsupport
