#include "serverbase/tls_sniff.h"

#include <cstdint>

namespace server {
namespace {

constexpr std::uint8_t kHandshakeRecord = 0x16;
constexpr std::uint8_t kClientHello = 0x01;
constexpr std::uint8_t kHighestRecordMinor = 0x04;
// Every TLS 1.2 and 1.3 ClientHello carries 0x0303 here; a client that offers nothing newer
// than 1.1 would be refused by the handshake anyway.
constexpr std::uint8_t kLegacyVersion[2] = {0x03, 0x03};

}  // namespace

FirstBytes ClassifyFirstBytes(std::string_view peeked) {
    const auto at = [&peeked](std::size_t i) { return static_cast<std::uint8_t>(peeked[i]); };
    const std::size_t n = peeked.size();
    // Each byte is judged as soon as it is there, so a clear client is never kept waiting for
    // bytes it does not send.
    if (n > 0 && at(0) != kHandshakeRecord) return FirstBytes::kClear;
    if (n > 1 && at(1) != 0x03) return FirstBytes::kClear;
    if (n > 2 && at(2) > kHighestRecordMinor) return FirstBytes::kClear;
    if (n > 4) {
        const std::size_t record = std::size_t{at(3)} << 8 | at(4);
        if (record == 0 || record > kMaxTlsRecordLength) return FirstBytes::kClear;
    }
    if (n > 5 && at(5) != kClientHello) return FirstBytes::kClear;
    if (n > 8) {
        const std::size_t hello = std::size_t{at(6)} << 16 | std::size_t{at(7)} << 8 | at(8);
        if (hello > kMaxClientHelloLength) return FirstBytes::kClear;
    }
    if (n > 9 && at(9) != kLegacyVersion[0]) return FirstBytes::kClear;
    if (n > 10 && at(10) != kLegacyVersion[1]) return FirstBytes::kClear;
    return n >= kTlsSniffBytes ? FirstBytes::kTls : FirstBytes::kNeedMore;
}

}  // namespace server
