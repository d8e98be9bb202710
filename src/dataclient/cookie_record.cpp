/*
 * Encodes and decodes the packed cookie record described in its header. EncodeLogin and
 * EncodeShort build the 34- and 7-byte forms with the little-endian helpers. Decode picks the form
 * by the leading size field and fills a TRdaCookieRecord from it.
 */
#include "dataclient/cookie_record.h"

#include <algorithm>

#include "dataclient/byte_order.h"

namespace {

// Writes a fixed field of max+1 bytes: the clamped length, the counted characters, then zeros;
// e.g. "bob" with max 15 gives byte 3, "bob" and 12 zeros, 16 bytes in all.
void AppendShortString(std::string& out, std::string_view text, std::size_t max) {
    const std::size_t n = std::min(text.size(), max);
    out.push_back(static_cast<char>(n));
    out.append(text.substr(0, n));
    out.append(max - n, '\0');
}

std::string ReadShortString(const char* p, std::size_t max) {
    // The length byte is clamped to max, so an out-of-range count never reads past the field.
    const std::size_t n = std::min<std::size_t>(static_cast<unsigned char>(p[0]), max);
    return std::string(p + 1, n);
}

}  // namespace

std::string TRdaCookieRecord::EncodeLogin(std::string_view userName, std::string_view password) {
    std::string out;
    out.reserve(kLoginSize);
    rda::AppendInt16LE(out, static_cast<std::int16_t>(kLoginSize));
    out.push_back('\1');
    rda::AppendInt32LE(out, 0);
    AppendShortString(out, userName, kMaxUserName);
    AppendShortString(out, password, kMaxPassword);
    return out;
}

std::string TRdaCookieRecord::EncodeShort(std::int32_t cookieId) {
    std::string out;
    out.reserve(kShortSize);
    rda::AppendInt16LE(out, static_cast<std::int16_t>(kShortSize));
    out.push_back('\0');
    rda::AppendInt32LE(out, cookieId);
    return out;
}

std::size_t TRdaCookieRecord::Decode(std::string_view data, TRdaCookieRecord& out) {
    if (data.size() < 2) return 0;
    const std::int16_t size = rda::GetInt16LE(data.data());
    if (size == static_cast<std::int16_t>(kShortSize) && data.size() >= kShortSize) {
        out.Login = data[2] != 0;
        out.CookieId = rda::GetInt32LE(data.data() + 3);
        out.UserName.clear();
        out.Password.clear();
        return kShortSize;
    }
    if (size == static_cast<std::int16_t>(kLoginSize) && data.size() >= kLoginSize) {
        out.Login = data[2] != 0;
        out.CookieId = rda::GetInt32LE(data.data() + 3);
        // Offsets follow the layout: 7 = size 2 + flag 1 + id 4, and 23 = 7 + the 16-byte
        // user-name field.
        out.UserName = ReadShortString(data.data() + 7, kMaxUserName);
        out.Password = ReadShortString(data.data() + 23, kMaxPassword);
        return kLoginSize;
    }
    return 0;
}
