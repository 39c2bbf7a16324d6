#pragma once
// Deterministic white noise, uniform in [-1, 1), the same on every platform (xorshift64).
#include <cstdint>

namespace orq::test {

class Noise {
 public:
  explicit Noise(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  float next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<float>(static_cast<double>(state_ >> 11) * 0x1.0p-52 - 1.0);
  }

 private:
  std::uint64_t state_;
};

}  // namespace orq::test
