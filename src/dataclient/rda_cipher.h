#pragma once
// The additive byte cipher of etRdaEncrypt: every byte plus 4 on the way out, minus 4 on the
// way in, modulo 256. Length-preserving and keyless.
#include <cstddef>
#include <string>

namespace rda {

void AddToEachByte(char* data, std::size_t size, unsigned char delta);

inline void RdaEncrypt(std::string& data) {
    AddToEachByte(data.data(), data.size(), 4);
}
inline void RdaDecrypt(std::string& data) {
    AddToEachByte(data.data(), data.size(), static_cast<unsigned char>(256 - 4));
}

}  // namespace rda
