// Feeds arbitrary request and reply frames to the gateway's frame codec. The first byte picks the
// cipher and compression. A request either raises Exception or yields a frame for the data server
// whose length field is right; any reply frame gets the session's record in front and a right
// length field.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dataclient/byte_order.h"
#include "dataclient/cookie_record.h"
#include "gateway/gateway_frames.h"
#include "platform/exception.h"

namespace {

void CheckFrame(const std::string& frame) {
    if (frame.size() < 4) std::abort();
    if (rda::GetInt32LE(frame.data()) != static_cast<std::int32_t>(frame.size() - 4)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const TRdaEncryption encryption = (data[0] & 1) ? etRdaEncrypt : etNoEncryption;
    const bool zlib = (data[0] & 2) != 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const server::GatewayFrameCodec codec(encryption, zlib);
    try {
        const server::GatewayRequest request = codec.DecodeRequest(bytes);
        CheckFrame(request.forward);
    } catch (const Exception&) {
    }
    const int token = codec.ReplyToken(bytes);
    if (token < -1 || token > 255) std::abort();
    const std::int32_t id = static_cast<std::int32_t>(size * 7919);
    const std::string reply = codec.ClientReply(bytes, id);
    CheckFrame(reply);
    if (reply.substr(4, TRdaCookieRecord::kShortSize) != TRdaCookieRecord::EncodeShort(id))
        std::abort();
    CheckFrame(codec.ExceptionFrame(std::string(bytes.substr(0, 64)), 503, id));
    return 0;
}
