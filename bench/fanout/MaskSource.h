#pragma once
// The masks a browser puts on its frames: four fresh random bytes for each
// one. The relay unmasks every byte whatever the mask is, so what matters
// for the load is only that masks differ as a browser's do; a seeded
// xorshift does that at no cost to the generator.

#include <cstdint>
#include <random>

namespace fanout {

class MaskSource {
 public:
  MaskSource() : state_((std::uint64_t{std::random_device{}()} << 32) | std::random_device{}()) {
    if (state_ == 0) state_ = 0x9e3779b97f4a7c15u;
  }

  // The next frame's mask. The thread that owns this source.
  std::uint32_t Next() noexcept {
    // xorshift64*, upper half: every bit of the mask is well mixed.
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return static_cast<std::uint32_t>((state_ * 0x2545f4914f6cdd1du) >> 32);
  }

 private:
  std::uint64_t state_;
};

}  // namespace fanout
