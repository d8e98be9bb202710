#pragma once
// The frame work of the HTTP gateway, without any I/O: reading the cookie record out of a
// client's request frame, turning the rest into the frame a direct client would send, reading
// the token of a data server's reply, and making the reply frames the client expects.
//
// On the web-server route a request frame is [length][encrypt(cookie record + message)], a
// reply frame [length][7-byte record in clear + encrypt(message)]; between the gateway and the
// data server frames are [length][encrypt(message)], as on the direct route.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dataclient/cookie_record.h"
#include "dataclient/transforms.h"

namespace server {

struct GatewayRequest {
    TRdaCookieRecord cookie;
    // The frame for the data server.
    std::string forward;
    // Of the message, for the reply rule and the log; -1 / 0 when unreadable.
    int token = -1;
    int objectId = 0;
    // The first integer field (0 when there is none).
    int code = 0;
};

class GatewayFrameCodec {
  public:
    GatewayFrameCodec(TRdaEncryption encryption, bool zlib);

    // A request frame's body (its length field removed). Raises Exception when the body does
    // not start with a cookie record once decrypted.
    GatewayRequest DecodeRequest(std::string_view body) const;
    // The token of a data server's reply frame (length field included); -1 when unreadable.
    int ReplyToken(std::string_view frame) const;
    // A data server's reply frame as the client expects it: the session's record in clear in
    // front of the encrypted body.
    std::string ClientReply(std::string_view frame, std::int32_t cookieId) const;
    // A server exception (token 64: a param list with the text, then the code) as the data
    // server would frame it for this client.
    std::string ExceptionFrame(const std::string& text, int code, std::int32_t cookieId) const;

  private:
    TRdaTransforms Transforms() const;

    TRdaEncryption encryption_;
    bool zlib_;
};

// The frames of a request body, each without its length field; nullopt when the body is not
// a sequence of whole frames of lawful length.
std::optional<std::vector<std::string>> SplitFrames(std::string_view body);

}  // namespace server
