#include "curves/sensitivity.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "curves/soft_limit.h"
#include "spectral/vector/bin_math.h"

namespace orq::qelm::curves {
namespace {

// How much of curve k a side receives: a balance of 0.5 gives both sides the full curve, 0 gives
// side 0 the full curve and side 1 none of it, 1 the reverse.
float mixFactor(float weight, std::uint32_t side) {
  return side == 1 ? std::min(1.0f, 2.0f * weight) : std::min(1.0f, 2.0f * (1.0f - weight));
}

}  // namespace

int composeSensitivity(const SensitivityInputs& inputs, std::span<float> out) noexcept {
  const std::size_t n = inputs.exponents.size();
  if (out.size() != n) {
    return 1;
  }
  for (const auto& curve : inputs.magnitudes) {
    if (curve.size() != n) {
      return 1;
    }
  }
  if (!inputs.plainProduct && inputs.side >= 2) {
    return 2;
  }

  const float cap = sourceCapScale();
  std::array<float, kSensitivityCurves> mix{};
  for (std::size_t k = 0; k < kSensitivityCurves; ++k) {
    mix[k] = mixFactor(inputs.weights[k], inputs.side);
  }
  std::array<const float*, kSensitivityCurves> curves{};
  for (std::size_t k = 0; k < kSensitivityCurves; ++k) curves[k] = inputs.magnitudes[k].data();
  // Plain arithmetic over all bins (the loop vectorises); harmonicLimit written out.
  for (std::size_t i = 0; i < n; ++i) {
    float value = 1.0f;
    for (std::size_t k = 0; k < kSensitivityCurves; ++k) {
      const float m = curves[k][i];
      value *= inputs.plainProduct ? m : m * mix[k] + (1.0f - mix[k]);
    }
    // A negative product counts as silence; a NaN is kept so the caller's finiteness check sees it.
    value = value < 0.0f ? 0.0f : value;
    out[i] = value * std::fabs(1.0f / (value / cap + 1.0f));
  }
  // The limited product (at least 0, or NaN) raised to each bin's exponent.
  spectral::vector::bin_math().pow_positive_part(out.data(), inputs.exponents.data(), out.data(),
                                                 n);
  return 0;
}

}  // namespace orq::qelm::curves
