#pragma once
// Tells, from the first bytes a client sends, whether it opens with a TLS handshake or speaks
// the data protocol in the clear, so that one port can serve both. Pure: the caller peeks the
// bytes (MSG_PEEK) and asks again with more while the answer is kNeedMore.
//
// A TLS client opens with a ClientHello record:
//   [0] 0x16 handshake record  [1..2] record version 0x03 0x00..0x04  [3..4] record length R
//   [5] 0x01 ClientHello  [6..8] its length H (24-bit)  [9..10] legacy version 0x03 0x03
// A clear client opens with a frame: [0..3] the body's length L (32-bit little-endian), then
// the body. Read as a frame, the record header makes L = 0x16 + 0x0300 + v * 0x10000 +
// R_high * 0x1000000 (v the record version's minor byte), so the header alone is not enough:
// with v = 0 and R < 256 that is a frame of 790 bytes, and 66326, 131862, 197398, 262934 bytes
// (and 16 MiB more for each step of R's high byte under a raised --max-frame) are frames too.
// What the next bytes would be in such a frame, for every form a client sends:
//   - DES: the body is a 4-byte length plus 8-byte blocks, so L = 4 mod 8; the lengths above
//     are all 6 mod 8. Never a match.
//   - a cookie record first (with or without the +4 cipher): body[1] is the record size's high
//     byte, 0x00 (0x04 ciphered); [5] must be 0x01. Never a match.
//   - +4 cipher, zlib: body[0..1] is the zlib header 0x78 0x01 plus 4 = 0x7C 0x05. Never.
//   - +4 cipher, no zlib: body[6] (frame [10]) is the low byte of the first field's start,
//     which is 1, or 0 without fields: 0x05 or 0x04 ciphered, never 0x03.
//   - no cipher, no zlib: the same byte is 0x01 or 0x00, never 0x03. The object id's low byte
//     (frame [5]) may well be 1, which is why the header check alone would misread it.
//   - no cipher, zlib: body[0..1] is 0x78 0x01 (level 1), so frame [5] is 0x01 in every such
//     frame. The deflate stream starts at frame [6]: 0x00 there is a stored block that is not
//     the last, whose LEN and NLEN (frame [7..8], [9..10]) are complements. NLEN = 0x0303 means
//     LEN = 0xFCFC, i.e. H = 0xFCFC, which the bound on H below refuses.
// So the bytes up to [10] with H <= kMaxClientHelloLength cannot be a frame a client of ours
// sends; anything else is served as the clear protocol.
#include <cstddef>
#include <string_view>

namespace server {

enum class FirstBytes {
    kClear,     // not a ClientHello: serve the clear protocol
    kTls,       // a ClientHello: start TLS
    kNeedMore,  // a ClientHello so far; ask again with kTlsSniffBytes bytes
};

// Bytes that decide between the two.
inline constexpr std::size_t kTlsSniffBytes = 11;
// The largest TLS record: 2^14 plaintext plus the 2048 a ciphertext may add.
inline constexpr std::size_t kMaxTlsRecordLength = 16384 + 2048;
// A ClientHello longer than this is not taken for one (see above: it keeps a compressed clear
// frame from passing, so it must stay below 0xFCFC). Real ones are a few hundred bytes to a
// few KiB; this is two whole records.
inline constexpr std::size_t kMaxClientHelloLength = 2 * 16384;

// `peeked` are the first bytes of the connection (fewer than kTlsSniffBytes while more may
// come). A client whose bytes end before kTlsSniffBytes is served in the clear: a frame starting
// with 0x16 is at least 26 bytes, a ClientHello more than 40.
FirstBytes ClassifyFirstBytes(std::string_view peeked);

}  // namespace server
