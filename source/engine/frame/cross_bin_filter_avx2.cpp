// The cross-bin recursion eight bins at a time (AVX2 with FMA). Only this file is compiled for
// those instruction sets; it runs only after the CPU reported them (cross_bin_filter.cpp).
#include <immintrin.h>

#include <array>

#include "engine/frame/cross_bin_filter.h"

namespace orq::qelm::frame::detail {
namespace {

// b0 and a1 of the eight coefficients at c (sixteen interleaved floats).
inline void load_coefficients(const float* c, __m256& b0, __m256& a1) noexcept {
  const __m256 first = _mm256_loadu_ps(c);
  const __m256 second = _mm256_loadu_ps(c + 8);
  const __m256 lo = _mm256_permute2f128_ps(first, second, 0x20);
  const __m256 hi = _mm256_permute2f128_ps(first, second, 0x31);
  b0 = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
  a1 = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
}

// Lanes moved by the permutation, the lanes in kFill taken from fill.
template <int kFill>
inline __m256 shifted(__m256 v, __m256i permutation, __m256 fill) noexcept {
  return _mm256_blend_ps(_mm256_permutevar8x32_ps(v, permutation), fill, kFill);
}

// Eight steps of y = u + p * y(previous) as a prefix scan of the affine maps (u, p): after the
// three doublings lane i holds the composition of the maps from the block's first step to i,
// which is then applied to the value carried in from the block before. Ascending: the steps run
// from lane 0 to lane 7; descending: from lane 7 to lane 0.
template <bool kAscending>
inline __m256 scan(__m256 u, __m256 p, __m256 carry) noexcept {
  const __m256 zero = _mm256_setzero_ps();
  const __m256 one = _mm256_set1_ps(1.0f);
  if constexpr (kAscending) {
    const __m256i by1 = _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6);
    const __m256i by2 = _mm256_setr_epi32(0, 0, 0, 1, 2, 3, 4, 5);
    const __m256i by4 = _mm256_setr_epi32(0, 0, 0, 0, 0, 1, 2, 3);
    u = _mm256_fmadd_ps(p, shifted<0x01>(u, by1, zero), u);
    p = _mm256_mul_ps(p, shifted<0x01>(p, by1, one));
    u = _mm256_fmadd_ps(p, shifted<0x03>(u, by2, zero), u);
    p = _mm256_mul_ps(p, shifted<0x03>(p, by2, one));
    u = _mm256_fmadd_ps(p, shifted<0x0F>(u, by4, zero), u);
    p = _mm256_mul_ps(p, shifted<0x0F>(p, by4, one));
  } else {
    const __m256i by1 = _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 7);
    const __m256i by2 = _mm256_setr_epi32(2, 3, 4, 5, 6, 7, 7, 7);
    const __m256i by4 = _mm256_setr_epi32(4, 5, 6, 7, 7, 7, 7, 7);
    u = _mm256_fmadd_ps(p, shifted<0x80>(u, by1, zero), u);
    p = _mm256_mul_ps(p, shifted<0x80>(p, by1, one));
    u = _mm256_fmadd_ps(p, shifted<0xC0>(u, by2, zero), u);
    p = _mm256_mul_ps(p, shifted<0xC0>(p, by2, one));
    u = _mm256_fmadd_ps(p, shifted<0xF0>(u, by4, zero), u);
    p = _mm256_mul_ps(p, shifted<0xF0>(p, by4, one));
  }
  return _mm256_fmadd_ps(p, carry, u);
}

// The two passes on `lanes` arrays at once (their chains overlap), sharing the coefficients.
template <std::size_t kLanes>
void filter_lanes(std::span<const SpatialCoefficient> coefficients,
                  const std::array<const float*, kLanes>& in, const std::array<float*, kLanes>& out,
                  std::size_t bins) noexcept {
  if (bins == 0) return;
  const SpatialCoefficient* c = coefficients.data();
  const auto* interleaved = reinterpret_cast<const float*>(c);
  const __m256 zero = _mm256_setzero_ps();
  __m256 b0, a1;
  __m256 carry[kLanes];
  float y[kLanes];

  // Forward over j = 0 ... B-1 from y = 0.
  for (std::size_t k = 0; k < kLanes; ++k) carry[k] = zero;
  std::size_t j = 0;
  for (; j + 8 <= bins; j += 8) {
    load_coefficients(interleaved + 2 * j, b0, a1);
    const __m256 p = _mm256_sub_ps(zero, a1);
    for (std::size_t k = 0; k < kLanes; ++k) {
      const __m256 v = scan<true>(_mm256_mul_ps(b0, _mm256_loadu_ps(in[k] + j)), p, carry[k]);
      _mm256_storeu_ps(out[k] + j, v);
      carry[k] = _mm256_permutevar8x32_ps(v, _mm256_set1_epi32(7));
    }
  }
  for (std::size_t k = 0; k < kLanes; ++k) {
    y[k] = _mm256_cvtss_f32(carry[k]);
    for (std::size_t i = j; i < bins; ++i) {
      y[k] = c[i].b0 * in[k][i] - c[i].a1 * y[k];
      out[k][i] = y[k];
    }
  }

  // Backward over j = B-2 ... 0, continuing from the last forward value.
  std::size_t end = bins - 1;  // one past the highest bin still to do
  for (std::size_t k = 0; k < kLanes; ++k) carry[k] = _mm256_set1_ps(y[k]);
  for (; end >= 8; end -= 8) {
    const std::size_t low = end - 8;
    load_coefficients(interleaved + 2 * low, b0, a1);
    const __m256 p = _mm256_sub_ps(zero, a1);
    for (std::size_t k = 0; k < kLanes; ++k) {
      const __m256 v = scan<false>(_mm256_mul_ps(b0, _mm256_loadu_ps(out[k] + low)), p, carry[k]);
      _mm256_storeu_ps(out[k] + low, v);
      carry[k] = _mm256_permutevar8x32_ps(v, _mm256_setzero_si256());
    }
  }
  for (std::size_t k = 0; k < kLanes; ++k) {
    y[k] = _mm256_cvtss_f32(carry[k]);
    for (std::size_t i = end; i-- > 0;) {
      y[k] = c[i].b0 * out[k][i] - c[i].a1 * y[k];
      out[k][i] = y[k];
    }
  }
}

}  // namespace

void cross_bin_filter_avx2(std::span<const SpatialCoefficient> coefficients, const float* in,
                           float* out, std::size_t bins) noexcept {
  filter_lanes<1>(coefficients, {in}, {out}, bins);
}

void cross_bin_filter_avx2_pair(std::span<const SpatialCoefficient> coefficients,
                                const float* in0, float* out0, const float* in1, float* out1,
                                std::size_t bins) noexcept {
  filter_lanes<2>(coefficients, {in0, in1}, {out0, out1}, bins);
}

}  // namespace orq::qelm::frame::detail
