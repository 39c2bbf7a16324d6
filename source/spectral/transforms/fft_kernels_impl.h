#pragma once
// Kernel bodies, instantiated once per instruction set (fft_kernels_sse2.cpp, fft_kernels_avx2.cpp).
// Everything here is a template on the vector type, so the instantiations compiled with different
// instruction sets never share a symbol. Include from exactly those files.
#include <immintrin.h>

#include <cstddef>
#include <utility>

#include "spectral/transforms/fft_kernels.h"

namespace orq::spectral::transforms::fft::kernels {

// Four-float vectors.
struct Sse {
  using V = __m128;
  static constexpr std::size_t width = 4;
  static V load(const float* p) noexcept { return _mm_loadu_ps(p); }
  static void store(float* p, V v) noexcept { _mm_storeu_ps(p, v); }
  static V broadcast(float x) noexcept { return _mm_set1_ps(x); }
  static V add(V a, V b) noexcept { return _mm_add_ps(a, b); }
  static V sub(V a, V b) noexcept { return _mm_sub_ps(a, b); }
  static V mul(V a, V b) noexcept { return _mm_mul_ps(a, b); }
  static V zero() noexcept { return _mm_setzero_ps(); }
  static V reverse(V v) noexcept { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }
  // p[2i] = re[i], p[2i + 1] = im[i].
  static void store_interleaved(float* p, V re, V im) noexcept {
    _mm_storeu_ps(p, _mm_unpacklo_ps(re, im));
    _mm_storeu_ps(p + 4, _mm_unpackhi_ps(re, im));
  }
  // re[i] = p[2i], im[i] = p[2i + 1].
  static void load_deinterleaved(const float* p, V& re, V& im) noexcept {
    const V lo = _mm_loadu_ps(p);
    const V hi = _mm_loadu_ps(p + 4);
    re = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
    im = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
  }
  // p[4i + r] = v_r[i]: four vectors written as a transposed block.
  static void store_transposed(float* p, V v0, V v1, V v2, V v3) noexcept {
    _MM_TRANSPOSE4_PS(v0, v1, v2, v3);
    _mm_storeu_ps(p, v0);
    _mm_storeu_ps(p + 4, v1);
    _mm_storeu_ps(p + 8, v2);
    _mm_storeu_ps(p + 12, v3);
  }
  // Every lane of acc stays 0 while every value seen is finite (inf * 0 and NaN * 0 are NaN).
  static V track(V acc, V v) noexcept { return _mm_add_ps(acc, _mm_mul_ps(v, _mm_setzero_ps())); }
  static bool finite(V acc) noexcept {
    return _mm_movemask_ps(_mm_cmpeq_ps(acc, _mm_setzero_ps())) == 0xF;
  }
};

#ifdef ORQ_FFT_AVX2
// Eight-float vectors (AVX2 with FMA).
struct Avx {
  using V = __m256;
  static constexpr std::size_t width = 8;
  static V load(const float* p) noexcept { return _mm256_loadu_ps(p); }
  static void store(float* p, V v) noexcept { _mm256_storeu_ps(p, v); }
  static V broadcast(float x) noexcept { return _mm256_set1_ps(x); }
  static V add(V a, V b) noexcept { return _mm256_add_ps(a, b); }
  static V sub(V a, V b) noexcept { return _mm256_sub_ps(a, b); }
  static V mul(V a, V b) noexcept { return _mm256_mul_ps(a, b); }
  static V zero() noexcept { return _mm256_setzero_ps(); }
  static V reverse(V v) noexcept {
    const V swapped = _mm256_permute2f128_ps(v, v, 1);
    return _mm256_permute_ps(swapped, _MM_SHUFFLE(0, 1, 2, 3));
  }
  static void store_interleaved(float* p, V re, V im) noexcept {
    const V lo = _mm256_unpacklo_ps(re, im);  // pairs 0, 1 | 4, 5
    const V hi = _mm256_unpackhi_ps(re, im);  // pairs 2, 3 | 6, 7
    _mm256_storeu_ps(p, _mm256_permute2f128_ps(lo, hi, 0x20));
    _mm256_storeu_ps(p + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
  }
  static void load_deinterleaved(const float* p, V& re, V& im) noexcept {
    const V a = _mm256_loadu_ps(p);
    const V b = _mm256_loadu_ps(p + 8);
    const V lo = _mm256_permute2f128_ps(a, b, 0x20);  // p[0..3] | p[8..11]
    const V hi = _mm256_permute2f128_ps(a, b, 0x31);  // p[4..7] | p[12..15]
    re = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
    im = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
  }
  static void store_transposed(float* p, V v0, V v1, V v2, V v3) noexcept {
    const V t0 = _mm256_unpacklo_ps(v0, v2);
    const V t1 = _mm256_unpacklo_ps(v1, v3);
    const V t2 = _mm256_unpackhi_ps(v0, v2);
    const V t3 = _mm256_unpackhi_ps(v1, v3);
    const V u0 = _mm256_unpacklo_ps(t0, t1);  // column 0 | column 4
    const V u1 = _mm256_unpackhi_ps(t0, t1);  // column 1 | column 5
    const V u2 = _mm256_unpacklo_ps(t2, t3);  // column 2 | column 6
    const V u3 = _mm256_unpackhi_ps(t2, t3);  // column 3 | column 7
    _mm256_storeu_ps(p, _mm256_permute2f128_ps(u0, u1, 0x20));
    _mm256_storeu_ps(p + 8, _mm256_permute2f128_ps(u2, u3, 0x20));
    _mm256_storeu_ps(p + 16, _mm256_permute2f128_ps(u0, u1, 0x31));
    _mm256_storeu_ps(p + 24, _mm256_permute2f128_ps(u2, u3, 0x31));
  }
  static V track(V acc, V v) noexcept {
    return _mm256_add_ps(acc, _mm256_mul_ps(v, _mm256_setzero_ps()));
  }
  static bool finite(V acc) noexcept {
    return _mm256_movemask_ps(_mm256_cmp_ps(acc, _mm256_setzero_ps(), _CMP_EQ_OQ)) == 0xFF;
  }
};
#endif

#ifdef ORQ_FFT_AVX512
// Sixteen-float vectors (AVX-512F).
struct Avx512 {
  using V = __m512;
  static constexpr std::size_t width = 16;
  static V load(const float* p) noexcept { return _mm512_loadu_ps(p); }
  static void store(float* p, V v) noexcept { _mm512_storeu_ps(p, v); }
  static V broadcast(float x) noexcept { return _mm512_set1_ps(x); }
  static V add(V a, V b) noexcept { return _mm512_add_ps(a, b); }
  static V sub(V a, V b) noexcept { return _mm512_sub_ps(a, b); }
  static V mul(V a, V b) noexcept { return _mm512_mul_ps(a, b); }
  static V zero() noexcept { return _mm512_setzero_ps(); }
  static V reverse(V v) noexcept {
    return _mm512_permutexvar_ps(
        _mm512_setr_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0), v);
  }
  static void store_interleaved(float* p, V re, V im) noexcept {
    const __m512i lo = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const __m512i hi =
        _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    _mm512_storeu_ps(p, _mm512_permutex2var_ps(re, lo, im));
    _mm512_storeu_ps(p + 16, _mm512_permutex2var_ps(re, hi, im));
  }
  static void load_deinterleaved(const float* p, V& re, V& im) noexcept {
    const V a = _mm512_loadu_ps(p);
    const V b = _mm512_loadu_ps(p + 16);
    const __m512i even =
        _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odd =
        _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    re = _mm512_permutex2var_ps(a, even, b);
    im = _mm512_permutex2var_ps(a, odd, b);
  }
  static void store_transposed(float* p, V v0, V v1, V v2, V v3) noexcept {
    const __m512i lo = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const __m512i hi =
        _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    // Pairs (v0[i], v1[i]) and (v2[i], v3[i]) for i = 0 ... 7 and 8 ... 15.
    const V a_lo = _mm512_permutex2var_ps(v0, lo, v1), a_hi = _mm512_permutex2var_ps(v0, hi, v1);
    const V b_lo = _mm512_permutex2var_ps(v2, lo, v3), b_hi = _mm512_permutex2var_ps(v2, hi, v3);
    // Then the two pairs of each i side by side.
    const __m512i first =
        _mm512_setr_epi32(0, 1, 16, 17, 2, 3, 18, 19, 4, 5, 20, 21, 6, 7, 22, 23);
    const __m512i second =
        _mm512_setr_epi32(8, 9, 24, 25, 10, 11, 26, 27, 12, 13, 28, 29, 14, 15, 30, 31);
    _mm512_storeu_ps(p, _mm512_permutex2var_ps(a_lo, first, b_lo));
    _mm512_storeu_ps(p + 16, _mm512_permutex2var_ps(a_lo, second, b_lo));
    _mm512_storeu_ps(p + 32, _mm512_permutex2var_ps(a_hi, first, b_hi));
    _mm512_storeu_ps(p + 48, _mm512_permutex2var_ps(a_hi, second, b_hi));
  }
  static V track(V acc, V v) noexcept {
    return _mm512_add_ps(acc, _mm512_mul_ps(v, _mm512_setzero_ps()));
  }
  static bool finite(V acc) noexcept {
    return _mm512_cmp_ps_mask(acc, _mm512_setzero_ps(), _CMP_EQ_OQ) == 0xFFFF;
  }
};
#endif

// Split complex data: separate real and imaginary arrays.
struct Split {
  float* re;
  float* im;
};
struct ConstSplit {
  const float* re;
  const float* im;
};

// A radix-4 butterfly on (a, b, c, d) with twiddles w1..w3 applied to outputs 1..3; generic over
// the arithmetic type (vector or float) through the ops O.
template <class O>
struct Butterfly {
  using T = typename O::V;
  T y0r, y0i, y1r, y1i, y2r, y2i, y3r, y3i;
  Butterfly(T ar, T ai, T br, T bi, T cr, T ci, T dr, T di, T w1r, T w1i, T w2r, T w2i, T w3r,
            T w3i) noexcept {
    const T apc_r = O::add(ar, cr), apc_i = O::add(ai, ci);
    const T amc_r = O::sub(ar, cr), amc_i = O::sub(ai, ci);
    const T bpd_r = O::add(br, dr), bpd_i = O::add(bi, di);
    const T bmd_r = O::sub(br, dr), bmd_i = O::sub(bi, di);
    y0r = O::add(apc_r, bpd_r);
    y0i = O::add(apc_i, bpd_i);
    // (a - c) - i (b - d) and (a - c) + i (b - d).
    const T t1r = O::add(amc_r, bmd_i), t1i = O::sub(amc_i, bmd_r);
    const T t2r = O::sub(apc_r, bpd_r), t2i = O::sub(apc_i, bpd_i);
    const T t3r = O::sub(amc_r, bmd_i), t3i = O::add(amc_i, bmd_r);
    y1r = O::sub(O::mul(w1r, t1r), O::mul(w1i, t1i));
    y1i = O::add(O::mul(w1r, t1i), O::mul(w1i, t1r));
    y2r = O::sub(O::mul(w2r, t2r), O::mul(w2i, t2i));
    y2i = O::add(O::mul(w2r, t2i), O::mul(w2i, t2r));
    y3r = O::sub(O::mul(w3r, t3r), O::mul(w3i, t3i));
    y3i = O::add(O::mul(w3r, t3i), O::mul(w3i, t3r));
  }
};

struct Scalar {
  using V = float;
  static float add(float a, float b) noexcept { return a + b; }
  static float sub(float a, float b) noexcept { return a - b; }
  static float mul(float a, float b) noexcept { return a * b; }
};

// One Stockham radix-4 stage of length n = 4m with stride s: reads x[q + s(p + k m)], writes
// y[q + s(4p + k)], k = 0 ... 3. Scalar, for the smallest sizes.
inline void radix4_scalar(std::size_t m, std::size_t s, ConstSplit x, Split y,
                          const float* tw) noexcept {
  for (std::size_t p = 0; p < m; ++p) {
    for (std::size_t q = 0; q < s; ++q) {
      const std::size_t i0 = q + s * p, i1 = i0 + s * m, i2 = i1 + s * m, i3 = i2 + s * m;
      const Butterfly<Scalar> b(x.re[i0], x.im[i0], x.re[i1], x.im[i1], x.re[i2], x.im[i2],
                                       x.re[i3], x.im[i3], tw[p], tw[m + p], tw[2 * m + p],
                                       tw[3 * m + p], tw[4 * m + p], tw[5 * m + p]);
      const std::size_t o = q + s * 4 * p;
      y.re[o] = b.y0r, y.im[o] = b.y0i;
      y.re[o + s] = b.y1r, y.im[o + s] = b.y1i;
      y.re[o + 2 * s] = b.y2r, y.im[o + 2 * s] = b.y2i;
      y.re[o + 3 * s] = b.y3r, y.im[o + 3 * s] = b.y3i;
    }
  }
}

// The same stage vectorised over q (s a multiple of the width).
template <class O>
void radix4_columns(std::size_t m, std::size_t s, ConstSplit x, Split y, const float* tw) noexcept {
  using V = typename O::V;
  for (std::size_t p = 0; p < m; ++p) {
    const V w1r = O::broadcast(tw[p]), w1i = O::broadcast(tw[m + p]);
    const V w2r = O::broadcast(tw[2 * m + p]), w2i = O::broadcast(tw[3 * m + p]);
    const V w3r = O::broadcast(tw[4 * m + p]), w3i = O::broadcast(tw[5 * m + p]);
    const std::size_t i0 = s * p, i1 = i0 + s * m, i2 = i1 + s * m, i3 = i2 + s * m;
    const std::size_t o0 = s * 4 * p, o1 = o0 + s, o2 = o1 + s, o3 = o2 + s;
    for (std::size_t q = 0; q < s; q += O::width) {
      const Butterfly<O> b(O::load(x.re + i0 + q), O::load(x.im + i0 + q),
                              O::load(x.re + i1 + q), O::load(x.im + i1 + q),
                              O::load(x.re + i2 + q), O::load(x.im + i2 + q),
                              O::load(x.re + i3 + q), O::load(x.im + i3 + q), w1r, w1i, w2r, w2i,
                              w3r, w3i);
      O::store(y.re + o0 + q, b.y0r), O::store(y.im + o0 + q, b.y0i);
      O::store(y.re + o1 + q, b.y1r), O::store(y.im + o1 + q, b.y1i);
      O::store(y.re + o2 + q, b.y2r), O::store(y.im + o2 + q, b.y2i);
      O::store(y.re + o3 + q, b.y3r), O::store(y.im + o3 + q, b.y3i);
    }
  }
}

#ifdef ORQ_FFT_AVX2
// The stage with stride 4 in eight-float vectors: groups p and p + 1 side by side (their columns
// are contiguous), each half with its own twiddles. m must be even.
inline void radix4_stride4_pairs(std::size_t m, ConstSplit x, Split y, const float* tw) noexcept {
  using V = Avx::V;
  const auto pair = [](float lo, float hi) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_set1_ps(lo)), _mm_set1_ps(hi), 1);
  };
  const auto store_halves = [](float* low, V v) {
    _mm_storeu_ps(low, _mm256_castps256_ps128(v));
    _mm_storeu_ps(low + 16, _mm256_extractf128_ps(v, 1));
  };
  constexpr std::size_t s = 4;
  for (std::size_t p = 0; p < m; p += 2) {
    const std::size_t i0 = s * p, i1 = i0 + s * m, i2 = i1 + s * m, i3 = i2 + s * m;
    const Butterfly<Avx> b(
        Avx::load(x.re + i0), Avx::load(x.im + i0), Avx::load(x.re + i1), Avx::load(x.im + i1),
        Avx::load(x.re + i2), Avx::load(x.im + i2), Avx::load(x.re + i3), Avx::load(x.im + i3),
        pair(tw[p], tw[p + 1]), pair(tw[m + p], tw[m + p + 1]),
        pair(tw[2 * m + p], tw[2 * m + p + 1]), pair(tw[3 * m + p], tw[3 * m + p + 1]),
        pair(tw[4 * m + p], tw[4 * m + p + 1]), pair(tw[5 * m + p], tw[5 * m + p + 1]));
    const std::size_t o = s * 4 * p;
    store_halves(y.re + o, b.y0r), store_halves(y.im + o, b.y0i);
    store_halves(y.re + o + s, b.y1r), store_halves(y.im + o + s, b.y1i);
    store_halves(y.re + o + 2 * s, b.y2r), store_halves(y.im + o + 2 * s, b.y2i);
    store_halves(y.re + o + 3 * s, b.y3r), store_halves(y.im + o + 3 * s, b.y3i);
  }
}
#endif

// The first stage (s = 1) vectorised over p (m a multiple of the width): outputs y[4p + k] are
// written through a transpose.
template <class O>
void radix4_first(std::size_t m, ConstSplit x, Split y, const float* tw) noexcept {
  for (std::size_t p = 0; p < m; p += O::width) {
    const Butterfly<O> b(O::load(x.re + p), O::load(x.im + p), O::load(x.re + m + p),
                            O::load(x.im + m + p), O::load(x.re + 2 * m + p),
                            O::load(x.im + 2 * m + p), O::load(x.re + 3 * m + p),
                            O::load(x.im + 3 * m + p), O::load(tw + p), O::load(tw + m + p),
                            O::load(tw + 2 * m + p), O::load(tw + 3 * m + p),
                            O::load(tw + 4 * m + p), O::load(tw + 5 * m + p));
    O::store_transposed(y.re + 4 * p, b.y0r, b.y1r, b.y2r, b.y3r);
    O::store_transposed(y.im + 4 * p, b.y0i, b.y1i, b.y2i, b.y3i);
  }
}

// The first stage reading z[i] = (x[2i], x[2i + 1]) straight from the real input, which saves
// the separate pass that would split it into re and im arrays.
template <class O>
void radix4_first_from_reals(std::size_t m, const float* x, Split y, const float* tw) noexcept {
  using V = typename O::V;
  for (std::size_t p = 0; p < m; p += O::width) {
    V ar, ai, br, bi, cr, ci, dr, di;
    O::load_deinterleaved(x + 2 * p, ar, ai);
    O::load_deinterleaved(x + 2 * (m + p), br, bi);
    O::load_deinterleaved(x + 2 * (2 * m + p), cr, ci);
    O::load_deinterleaved(x + 2 * (3 * m + p), dr, di);
    const Butterfly<O> b(ar, ai, br, bi, cr, ci, dr, di, O::load(tw + p), O::load(tw + m + p),
                         O::load(tw + 2 * m + p), O::load(tw + 3 * m + p),
                         O::load(tw + 4 * m + p), O::load(tw + 5 * m + p));
    O::store_transposed(y.re + 4 * p, b.y0r, b.y1r, b.y2r, b.y3r);
    O::store_transposed(y.im + 4 * p, b.y0i, b.y1i, b.y2i, b.y3i);
  }
}

// One radix-4 stage of length 4m and stride s with the widest kernel that fits.
template <class Wide, class Narrow>
void radix4_stage(std::size_t m, std::size_t s, ConstSplit in, Split y, const float* tw) noexcept {
  if (s == 1 && m % Wide::width == 0) {
    radix4_first<Wide>(m, in, y, tw);
  } else if (s == 1 && m % Narrow::width == 0) {
    radix4_first<Narrow>(m, in, y, tw);
  } else if (s % Wide::width == 0) {
    radix4_columns<Wide>(m, s, in, y, tw);
#ifdef ORQ_FFT_AVX2
  } else if ((Wide::width == 8 || Narrow::width == 8) && s == 4 && m % 2 == 0) {
    radix4_stride4_pairs(m, in, y, tw);
#endif
  } else if (s % Narrow::width == 0) {
    radix4_columns<Narrow>(m, s, in, y, tw);
  } else {
    radix4_scalar(m, s, in, y, tw);
  }
}

// The closing radix-2 stage (n = 2, stride s = M/2).
template <class O>
void radix2_last(std::size_t s, ConstSplit x, Split y) noexcept {
  std::size_t q = 0;
  if constexpr (O::width > 1) {
    for (; q + O::width <= s; q += O::width) {
      const auto ar = O::load(x.re + q), ai = O::load(x.im + q);
      const auto br = O::load(x.re + s + q), bi = O::load(x.im + s + q);
      O::store(y.re + q, O::add(ar, br)), O::store(y.im + q, O::add(ai, bi));
      O::store(y.re + s + q, O::sub(ar, br)), O::store(y.im + s + q, O::sub(ai, bi));
    }
  }
  for (; q < s; ++q) {
    const float ar = x.re[q], ai = x.im[q], br = x.re[s + q], bi = x.im[s + q];
    y.re[q] = ar + br, y.im[q] = ai + bi;
    y.re[s + q] = ar - br, y.im[s + q] = ai - bi;
  }
}

// The complex DFT of M points held in a; returns the buffer (a or b) that holds the result.
// With `reals` the input is read from those N interleaved floats instead of from a (the first
// stage must then be the vectorised one: complex_forward_reads_reals).
template <class Wide, class Narrow>
ConstSplit complex_forward(const Tables& t, Split a, Split b, const float* reals = nullptr) noexcept {
  const std::size_t size = t.half;
  const float* tw = t.stage_twiddles.data();
  std::size_t n = size;
  std::size_t s = 1;
  Split x = a, y = b;
  if (reals != nullptr) {
    const std::size_t m = n / 4;
    radix4_first_from_reals<Wide>(m, reals, y, tw);
    tw += 6 * m;
    std::swap(x, y);
    n = m;
    s = 4;
  }
  while (n >= 4) {
    const std::size_t m = n / 4;
    radix4_stage<Wide, Narrow>(m, s, {x.re, x.im}, y, tw);
    tw += 6 * m;
    std::swap(x, y);
    n = m;
    s *= 4;
  }
  if (n == 2) {
    if (s % Wide::width == 0) {
      radix2_last<Wide>(s, {x.re, x.im}, y);
    } else {
      radix2_last<Narrow>(s, {x.re, x.im}, y);
    }
    std::swap(x, y);
  }
  return {x.re, x.im};
}

// Runs the stages of complex_forward but the last, which writes its result as interleaved
// reals with re and im swapped: out[2i] = im z[i], out[2i + 1] = re z[i]. This saves the pass that
// would interleave the result afterwards. Needs the last stage's stride to be a multiple of the
// width (complex_to_swapped_reals_fits). Returns true when every value written is finite.
template <class O>
bool last_stage_fits(std::size_t size) noexcept {
  std::size_t n = size;
  while (n > 4) n /= 4;
  const std::size_t s = size / n;  // stride of the last stage: M/4 (radix 4) or M/2 (radix 2)
  return n >= 2 && s % O::width == 0;
}

template <class Wide, class Narrow>
bool complex_to_swapped_reals(const Tables& t, Split a, Split b, float* out) noexcept {
  using V = typename Wide::V;
  const std::size_t size = t.half;
  const float* tw = t.stage_twiddles.data();
  std::size_t n = size;
  std::size_t s = 1;
  Split x = a, y = b;
  while (n > 4) {
    const std::size_t m = n / 4;
    radix4_stage<Wide, Narrow>(m, s, {x.re, x.im}, y, tw);
    tw += 6 * m;
    std::swap(x, y);
    n = m;
    s *= 4;
  }
  V acc = Wide::zero();
  const auto emit = [&](std::size_t i, V re, V im) {
    acc = Wide::track(Wide::track(acc, re), im);
    Wide::store_interleaved(out + 2 * i, im, re);
  };
  if (n == 4) {
    // One group (m = 1, p = 0), stride s = M/4.
    const V w1r = Wide::broadcast(tw[0]), w1i = Wide::broadcast(tw[1]);
    const V w2r = Wide::broadcast(tw[2]), w2i = Wide::broadcast(tw[3]);
    const V w3r = Wide::broadcast(tw[4]), w3i = Wide::broadcast(tw[5]);
    for (std::size_t q = 0; q < s; q += Wide::width) {
      const Butterfly<Wide> f(Wide::load(x.re + q), Wide::load(x.im + q),
                              Wide::load(x.re + s + q), Wide::load(x.im + s + q),
                              Wide::load(x.re + 2 * s + q), Wide::load(x.im + 2 * s + q),
                              Wide::load(x.re + 3 * s + q), Wide::load(x.im + 3 * s + q), w1r, w1i,
                              w2r, w2i, w3r, w3i);
      emit(q, f.y0r, f.y0i);
      emit(s + q, f.y1r, f.y1i);
      emit(2 * s + q, f.y2r, f.y2i);
      emit(3 * s + q, f.y3r, f.y3i);
    }
  } else {
    // n = 2: the radix-2 stage, stride s = M/2.
    for (std::size_t q = 0; q < s; q += Wide::width) {
      const V ar = Wide::load(x.re + q), ai = Wide::load(x.im + q);
      const V br = Wide::load(x.re + s + q), bi = Wide::load(x.im + s + q);
      emit(q, Wide::add(ar, br), Wide::add(ai, bi));
      emit(s + q, Wide::sub(ar, br), Wide::sub(ai, bi));
    }
  }
  return Wide::finite(acc);
}

// The four arrays of the workspace, each kWorkspaceGap floats past the end of the one before.
// The gap puts their starts in different sets of the first-level cache: with M a large power of
// two, a stage's eight input and eight output streams would otherwise all share one set.
inline Split half_a(float* work, std::size_t half) noexcept {
  return {work, work + half + kWorkspaceGap};
}
inline Split half_b(float* work, std::size_t half) noexcept {
  return {work + 2 * (half + kWorkspaceGap), work + 3 * (half + kWorkspaceGap)};
}

// Real forward transform: the N reals as M complex points, the complex DFT, then the split pass
// X[k] = E[k] + e^(-2 pi i k / N) O[k] with E, O the spectra of the even and odd samples.
template <class Wide, class Narrow>
bool forward(const Tables& t, const float* in, float* out, float* work) noexcept {
  const std::size_t m = t.half;
  const Split a = half_a(work, m);
  std::size_t k = 0;
  ConstSplit z{};
  if (m >= 4 && (m / 4) % Wide::width == 0) {
    z = complex_forward<Wide, Narrow>(t, a, half_b(work, m), in);
  } else {
    for (; k < m; ++k) a.re[k] = in[2 * k], a.im[k] = in[2 * k + 1];
    z = complex_forward<Wide, Narrow>(t, a, half_b(work, m));
  }
  const float* c = t.split_cos.data();
  const float* s = t.split_sin.data();

  using V = typename Wide::V;
  const V half = Wide::broadcast(0.5f);
  V acc = Wide::zero();
  k = 1;
  for (; k + Wide::width <= m; k += Wide::width) {
    const std::size_t j = m - k - (Wide::width - 1);  // Z[m - k] ... reversed
    const V zr = Wide::load(z.re + k), zi = Wide::load(z.im + k);
    const V yr = Wide::reverse(Wide::load(z.re + j)), yi = Wide::reverse(Wide::load(z.im + j));
    const V er = Wide::mul(half, Wide::add(zr, yr)), ei = Wide::mul(half, Wide::sub(zi, yi));
    const V orr = Wide::mul(half, Wide::add(zi, yi)), oi = Wide::mul(half, Wide::sub(yr, zr));
    const V cr = Wide::load(c + k), sn = Wide::load(s + k);
    const V xr = Wide::add(er, Wide::add(Wide::mul(cr, orr), Wide::mul(sn, oi)));
    const V xi = Wide::add(ei, Wide::sub(Wide::mul(cr, oi), Wide::mul(sn, orr)));
    acc = Wide::track(Wide::track(acc, xr), xi);
    Wide::store_interleaved(out + 2 * k, xr, xi);
  }
  bool ok = Wide::finite(acc);
  for (; k < m; ++k) {
    const float zr = z.re[k], zi = z.im[k], yr = z.re[m - k], yi = z.im[m - k];
    const float er = 0.5f * (zr + yr), ei = 0.5f * (zi - yi);
    const float orr = 0.5f * (zi + yi), oi = 0.5f * (yr - zr);
    const float xr = er + (c[k] * orr + s[k] * oi);
    const float xi = ei + (c[k] * oi - s[k] * orr);
    out[2 * k] = xr, out[2 * k + 1] = xi;
    ok = ok && (xr - xr == 0.0f) && (xi - xi == 0.0f);
  }
  const float dc = z.re[0] + z.im[0], nyquist = z.re[0] - z.im[0];
  out[0] = dc, out[1] = 0.0f;
  out[2 * m] = nyquist, out[2 * m + 1] = 0.0f;
  return ok && (dc - dc == 0.0f) && (nyquist - nyquist == 0.0f);
}

// Real inverse transform: the split pass backwards (with 1/N folded in) builds the M-point complex
// spectrum of z[n] = x[2n] + i x[2n + 1]; its inverse DFT is the forward DFT with real and
// imaginary parts swapped on the way in and out.
template <class Wide, class Narrow>
bool inverse(const Tables& t, const float* in, float* out, float* work) noexcept {
  const std::size_t m = t.half;
  const Split a = half_a(work, m);
  const float* c = t.split_cos.data();
  const float* s = t.split_sin.data();
  const float scale = 1.0f / static_cast<float>(t.size);
  using V = typename Wide::V;
  const V vscale = Wide::broadcast(scale);
  std::size_t k = 0;
  // Z[k] = scale ((X[k] + conj X[m-k]) + i e^(2 pi i k / N) (X[k] - conj X[m-k])), stored as
  // (im, re).
  for (; k + Wide::width <= m; k += Wide::width) {
    V xr, xi, yr, yi;
    Wide::load_deinterleaved(in + 2 * k, xr, xi);
    Wide::load_deinterleaved(in + 2 * (m - k - (Wide::width - 1)), yr, yi);
    yr = Wide::reverse(yr), yi = Wide::reverse(yi);
    const V sr = Wide::add(xr, yr), si = Wide::sub(xi, yi);
    const V dr = Wide::sub(xr, yr), di = Wide::add(xi, yi);
    const V cr = Wide::load(c + k), sn = Wide::load(s + k);
    const V rr = Wide::sub(Wide::mul(cr, dr), Wide::mul(sn, di));
    const V ri = Wide::add(Wide::mul(cr, di), Wide::mul(sn, dr));
    Wide::store(a.im + k, Wide::mul(vscale, Wide::sub(sr, ri)));
    Wide::store(a.re + k, Wide::mul(vscale, Wide::add(si, rr)));
  }
  for (; k < m; ++k) {
    const float xr = in[2 * k], yr = in[2 * (m - k)];
    // The edge bins are real by contract; their imaginary parts are not read.
    const float xi = k == 0 ? 0.0f : in[2 * k + 1];
    const float yi = k == 0 ? 0.0f : in[2 * (m - k) + 1];
    const float sr = xr + yr, si = xi - yi, dr = xr - yr, di = xi + yi;
    const float rr = c[k] * dr - s[k] * di, ri = c[k] * di + s[k] * dr;
    a.im[k] = scale * (sr - ri);
    a.re[k] = scale * (si + rr);
  }
  if (m >= Wide::width) {
    // Bin 0 was handled in the vector loop with whatever imaginary parts the edges carry.
    const float x0 = in[0], xm = in[2 * m];
    a.im[0] = scale * (x0 + xm);
    a.re[0] = scale * (x0 - xm);
  }

  if (last_stage_fits<Wide>(m)) return complex_to_swapped_reals<Wide, Narrow>(t, a, half_b(work, m), out);
  const ConstSplit r = complex_forward<Wide, Narrow>(t, a, half_b(work, m));
  V acc = Wide::zero();
  k = 0;
  for (; k + Wide::width <= m; k += Wide::width) {
    const V re = Wide::load(r.im + k), im = Wide::load(r.re + k);
    acc = Wide::track(Wide::track(acc, re), im);
    Wide::store_interleaved(out + 2 * k, re, im);
  }
  bool ok = Wide::finite(acc);
  for (; k < m; ++k) {
    out[2 * k] = r.im[k], out[2 * k + 1] = r.re[k];
    ok = ok && (r.im[k] - r.im[k] == 0.0f) && (r.re[k] - r.re[k] == 0.0f);
  }
  return ok;
}

}  // namespace orq::spectral::transforms::fft::kernels
