// The first-bytes check that lets one port serve TLS and the clear protocol. Two properties:
//  - on arbitrary bytes, the answer for a prefix never contradicts the answer for more of the
//    same bytes (kClear and kTls are final; kNeedMore only while fewer than kTlsSniffBytes);
//  - no frame a client of ours sends in the clear (a message of any token, object id and
//    fields, with or without the +4 cipher and zlib) is ever taken for a TLS handshake.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "dataclient/frame.h"
#include "dataclient/string_line.h"
#include "dataclient/transforms.h"
#include "serverbase/tls_sniff.h"

namespace {

void CheckPrefixes(std::string_view bytes) {
    using server::FirstBytes;
    const std::size_t whole = std::min(bytes.size(), server::kTlsSniffBytes);
    const FirstBytes last = server::ClassifyFirstBytes(bytes.substr(0, whole));
    if (whole == server::kTlsSniffBytes && last == FirstBytes::kNeedMore) std::abort();
    for (std::size_t n = 0; n < whole; ++n) {
        const FirstBytes answer = server::ClassifyFirstBytes(bytes.substr(0, n));
        if (answer != FirstBytes::kNeedMore && answer != last) std::abort();
    }
}

void CheckClearFrame(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return;
    TRdaStringLine message;
    message.SetToken(data[1]);
    message.SetObjectId(static_cast<std::int32_t>(data[2] | (data[3] << 8) | (data[4] << 16)));
    // The rest as fields: each byte below 8 starts an integer field of the next four bytes.
    std::string text;
    for (std::size_t i = 5; i < size; ++i) {
        if (data[i] < 8 && i + 4 < size) {
            message.AddText(text);
            text.clear();
            message.AddInteger(static_cast<std::int32_t>(data[i + 1] | (data[i + 2] << 8) |
                                                         (data[i + 3] << 16) |
                                                         (std::uint32_t{data[i + 4]} << 24)));
            i += 4;
        } else {
            text.push_back(static_cast<char>(data[i]));
        }
    }
    if (!text.empty() || (data[0] & 4)) message.AddText(text);
    std::string body = message.Serialize();
    TRdaTransforms transforms;
    transforms.SetEncryption((data[0] & 1) ? etRdaEncrypt : etNoEncryption);
    if (data[0] & 2) transforms.SetCompression(acRdaZLib);
    transforms.TransformOutgoing(body);
    const std::string frame = rda::FrameOutgoing(body);
    const std::string_view head(frame.data(), std::min(frame.size(), server::kTlsSniffBytes));
    if (server::ClassifyFirstBytes(head) == server::FirstBytes::kTls) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckPrefixes(std::string_view(reinterpret_cast<const char*>(data), size));
    try {
        CheckClearFrame(data, size);
    } catch (const std::exception&) {
        // A message the client refuses to build is never sent.
    }
    return 0;
}
