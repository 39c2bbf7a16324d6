#include <cmath>
#include <cstddef>
#include <numbers>

#include "engine/primitives/coefficient_design.h"
#include "engine/primitives/design_checks.h"

namespace orq::qelm::primitives {

bool generate_spatial_coefficients(SpatialDesign design,
                                   std::span<SpatialCoefficient> out) noexcept {
  using namespace detail;
  if (out.size() > kMaxTableLength || !positive_finite(design.reference_bins) ||
      !positive_finite(design.reference_frequency) || !positive_finite(design.sample_rate) ||
      !positive_finite(design.limit) || !non_negative_finite(design.width) ||
      !non_negative_finite(design.upper_exponent)) {
    return false;
  }
  // Bin position of the reference frequency.
  const float reference_position =
      static_cast<float>(out.size()) * (design.reference_frequency / (design.sample_rate * 0.5f));
  if (!std::isfinite(reference_position)) {
    return false;
  }
  if (out.empty()) {
    return true;
  }

  out[0] = SpatialCoefficient{1.0f, -0.0f};
  const double width = design.width;
  const double limit = design.limit;
  const double reference_bins = design.reference_bins;
  for (std::size_t i = 1; i < out.size(); ++i) {
    // Ratio of the reference frequency to the bin's; above the reference it is flattened, so the
    // averaging across neighbouring bins widens there.
    double ratio = static_cast<double>(reference_position) / static_cast<double>(i);
    if (ratio < 1.0) {
      ratio = std::pow(ratio, static_cast<double>(design.upper_exponent));
    }
    const double t = width * ratio;
    // t / (1 + t / limit) caps the width softly at limit; reference_bins keeps it constant in Hz.
    const double c = std::fabs(1.0 / (t / limit + 1.0)) * t / reference_bins;
    const double pole = std::exp(-2.0 * std::numbers::pi * c);
    out[i] = SpatialCoefficient{static_cast<float>(1.0 - pole), -static_cast<float>(pole)};
  }
  return true;
}

}  // namespace orq::qelm::primitives
