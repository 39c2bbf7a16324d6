// Picks the cross-bin recursion's fastest form once from what the CPU reports.
#include "engine/frame/cross_bin_filter.h"

#include "spectral/cpu/cpu_features.h"

namespace orq::qelm::frame {

bool cross_bin_filter_vectorised() noexcept {
  // The static local is initialised on the first call, thread-safely, and later calls reuse the
  // answer.
  static const bool avx2 = spectral::cpu::runs_avx2_fma();
  return avx2;
}

bool cross_bin_filter_sixteen_wide() noexcept {
  static const bool avx512 = spectral::cpu::runs_avx512f();
  return avx512;
}

void cross_bin_filter_fast(std::span<const SpatialCoefficient> coefficients, const float* in,
                           float* out, float* products, std::size_t bins) noexcept {
  // The widest form is tested first, because a CPU with AVX-512F normally reports AVX2 too and
  // would otherwise stop at eight bins. The scans leave `products` untouched.
  if (cross_bin_filter_sixteen_wide()) {
    detail::cross_bin_filter_avx512(coefficients, in, out, bins);
  } else if (cross_bin_filter_vectorised()) {
    detail::cross_bin_filter_avx2(coefficients, in, out, bins);
  } else {
    cross_bin_filter_segmented(coefficients, in, out, products, bins);
  }
}

void cross_bin_filter_fast_pair(std::span<const SpatialCoefficient> coefficients,
                                const float* in0, float* out0, const float* in1, float* out1,
                                float* products, std::size_t bins) noexcept {
  if (cross_bin_filter_sixteen_wide()) {
    detail::cross_bin_filter_avx512_pair(coefficients, in0, out0, in1, out1, bins);
  } else if (cross_bin_filter_vectorised()) {
    detail::cross_bin_filter_avx2_pair(coefficients, in0, out0, in1, out1, bins);
  } else {
    // One scratch array serves both calls, as the first is done with it before the second starts.
    // out0 must not overlap in1: here out0 is complete before in1 is read, while the eight-bin
    // form alternates between the arrays block by block.
    cross_bin_filter_segmented(coefficients, in0, out0, products, bins);
    cross_bin_filter_segmented(coefficients, in1, out1, products, bins);
  }
}

}  // namespace orq::qelm::frame
