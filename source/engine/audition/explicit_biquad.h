#pragma once
// A normalised biquad run per sample in transposed direct form II, one state pair per channel.
#include <array>
#include <cstddef>

namespace orq::qelm::audition_math {

// Normalised so that the leading denominator coefficient is 1.
struct Coefficients {
  double b0;
  double b1;
  double b2;
  double a1;
  double a2;
};

struct ExplicitBiquad {
  static constexpr std::size_t kChannels = 2;

  Coefficients coefficients{};
  std::array<double, kChannels> z1{};
  std::array<double, kChannels> z2{};
  bool valid = false;  // all five coefficients finite

  // Retunes the filter without touching the running state; false, nothing changed, if any
  // coefficient is not finite.
  bool set_coefficients(Coefficients next) noexcept;

  // Returns the running state of every channel to silence.
  void clear_state() noexcept {
    z1 = {};
    z2 = {};
  }

  // Magnitudes below this (about -600 dB) are taken as 0. The filter runs after the core's
  // flush-to-zero scope: in silence its state would otherwise decay into the subnormal range,
  // which is many times slower on common CPUs, and hand subnormal floats to the host.
  static constexpr double kQuiet = 1.0e-30;

  // One sample of channel (0 or 1).
  double process_sample(std::size_t channel, double x) noexcept {
    const Coefficients& c = coefficients;
    const double y = quiet_to_zero(c.b0 * x + z1[channel]);
    z1[channel] = quiet_to_zero(c.b1 * x - c.a1 * y + z2[channel]);
    z2[channel] = quiet_to_zero(c.b2 * x - c.a2 * y);
    return y;
  }

  static double quiet_to_zero(double v) noexcept { return v < kQuiet && v > -kQuiet ? 0.0 : v; }
};

}  // namespace orq::qelm::audition_math
