// The cross-bin recursion sixteen bins at a time (AVX-512F). Only this file is compiled for that
// instruction set; it runs only after the CPU and the system reported it (cross_bin_filter.cpp).
#include <immintrin.h>

#include "engine/frame/cross_bin_filter.h"

namespace orq::qelm::frame::detail {
namespace {

// b0 and a1 of the sixteen coefficients at c (32 interleaved floats).
inline void load_coefficients(const float* c, __m512& b0, __m512& a1) noexcept {
  const __m512 first = _mm512_loadu_ps(c);
  const __m512 second = _mm512_loadu_ps(c + 16);
  b0 = _mm512_permutex2var_ps(
      first, _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30), second);
  a1 = _mm512_permutex2var_ps(
      first, _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31), second);
}

// Lane i takes lane i - d (ascending) or i + d (descending); the lanes with no such source take
// fill.
template <bool kAscending>
inline __m512 shifted(__m512 v, int d, __m512 fill) noexcept {
  alignas(64) int index[16];
  for (int i = 0; i < 16; ++i) {
    index[i] = kAscending ? (i - d < 0 ? 0 : i - d) : (i + d > 15 ? 15 : i + d);
  }
  const auto low = static_cast<__mmask16>((1U << d) - 1U);
  const __mmask16 mask = kAscending ? low : static_cast<__mmask16>(low << (16 - d));
  return _mm512_mask_blend_ps(mask, _mm512_permutexvar_ps(_mm512_load_si512(index), v), fill);
}

// Sixteen steps of y = u + p * y(previous) as a prefix scan of the affine maps (u, p), then
// applied to the carried value (see cross_bin_filter_avx2.cpp).
template <bool kAscending>
inline __m512 scan(__m512 u, __m512 p, __m512 carry) noexcept {
  const __m512 zero = _mm512_setzero_ps();
  const __m512 one = _mm512_set1_ps(1.0f);
  for (int d = 1; d < 16; d *= 2) {
    u = _mm512_fmadd_ps(p, shifted<kAscending>(u, d, zero), u);
    p = _mm512_mul_ps(p, shifted<kAscending>(p, d, one));
  }
  return _mm512_fmadd_ps(p, carry, u);
}

template <std::size_t kLanes>
void filter_lanes(std::span<const SpatialCoefficient> coefficients, const float* const* in,
                  float* const* out, std::size_t bins) noexcept {
  if (bins == 0) return;
  const SpatialCoefficient* c = coefficients.data();
  const auto* interleaved = reinterpret_cast<const float*>(c);
  const __m512 zero = _mm512_setzero_ps();
  __m512 b0, a1;
  __m512 carry[kLanes];
  float y[kLanes];

  // Forward over j = 0 ... B-1 from y = 0.
  for (std::size_t k = 0; k < kLanes; ++k) carry[k] = zero;
  std::size_t j = 0;
  for (; j + 16 <= bins; j += 16) {
    load_coefficients(interleaved + 2 * j, b0, a1);
    const __m512 p = _mm512_sub_ps(zero, a1);
    for (std::size_t k = 0; k < kLanes; ++k) {
      const __m512 v = scan<true>(_mm512_mul_ps(b0, _mm512_loadu_ps(in[k] + j)), p, carry[k]);
      _mm512_storeu_ps(out[k] + j, v);
      carry[k] = _mm512_permutexvar_ps(_mm512_set1_epi32(15), v);
    }
  }
  for (std::size_t k = 0; k < kLanes; ++k) {
    y[k] = _mm512_cvtss_f32(carry[k]);
    for (std::size_t i = j; i < bins; ++i) {
      y[k] = c[i].b0 * in[k][i] - c[i].a1 * y[k];
      out[k][i] = y[k];
    }
  }

  // Backward over j = B-2 ... 0, continuing from the last forward value.
  std::size_t end = bins - 1;  // one past the highest bin still to do
  for (std::size_t k = 0; k < kLanes; ++k) carry[k] = _mm512_set1_ps(y[k]);
  for (; end >= 16; end -= 16) {
    const std::size_t low = end - 16;
    load_coefficients(interleaved + 2 * low, b0, a1);
    const __m512 p = _mm512_sub_ps(zero, a1);
    for (std::size_t k = 0; k < kLanes; ++k) {
      const __m512 v = scan<false>(_mm512_mul_ps(b0, _mm512_loadu_ps(out[k] + low)), p, carry[k]);
      _mm512_storeu_ps(out[k] + low, v);
      carry[k] = _mm512_permutexvar_ps(_mm512_setzero_si512(), v);
    }
  }
  for (std::size_t k = 0; k < kLanes; ++k) {
    y[k] = _mm512_cvtss_f32(carry[k]);
    for (std::size_t i = end; i-- > 0;) {
      y[k] = c[i].b0 * out[k][i] - c[i].a1 * y[k];
      out[k][i] = y[k];
    }
  }
}

}  // namespace

void cross_bin_filter_avx512(std::span<const SpatialCoefficient> coefficients, const float* in,
                             float* out, std::size_t bins) noexcept {
  const float* ins[1] = {in};
  float* outs[1] = {out};
  filter_lanes<1>(coefficients, ins, outs, bins);
}

void cross_bin_filter_avx512_pair(std::span<const SpatialCoefficient> coefficients,
                                  const float* in0, float* out0, const float* in1, float* out1,
                                  std::size_t bins) noexcept {
  const float* ins[2] = {in0, in1};
  float* outs[2] = {out0, out1};
  filter_lanes<2>(coefficients, ins, outs, bins);
}

}  // namespace orq::qelm::frame::detail
