/*
 * Turns one message into bytes for the socket and a received frame body back into a message:
 * encoding serialises, applies the outgoing transforms and prefixes the length; decoding applies
 * the incoming transforms and parses whatever remains. Client and server versions differ only in
 * which transform direction they call.
 */
#include "dataclient/frame.h"

#include <limits>

#include "dataclient/byte_order.h"

namespace rda {

std::string FrameOutgoing(std::string_view transformed) {
    // The prefix is a signed 32-bit count, so larger bodies cannot be described; a 3-byte body
    // yields a 7-byte frame.
    if (transformed.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw Exception("Message too large to send");
    std::string frame;
    frame.reserve(4 + transformed.size());
    AppendInt32LE(frame, static_cast<std::int32_t>(transformed.size()));
    frame.append(transformed);
    return frame;
}

std::string EncodeMessage(TRdaStringLine& message, TRdaTransforms& transforms) {
    std::string body = message.Serialize();
    transforms.TransformOutgoing(body);
    return FrameOutgoing(body);
}

std::optional<TRdaStringLine> DecodeMessage(std::string body, TRdaTransforms& transforms) {
    transforms.TransformIncoming(body);
    // Transforms may consume everything, leaving nothing to parse.
    if (body.empty()) return std::nullopt;
    return TRdaStringLine::Parse(body);
}

std::string ServerEncodeMessage(TRdaStringLine& message, TRdaTransforms& transforms) {
    std::string body = message.Serialize();
    transforms.ServerTransformOutgoing(body);
    return FrameOutgoing(body);
}

std::optional<TRdaStringLine> ServerDecodeMessage(std::string body, TRdaTransforms& transforms,
                                                  TRdaCookieRecord* cookie) {
    transforms.ServerTransformIncoming(body, cookie);
    if (body.empty()) return std::nullopt;
    return TRdaStringLine::Parse(body);
}

}  // namespace rda
