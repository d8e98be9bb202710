#include "dataclient/rda_cipher.h"

namespace rda {

void AddToEachByte(char* data, std::size_t size, unsigned char delta) {
    auto* p = reinterpret_cast<unsigned char*>(data);
    // Whole blocks of a fixed count: at -O2 GCC only vectorises loops whose trip count needs
    // no scalar remainder, so the block loop becomes SIMD and the tail stays scalar.
    constexpr std::size_t kBlock = 64;
    std::size_t i = 0;
    for (; i + kBlock <= size; i += kBlock) {
        unsigned char* b = p + i;
        for (std::size_t j = 0; j < kBlock; ++j) b[j] = static_cast<unsigned char>(b[j] + delta);
    }
    for (; i < size; ++i) p[i] = static_cast<unsigned char>(p[i] + delta);
}

}  // namespace rda
