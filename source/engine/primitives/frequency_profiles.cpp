/*
 * Computes two exponent curves in closed form, each bin on its own from its relative position in
 * the table.
 */
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "engine/primitives/coefficient_design.h"
#include "engine/primitives/design_checks.h"

namespace orq::qelm::primitives {
namespace {

// Half the smallest positive float: a Nyquist frequency at or below it would round to 0 in the
// cast to float.
constexpr double kTinyNyquist = 0x1p-150;

// At least two entries, because both curves divide by size - 1.
bool valid_profile_length(std::size_t length) {
  return length >= 2 && length <= detail::kMaxTableLength;
}

}  // namespace

bool generate_base_selectivity_profile(std::span<float> out) noexcept {
  if (!valid_profile_length(out.size())) {
    return false;
  }
  // 0.8 * log10 of a value going linearly from 10^0.625 to 10: 0.5 ... 0.8.
  const float lo = std::pow(10.0f, 0.625f);
  const float hi = std::pow(10.0f, 1.0f);
  const auto step = static_cast<float>(1.0 / static_cast<double>(out.size() - 1));
  const float scale = 0.8f / std::log(10.0f);
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Linear inside the logarithm, so the curve bends above a straight line: with 3 bins the
    // middle one is 0.8 * log10(7.11) = 0.68, not 0.65.
    out[i] = scale * std::log(static_cast<float>(i) * step * (hi - lo) + lo);
  }
  return true;
}

bool generate_sensitivity_frequency_exponents(double sample_rate, std::span<float> out) noexcept {
  if (!valid_profile_length(out.size()) || !detail::positive_finite(sample_rate) ||
      !(sample_rate * 0.5 > kTinyNyquist) ||
      !std::isfinite(static_cast<float>(sample_rate * 0.5))) {
    return false;
  }
  const auto nyquist = static_cast<float>(sample_rate * 0.5);
  const float step = 1.0f / static_cast<float>(out.size() - 1);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const float position = step * static_cast<float>(i);
    // Rounding in step can carry the last position just past 1; the min keeps it at Nyquist.
    const float frequency = std::min(position, 1.0f) * nyquist;
    // Logistic step centred at 120 Hz: about 6.68 at 0 Hz, 4.8 at 120 Hz, 1.3 far above.
    const float e = std::exp((frequency - 120.0f) * -0.01f);
    out[i] = (1.0f / (e + 1.0f)) * -7.0f + 8.3f;
  }
  return true;
}

}  // namespace orq::qelm::primitives
