#pragma once
// Composition of the seven node magnitude curves into one sensitivity profile.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace orq::qelm::curves {

inline constexpr std::size_t kSensitivityCurves = 7;

struct SensitivityInputs {
  // Six node curves (low cut, bands 1 to 4, high cut) and the engine's fixed extra curve.
  std::array<std::span<const float>, kSensitivityCurves> magnitudes;
  // Each curve's balance (0 ... 1); 0.5 applies it fully on both sides.
  std::array<float, kSensitivityCurves> weights;
  // One exponent per axis point.
  std::span<const float> exponents;
  // Multiply the curves without weighting (side is then ignored).
  bool plainProduct;
  // The balance side the profile is composed for: 0 or 1.
  std::uint32_t side;
};

// Status 0 ok, 1 a span length differs from exponents, 2 side >= 2 without plainProduct.
// On failure nothing is written.
int composeSensitivity(const SensitivityInputs& inputs, std::span<float> out) noexcept;

}  // namespace orq::qelm::curves
