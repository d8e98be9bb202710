#pragma once
// The pure part of sending and receiving one message:
//   send:    serialise -> outgoing transforms -> 4-byte little-endian length in front
//   receive: frame body (from TRdaMessageStack) -> incoming transforms -> TRdaStringLine
// The socket moves the bytes; the server uses the Server... mirror functions.
#include <optional>
#include <string>
#include <string_view>

#include "dataclient/cookie_record.h"
#include "dataclient/string_line.h"
#include "dataclient/transforms.h"

namespace rda {

// Length prefix plus the bytes.
std::string FrameOutgoing(std::string_view transformed);

// The whole client send path short of writing; the builder is empty afterwards.
std::string EncodeMessage(TRdaStringLine& message, TRdaTransforms& transforms);
// Incoming transforms, then reading. An empty result is no message (not dispatched):
// std::nullopt. A non-empty result shorter than the header raises EStringLineException.
std::optional<TRdaStringLine> DecodeMessage(std::string body, TRdaTransforms& transforms);

// The server's mirror of the two.
std::string ServerEncodeMessage(TRdaStringLine& message, TRdaTransforms& transforms);
std::optional<TRdaStringLine> ServerDecodeMessage(std::string body, TRdaTransforms& transforms,
                                                  TRdaCookieRecord* cookie = nullptr);

}  // namespace rda
