#include "dataclient/des_frame.h"

#include <nettle/des.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "dataclient/byte_order.h"

namespace rda {

namespace {
constexpr const char* kInvalidSize = "Invalid buffer size for decryption";
}

struct DesKey::Schedule {
    des_ctx ctx;
};

DesKey::DesKey(std::string_view keyText) : schedule_(std::make_unique<Schedule>()) {
    std::uint8_t key[DES_KEY_SIZE] = {};
    std::memcpy(key, keyText.data(), std::min<std::size_t>(keyText.size(), DES_KEY_SIZE));
    // Text keys rarely have odd parity. The schedule does not use the parity bits, so
    // fixing them first keeps the result independent of the library's parity policy.
    std::uint8_t fixed[DES_KEY_SIZE];
    des_fix_parity(DES_KEY_SIZE, fixed, key);
    // The result only reports weak keys; the schedule is built for them too, and the
    // standard allows them.
    (void)des_set_key(&schedule_->ctx, fixed);
}

DesKey::~DesKey() = default;
DesKey::DesKey(const DesKey& other) : schedule_(std::make_unique<Schedule>(*other.schedule_)) {}
DesKey& DesKey::operator=(const DesKey& other) {
    if (this != &other) *schedule_ = *other.schedule_;
    return *this;
}

void DesKey::EncryptBlocks(const char* in, char* out, std::size_t size) const {
    des_encrypt(&schedule_->ctx, size, reinterpret_cast<std::uint8_t*>(out),
                reinterpret_cast<const std::uint8_t*>(in));
}

void DesKey::DecryptBlocks(const char* in, char* out, std::size_t size) const {
    des_decrypt(&schedule_->ctx, size, reinterpret_cast<std::uint8_t*>(out),
                reinterpret_cast<const std::uint8_t*>(in));
}

std::string DesEncryptFrame(const DesKey& key, std::string_view body) {
    if (body.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) - 8)
        throw EDESError(kInvalidSize);
    const std::size_t blocks = (body.size() + DES_BLOCK_SIZE - 1) / DES_BLOCK_SIZE;
    std::string padded(blocks * DES_BLOCK_SIZE, '\0');
    if (!body.empty()) std::memcpy(padded.data(), body.data(), body.size());
    std::string out;
    out.reserve(4 + padded.size());
    AppendInt32LE(out, static_cast<std::int32_t>(body.size()));
    out.resize(4 + padded.size());
    key.EncryptBlocks(padded.data(), out.data() + 4, padded.size());
    return out;
}

std::string DesDecryptFrame(const DesKey& key, std::string_view frame) {
    if (frame.size() < 4 || (frame.size() - 4) % DES_BLOCK_SIZE != 0) throw EDESError(kInvalidSize);
    const std::int32_t plain = GetInt32LE(frame.data());
    const std::size_t cipherSize = frame.size() - 4;
    // A length beyond the blocks would make us hand out bytes that were never sent.
    if (plain < 0 || static_cast<std::size_t>(plain) > cipherSize) throw EDESError(kInvalidSize);
    std::string out(cipherSize, '\0');
    key.DecryptBlocks(frame.data() + 4, out.data(), cipherSize);
    out.resize(static_cast<std::size_t>(plain));
    return out;
}

}  // namespace rda
