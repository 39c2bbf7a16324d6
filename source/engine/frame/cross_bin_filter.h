#pragma once
// Zero-phase one-pole smoothing across frequency: the recursion y = b0*x - a1*y run forward over
// the bins, then backward from the second-to-last bin. `in` and `out` may be the same array.
#include <cstddef>
#include <span>

#include "engine/frame/frame_types.h"

namespace orq::qelm::frame {

inline void cross_bin_filter(std::span<const SpatialCoefficient> coefficients, const float* in,
                             float* out, std::size_t bins) noexcept {
  if (bins == 0) return;
  float y = 0.0f;
  for (std::size_t j = 0; j < bins; ++j) {
    y = coefficients[j].b0 * in[j] - coefficients[j].a1 * y;
    out[j] = y;
  }
  for (std::size_t j = bins - 1; j-- > 0;) {
    y = coefficients[j].b0 * out[j] - coefficients[j].a1 * y;
    out[j] = y;
  }
}

}  // namespace orq::qelm::frame
