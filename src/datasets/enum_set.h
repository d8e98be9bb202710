#pragma once
// A small set of enumeration values (at most 32), stored as a bitmask whose bit n stands for the
// value n. This is also the form such sets take in dataset streams.
#include <cstdint>
#include <initializer_list>

namespace datasets {

template <typename E>
class EnumSet {
  public:
    constexpr EnumSet() = default;
    constexpr EnumSet(std::initializer_list<E> values) {
        for (E v : values) Include(v);
    }
    static constexpr EnumSet FromBits(std::uint32_t bits) {
        EnumSet s;
        s.bits_ = bits;
        return s;
    }

    constexpr bool Contains(E v) const { return (bits_ >> static_cast<unsigned>(v)) & 1u; }
    constexpr EnumSet& Include(E v) {
        bits_ |= 1u << static_cast<unsigned>(v);
        return *this;
    }
    constexpr EnumSet& Exclude(E v) {
        bits_ &= ~(1u << static_cast<unsigned>(v));
        return *this;
    }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr std::uint32_t Bits() const { return bits_; }

    friend constexpr bool operator==(EnumSet, EnumSet) = default;

  private:
    std::uint32_t bits_ = 0;
};

}  // namespace datasets
