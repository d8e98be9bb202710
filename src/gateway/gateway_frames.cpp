/*
 * Converts between the web-server route's frames and the direct route's frames without any I/O.
 * DecodeRequest decrypts a client body, strips the cookie record, peeks at the message's token and
 * first integer for the reply rule, and re-encrypts the still-compressed message as a plain frame.
 * ReplyToken decrypts a reply only to read its token, ClientReply puts the session's short record
 * in front of the reply body unchanged, and ExceptionFrame builds a server exception from scratch.
 * Each builds its transforms anew from the stored cipher and compression flag.
 */
#include "gateway/gateway_frames.h"

#include "dataclient/frame.h"
#include "dataclient/message_stack.h"
#include "dataclient/param_list.h"
#include "dataclient/string_line.h"

namespace server {

namespace {

// Token, object id and first integer of a plain message; leaves the defaults when the message
// cannot be read.
void Peek(const std::string& message, GatewayRequest& out) {
    // Any parse failure leaves the request's defaults: token -1, objectId 0, code 0.
    try {
        TRdaStringLine line = TRdaStringLine::Parse(message);
        out.token = line.Token();
        out.objectId = line.ObjectId();
        if (line.FieldCount() > 0) {
            // A first field that is text resets code to 0 but keeps the token and object id
            // already read.
            try {
                out.code = line.ReadInteger();
            } catch (const std::exception&) {
                out.code = 0;  // the first field is text
            }
        }
    } catch (const std::exception&) {
    }
}

}  // namespace

GatewayFrameCodec::GatewayFrameCodec(TRdaEncryption encryption, bool zlib)
    : encryption_(encryption), zlib_(zlib) {}

TRdaTransforms GatewayFrameCodec::Transforms() const {
    TRdaTransforms t;
    t.SetEncryption(encryption_);
    if (zlib_) t.SetCompression(acRdaZLib);
    return t;
}

GatewayRequest GatewayFrameCodec::DecodeRequest(std::string_view body) const {
    TRdaTransforms t = Transforms();
    std::string data(body);
    t.Decrypt(data);
    GatewayRequest request;
    // Decode returns how many bytes the record took; 0 means the body does not start with one.
    const std::size_t taken = TRdaCookieRecord::Decode(data, request.cookie);
    if (taken == 0) throw Exception("The request carries no cookie record");
    std::string message = data.substr(taken);
    // Decompression works on a copy, so the message forwarded stays compressed exactly as the
    // client sent it.
    std::string plain = message;
    // A message that cannot be decompressed or read is still forwarded; only the peeked fields
    // stay at their defaults.
    try {
        t.Decompress(plain);
        Peek(plain, request);
    } catch (const std::exception&) {
    }
    // The data server expects encrypt(message) without the cookie record, so only the remaining
    // message is encrypted again.
    t.Encrypt(message);
    request.forward = rda::FrameOutgoing(message);
    return request;
}

int GatewayFrameCodec::ReplyToken(std::string_view frame) const {
    // Needs the 4-byte length field plus at least one body byte to hold a token.
    if (frame.size() < 5) return -1;
    try {
        TRdaTransforms t = Transforms();
        std::string body(frame.substr(4));
        t.Decrypt(body);
        t.Decompress(body);
        if (body.empty()) return -1;
        // The cast keeps a token byte above 127 from turning negative, which would read as
        // unreadable (-1).
        return static_cast<unsigned char>(body[0]);
    } catch (const std::exception&) {
        return -1;
    }
}

std::string GatewayFrameCodec::ClientReply(std::string_view frame, std::int32_t cookieId) const {
    std::string body = TRdaCookieRecord::EncodeShort(cookieId);
    // The reply body stays encrypted as received; only the record before it is in clear. A frame
    // shorter than 4 bytes contributes nothing.
    body.append(frame.substr(frame.size() >= 4 ? 4 : frame.size()));
    return rda::FrameOutgoing(body);
}

std::string GatewayFrameCodec::ExceptionFrame(const std::string& text, int code,
                                              std::int32_t cookieId) const {
    TRdaParamList list;
    list.Add().AsString(text);
    TRdaStringLine line;
    line.SetToken(rda::token::kServerException);
    line.SetObjectId(0);
    line.AddText(list.SaveToString(false));
    line.AddInteger(code);
    TRdaTransforms t = Transforms();
    // The record is added so the exception reaches the client in the same shape as a ClientReply.
    t.AddCookie = true;
    t.CookieId = cookieId;
    return rda::ServerEncodeMessage(line, t);
}

std::optional<std::vector<std::string>> SplitFrames(std::string_view body) {
    TRdaMessageStack stack;
    try {
        stack.Append(body);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Bytes left over after the last whole frame mean a truncated frame, so the whole body is
    // refused.
    if (stack.Buffered() != 0) return std::nullopt;
    std::vector<std::string> frames;
    while (stack.HasMessage()) frames.push_back(stack.TakeMessage());
    return frames;
}

}  // namespace server
