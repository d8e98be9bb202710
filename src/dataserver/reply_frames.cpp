/*
 * Turns one ServerReply into one wire frame appended to a std::string or a GrowingBuffer.
 * AppendFrame first tries the direct path: when the reply carries rows parts and
 * FramesRowsDirectly accepts the transforms, AppendRowsFrame builds the length, cookie and header
 * in a small head string, then appends the rows text once and enciphers the body where it lies.
 * Otherwise, or when AppendRowsFrame declines an oversized message, the reply is turned into its
 * line and framed by rda::ServerEncodeMessage. Both public overloads share the one template.
 */
#include "dataserver/reply_frames.h"

#include <charconv>
#include <cstdint>
#include <limits>

#include "dataclient/byte_order.h"
#include "dataclient/cookie_record.h"
#include "dataclient/frame.h"
#include "dataclient/rda_cipher.h"
#include "dataserver/request_handler.h"

namespace server {
namespace {

// Added to every body byte when the outgoing encryption is etRdaEncrypt; the length field and
// cookie record are left as they are.
constexpr unsigned char kRdaCipherDelta = 4;
// Frame lengths and descriptor positions are written as int32, so no body or position may pass
// this.
constexpr std::size_t kMaxFrameBody =
    static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());

// One field descriptor: a kind byte, then start and end as little-endian int32, nine bytes in all.
void AppendDescriptor(std::string& out, TRdaFieldKind kind, std::size_t start, std::size_t end) {
    out.push_back(static_cast<char>(kind));
    rda::AppendInt32LE(out, static_cast<std::int32_t>(start));
    rda::AppendInt32LE(out, static_cast<std::int32_t>(end));
}

// The two kinds of output a frame is appended to.
void Reserve(std::string& out, std::size_t more) {
    out.reserve(out.size() + more);
}
void Reserve(GrowingBuffer& out, std::size_t more) {
    out.Reserve(more);
}
void Append(std::string& out, std::string_view bytes) {
    out.append(bytes);
}
void Append(GrowingBuffer& out, std::string_view bytes) {
    out.Append(bytes);
}
// Into an empty string the encoded bytes are moved in whole, so the usual single-reply case copies
// nothing.
void AppendOwned(std::string& out, std::string&& bytes) {
    if (out.empty()) {
        out = std::move(bytes);
    } else {
        out += bytes;
    }
}
// A GrowingBuffer has no move-in form here, so the bytes are appended.
void AppendOwned(GrowingBuffer& out, std::string&& bytes) {
    out.Append(bytes);
}

// The rows reply written in place: length, [cookie record,] header, packet code, rows text,
// compressed flag; the body enciphered where it stands. False (nothing written) when the message
// would be too large, so that the generic path raises its own error.
template <typename Output>
bool AppendRowsFrame(const RowsReplyParts& parts, TRdaTransforms& transforms, Output& out) {
    // Holds the packet code's decimal digits, which come before the rows text in the data.
    char code[16];
    const std::size_t code_size = static_cast<std::size_t>(
        std::to_chars(code, code + sizeof code, parts.packet_code).ptr - code);
    const char flag = parts.compressed ? '1' : '0';
    // Packet code, rows text and the one flag byte. Example: code 7 and 100 bytes of rows give
    // code_size 1, data_size 102, body_size kHeaderSize + 102.
    const std::size_t data_size = code_size + parts.rows_text.size() + 1;
    const std::size_t body_size = TRdaStringLine::kHeaderSize + data_size;
    // A cookie record is written only when the transforms ask for one; it sits between the length
    // field and the body.
    const std::string cookie =
        transforms.AddCookie ? TRdaCookieRecord::EncodeShort(transforms.CookieId) : std::string();
    // Descriptor positions are int32, 1-based and one past the end.
    if (data_size + 1 > kMaxFrameBody || body_size + cookie.size() > kMaxFrameBody) return false;

    // Everything before the rows text is built here first, so the rows text itself is appended to
    // the output only once.
    std::string head;
    head.reserve(4 + cookie.size() + TRdaStringLine::kHeaderSize + code_size);
    // The length counts the cookie record and the body, not the four bytes of the length field.
    rda::AppendInt32LE(head, static_cast<std::int32_t>(cookie.size() + body_size));
    head += cookie;
    // Offset of the body within head, past the length field and cookie; used below to find the
    // body in out for enciphering.
    const std::size_t body_offset = head.size();
    head.push_back(static_cast<char>(rda::token::kRows));
    rda::AppendInt32LE(head, parts.object_id);
    // Positions are 1-based and end-exclusive. With code "7" and 100 bytes of rows: code spans
    // [1,2), text [2,102), flag [102,103).
    const std::size_t text_start = 1 + code_size;
    const std::size_t text_end = text_start + parts.rows_text.size();
    AppendDescriptor(head, fkInteger, 1, text_start);
    AppendDescriptor(head, fkText, text_start, text_end);
    AppendDescriptor(head, fkInteger, text_end, text_end + 1);
    // The remaining descriptor slots up to kMaxFields are written empty, as (0,0) text fields.
    for (int unused = 3; unused < TRdaStringLine::kMaxFields; ++unused) {
        AppendDescriptor(head, fkText, 0, 0);
    }
    head.append(code, code_size);

    // Taken before appending, while out.size() is still the frame's start.
    const std::size_t body_start = out.size() + body_offset;
    Reserve(out, head.size() + parts.rows_text.size() + 1);
    Append(out, head);
    Append(out, parts.rows_text.View());
    Append(out, std::string_view(&flag, 1));

    // Only the body is counted, not the length field or the cookie record.
    transforms.BytesOut += static_cast<std::int64_t>(body_size);
    // Only body_size bytes from body_start are changed, which leaves the length and cookie
    // readable.
    if (transforms.Encryption() == etRdaEncrypt) {
        rda::AddToEachByte(out.data() + body_start, body_size, kRdaCipherDelta);
    }
    return true;
}

template <typename Output>
std::size_t AppendFrame(ServerReply&& reply, TRdaTransforms& transforms, Output& out) {
    // Both paths append at the end, so the frame starts at the size before either runs.
    const std::size_t start = out.size();
    const RowsReplyParts* rows = reply.RowsParts();
    if (rows && FramesRowsDirectly(transforms) && AppendRowsFrame(*rows, transforms, out)) {
        return start;
    }
    // The generic path consumes the reply; the direct path returned earlier without touching it.
    TRdaStringLine line = std::move(reply).TakeLine();
    AppendOwned(out, rda::ServerEncodeMessage(line, transforms));
    return start;
}

}  // namespace

// The direct path calls neither the stateless packet hook nor the bytes-out event and does no
// compression, so any of those sends the reply down the generic path; only the three listed
// encryptions qualify.
bool FramesRowsDirectly(const TRdaTransforms& transforms) {
    const TRdaEncryption encryption = transforms.Encryption();
    const bool bytewise_cipher =
        encryption == etNoEncryption || encryption == etAESEncrypt || encryption == etRdaEncrypt;
    return bytewise_cipher && transforms.Compression() == acNoCompression &&
           !transforms.OnStatelessPacketEvent && !transforms.OnBytesOutEvent;
}

std::size_t AppendReplyFrame(ServerReply&& reply, TRdaTransforms& transforms, std::string& out) {
    return AppendFrame(std::move(reply), transforms, out);
}

std::size_t AppendReplyFrame(ServerReply&& reply, TRdaTransforms& transforms, GrowingBuffer& out) {
    return AppendFrame(std::move(reply), transforms, out);
}

}  // namespace server
