#include "dataclient/rda_cipher.h"

#include <cstdint>
#include <cstring>

namespace rda {

namespace {

// Fixed trip counts throughout: at -O2 GCC only vectorises loops that need no scalar
// remainder, so every byte loop below becomes SIMD code.
template <std::size_t kBlock>
inline void AddBlock(unsigned char* b, unsigned char delta) {
#pragma GCC unroll 16
    for (std::size_t j = 0; j < kBlock; ++j) b[j] = static_cast<unsigned char>(b[j] + delta);
}

template <std::size_t kBlock>
inline std::size_t AddBlocks(unsigned char* p, std::size_t size, unsigned char delta) {
    std::size_t i = 0;
    for (; i + kBlock <= size; i += kBlock) AddBlock<kBlock>(p + i, delta);
    return i;
}

// Bytewise addition inside one word: add the low seven bits of every byte (no carry can
// leave a byte), then put the top bits back with the carry they receive.
template <typename Word>
inline void AddWord(unsigned char* p, Word spread) {
    constexpr Word kHigh = static_cast<Word>(0x8080808080808080ULL);
    Word x;
    std::memcpy(&x, p, sizeof x);
    x = static_cast<Word>(((x & ~kHigh) + (spread & ~kHigh)) ^ ((x ^ spread) & kHigh));
    std::memcpy(p, &x, sizeof x);
}

// Sizes from one to two words: the first and the last word, which may overlap. The last is
// read before the first is written, so no byte is added to twice.
template <typename Word>
inline void AddTwoWords(unsigned char* p, std::size_t size, Word spread) {
    unsigned char last[sizeof(Word)];
    std::memcpy(last, p + size - sizeof(Word), sizeof(Word));
    AddWord(last, spread);
    AddWord(p, spread);
    std::memcpy(p + size - sizeof(Word), last, sizeof(Word));
}

}  // namespace

// On x86-64 the function is also compiled for AVX2 and picked at load time when the
// processor has it; the baseline build only assumes SSE2.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_ADDRESS__)
__attribute__((target_clones("avx2", "default")))
#endif
void AddToEachByte(char* data, std::size_t size, unsigned char delta) {
    auto* p = reinterpret_cast<unsigned char*>(data);
    if (size >= 16) {
        // The last 16 bytes are done apart, from the bytes as they were, and stored last:
        // the blocks may cover part of them again without adding twice.
        unsigned char tail[16];
        std::memcpy(tail, p + size - 16, 16);
        AddBlock<16>(tail, delta);
        const std::size_t i = AddBlocks<128>(p, size, delta);
        AddBlocks<16>(p + i, size - i, delta);
        std::memcpy(p + size - 16, tail, 16);
    } else if (size >= 8) {
        AddTwoWords<std::uint64_t>(p, size, 0x0101010101010101ULL * delta);
    } else if (size >= 4) {
        AddTwoWords<std::uint32_t>(p, size, 0x01010101U * delta);
    } else {
        for (std::size_t i = 0; i < size; ++i) p[i] = static_cast<unsigned char>(p[i] + delta);
    }
}

}  // namespace rda
