#pragma once
// Zero-phase one-pole smoothing across frequency: the recursion y = b0*x - a1*y run forward over
// the bins, then backward from the second-to-last bin. `in` and `out` may be the same array.
#include <algorithm>
#include <array>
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

namespace detail {

// One direction of the recursion y[k] = b0[j] x[j] - a1[j] y[k-1] over positions k = 0 ... n-1
// (j = index(k)), starting from y[-1] = start: the positions are cut into kSegments runs computed
// as independent chains from zero, each with the running product of -a1 over its run (in
// `products`), then every run gets its true start added: y = u + product * (true value before
// the run). The same result to rounding, but the chains overlap instead of waiting on each other.
inline constexpr std::size_t kSegments = 8;

template <typename Index>
void segmented_pass(std::span<const SpatialCoefficient> c, const float* in, float* out,
                    float* products, std::size_t n, float start, Index index) noexcept {
  const std::size_t length = (n + kSegments - 1) / kSegments;
  std::array<float, kSegments> u{};
  std::array<float, kSegments> product;
  product.fill(1.0f);
  for (std::size_t i = 0; i < length; ++i) {
    for (std::size_t g = 0; g < kSegments; ++g) {
      const std::size_t k = g * length + i;
      if (k >= n) continue;
      const std::size_t j = index(k);
      u[g] = c[j].b0 * in[j] - c[j].a1 * u[g];
      product[g] *= -c[j].a1;
      out[j] = u[g];
      products[j] = product[g];
    }
  }
  float carry = start;
  for (std::size_t g = 0; g < kSegments; ++g) {
    const std::size_t first = g * length;
    const std::size_t last = std::min(first + length, n);
    for (std::size_t k = first; k < last; ++k) {
      const std::size_t j = index(k);
      out[j] += products[j] * carry;
    }
    if (last > first) carry = out[index(last - 1)];
  }
}

}  // namespace detail

// cross_bin_filter for long spectra, with `products` as scratch (bins floats): the same two
// passes, equal to rounding, with the serial dependency of each pass cut into independent runs.
inline void cross_bin_filter_segmented(std::span<const SpatialCoefficient> coefficients,
                                       const float* in, float* out, float* products,
                                       std::size_t bins) noexcept {
  if (bins < 64) {
    cross_bin_filter(coefficients, in, out, bins);
    return;
  }
  detail::segmented_pass(coefficients, in, out, products, bins, 0.0f,
                         [](std::size_t k) { return k; });
  // Backward from the second-to-last bin, continuing from the last forward value.
  const std::size_t last = bins - 1;
  detail::segmented_pass(coefficients, out, out, products, last, out[last],
                         [last](std::size_t k) { return last - 1 - k; });
}

namespace detail {

// Eight bins at a time as a prefix scan (AVX2 with FMA; only where the CPU runs them): the same
// two passes, equal to rounding.
void cross_bin_filter_avx2(std::span<const SpatialCoefficient> coefficients, const float* in,
                           float* out, std::size_t bins) noexcept;
// The same on two arrays at once, whose serial chains then overlap.
void cross_bin_filter_avx2_pair(std::span<const SpatialCoefficient> coefficients,
                                const float* in0, float* out0, const float* in1, float* out1,
                                std::size_t bins) noexcept;
// Both again sixteen bins at a time (AVX-512F; only where the CPU and the system run it).
void cross_bin_filter_avx512(std::span<const SpatialCoefficient> coefficients, const float* in,
                             float* out, std::size_t bins) noexcept;
void cross_bin_filter_avx512_pair(std::span<const SpatialCoefficient> coefficients,
                                  const float* in0, float* out0, const float* in1, float* out1,
                                  std::size_t bins) noexcept;

}  // namespace detail

// True when cross_bin_filter_fast runs the eight-bin form (or the sixteen-bin one) on this CPU.
bool cross_bin_filter_vectorised() noexcept;
// True when it runs the sixteen-bin form.
bool cross_bin_filter_sixteen_wide() noexcept;

// The fastest form this CPU runs: the sixteen-bin or the eight-bin scan, else the segmented
// recursion (which uses
// `products`, bins floats, as scratch).
void cross_bin_filter_fast(std::span<const SpatialCoefficient> coefficients, const float* in,
                           float* out, float* products, std::size_t bins) noexcept;
// cross_bin_filter_fast on two arrays with the same coefficients.
void cross_bin_filter_fast_pair(std::span<const SpatialCoefficient> coefficients,
                                const float* in0, float* out0, const float* in1, float* out1,
                                float* products, std::size_t bins) noexcept;

}  // namespace orq::qelm::frame
