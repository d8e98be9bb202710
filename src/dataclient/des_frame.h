#pragma once
// The DES frame of etDESEncrypt: single DES (FIPS 46-3) in ECB mode.
//   out = plain length L (int32 LE) + DES blocks of the body, the last block zero-filled.
// One key schedule serves both directions.
#include <memory>
#include <string>
#include <string_view>

#include "platform/exception.h"

class EDESError : public Exception {
  public:
    using Exception::Exception;
};

namespace rda {

class DesKey {
  public:
    // Uses the first 8 bytes of the key text; a shorter text is filled with zero bytes.
    // Parity bits are ignored and weak keys are accepted: any 8 bytes make a schedule.
    explicit DesKey(std::string_view keyText);
    ~DesKey();
    DesKey(const DesKey& other);
    DesKey& operator=(const DesKey& other);

    void EncryptBlocks(const char* in, char* out, std::size_t size) const;
    void DecryptBlocks(const char* in, char* out, std::size_t size) const;

  private:
    struct Schedule;
    std::unique_ptr<Schedule> schedule_;
};

std::string DesEncryptFrame(const DesKey& key, std::string_view body);
// Raises EDESError "Invalid buffer size for decryption" when the frame is not a length
// plus whole blocks, or when the length does not fit the blocks.
std::string DesDecryptFrame(const DesKey& key, std::string_view frame);

}  // namespace rda
