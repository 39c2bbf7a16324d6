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

// The same recursion on two arrays at once: two independent chains, so each step's latency is
// shared. Bit for bit what two calls of cross_bin_filter give.
inline void cross_bin_filter_pair(std::span<const SpatialCoefficient> coefficients,
                                  const float* in0, float* out0, const float* in1, float* out1,
                                  std::size_t bins) noexcept {
  if (bins == 0) return;
  float y0 = 0.0f;
  float y1 = 0.0f;
  for (std::size_t j = 0; j < bins; ++j) {
    const float b0 = coefficients[j].b0;
    const float a1 = coefficients[j].a1;
    y0 = b0 * in0[j] - a1 * y0;
    y1 = b0 * in1[j] - a1 * y1;
    out0[j] = y0;
    out1[j] = y1;
  }
  for (std::size_t j = bins - 1; j-- > 0;) {
    const float b0 = coefficients[j].b0;
    const float a1 = coefficients[j].a1;
    y0 = b0 * out0[j] - a1 * y0;
    y1 = b0 * out1[j] - a1 * y1;
    out0[j] = y0;
    out1[j] = y1;
  }
}

}  // namespace orq::qelm::frame
