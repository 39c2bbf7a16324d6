/*
 * Implements the entries of BinMath once, for whichever xsimd architecture instantiates the
 * template. The array loops handle whole batches first and finish the remaining elements with
 * scalar code that follows the same formula. The functions are static and keep no state; their
 * only link to callers is the table of function pointers built at the end. Blur alternates between
 * two buffers, and magnitude makes a second sweep to repair overflowed bins.
 */
#pragma once
// Bodies of the per-bin kernels, a template on the xsimd architecture; include only from the
// per-instruction-set files, each of which instantiates it for its own architecture.
#include <xsimd/xsimd.hpp>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "spectral/vector/bin_math.h"

namespace orq::spectral::vector::kernels {

template <class Arch>
struct Kernels {
  using B = xsimd::batch<float, Arch>;
  // Floats per batch: 4 for SSE2, 8 for AVX2, 16 for AVX-512. With W = 4 and n = 10, two batches
  // cover elements 0 to 7 and the scalar loop does 8 and 9.
  static constexpr std::size_t W = B::size;

  // Unaligned access, because callers' arrays carry no alignment promise and the blur reads at
  // offsets of one element.
  static B load(const float* p) noexcept { return B::load_unaligned(p); }
  static void store(float* p, B v) noexcept { v.store_unaligned(p); }

  // powf for x >= 0: 0^y is 0 for y > 0 and 1 for y = 0, as powf gives.
  static B pow_non_negative(B x, B y) noexcept {
    const B zero(0.0f);
    const auto x_zero = x == zero;
    // Zeros are swapped for 1 before the logarithm: log(0) is -infinity, and multiplied by y = 0
    // it would give NaN. The selects below then put in the right result for those lanes.
    const B z = xsimd::exp(y * xsimd::log(xsimd::select(x_zero, B(1.0f), x)));
    return xsimd::select(y == zero, B(1.0f), xsimd::select(x_zero, zero, z));
  }

  static void magnitude(const std::complex<float>* in, float* out, std::size_t n) noexcept {
    const auto* p = reinterpret_cast<const float*>(in);
    std::size_t j = 0;
    for (; j + W <= n; j += W) {
      alignas(64) float re[W], im[W];
      // Splits interleaved pairs into separate lanes. The 64-byte alignment satisfies the aligned
      // loads of the widest batch, 16 floats.
      for (std::size_t i = 0; i < W; ++i) re[i] = p[2 * (j + i)], im[i] = p[2 * (j + i) + 1];
      const B r = B::load_aligned(re), q = B::load_aligned(im);
      store(out + j, xsimd::sqrt(xsimd::fma(r, r, q * q)));
    }
    for (; j < n; ++j) out[j] = std::hypot(in[j].real(), in[j].imag());
    // Squares beyond the float range: the library's scaled computation for those bins.
    for (std::size_t i = 0; i < n; ++i) {
      // For (3e20, 4e20) the squares exceed the float maximum of about 3.4e38 and the root is
      // infinite, while hypot returns 5e20. The input is read again here, so out must not overlap
      // it.
      if (std::isinf(out[i])) out[i] = std::hypot(in[i].real(), in[i].imag());
    }
  }

  static void multiply_add(const float* a, const float* b, float* acc, std::size_t n) noexcept {
    std::size_t j = 0;
    for (; j + W <= n; j += W) store(acc + j, xsimd::fma(load(a + j), load(b + j), load(acc + j)));
    for (; j < n; ++j) acc[j] = std::fma(a[j], b[j], acc[j]);
  }

  static void blend(float s, const float* x, float t, const float* y, float* out,
                    std::size_t n) noexcept {
    std::size_t j = 0;
    for (; j + W <= n; j += W) {
      // Inputs are loaded before the store at the same index, so out may be x or y itself; an out
      // starting a few elements later inside x would overwrite values not yet read.
      store(out + j, xsimd::fma(B(s), load(x + j), B(t) * load(y + j)));
    }
    for (; j < n; ++j) out[j] = std::fma(s, x[j], t * y[j]);
  }

  static void log1p_scaled(const float* x, float scale, float* out, std::size_t n) noexcept {
    std::size_t j = 0;
    // log1p keeps tiny products: 1 + 1e-9 rounds to 1 in float and its logarithm would be 0, while
    // log1p gives about 1e-9.
    for (; j + W <= n; j += W) store(out + j, xsimd::log1p(load(x + j) * B(scale)));
    for (; j < n; ++j) out[j] = std::log1p(x[j] * scale);
  }

  static void exp_scaled(const float* x, float scale, float* out, std::size_t n) noexcept {
    std::size_t j = 0;
    for (; j + W <= n; j += W) store(out + j, xsimd::exp(load(x + j) * B(scale)));
    for (; j < n; ++j) out[j] = std::exp(x[j] * scale);
  }

  static void pow_offset(const float* x, float offset, float y, float* out,
                         std::size_t n) noexcept {
    std::size_t j = 0;
    // The sum must not be negative: the batch path takes its logarithm and gets NaN, where
    // std::pow can return a number for a whole y.
    for (; j + W <= n; j += W) store(out + j, pow_non_negative(load(x + j) + B(offset), B(y)));
    for (; j < n; ++j) out[j] = std::pow(x[j] + offset, y);
  }

  static void pow_positive_part(const float* x, const float* y, float* out,
                                std::size_t n) noexcept {
    std::size_t j = 0;
    for (; j + W <= n; j += W) {
      // x < 0 is false for NaN, which stays NaN as in std::max(x, 0) followed by powf.
      const B v = load(x + j);
      store(out + j, pow_non_negative(xsimd::select(v < B(0.0f), B(0.0f), v), load(y + j)));
    }
    for (; j < n; ++j) out[j] = std::pow(std::max(x[j], 0.0f), y[j]);
  }

  static void soft_weight(const float* e, const float* k, const float* s, const float* c,
                          float* out, std::size_t n) noexcept {
    std::size_t j = 0;
    for (; j + W <= n; j += W) {
      // With e = 2, k = 0.5, s = 0.25 and c = 1: exp(1) - 1 is about 1.718, scaled to 0.430, and
      // log1p gives about 0.357.
      const B grown = xsimd::exp(load(e + j) * load(k + j)) - B(1.0f);
      store(out + j, xsimd::log1p(grown * load(s + j) * load(c + j)));
    }
    for (; j < n; ++j) out[j] = std::log1p((std::exp(e[j] * k[j]) - 1.0f) * s[j] * c[j]);
  }

  static void log(const float* x, float* out, std::size_t n) noexcept {
    std::size_t j = 0;
    for (; j + W <= n; j += W) store(out + j, xsimd::log(load(x + j)));
    for (; j < n; ++j) out[j] = std::log(x[j]);
  }

  static void polar_from_phase(const float* m, std::complex<float>* inout,
                               std::size_t n) noexcept {
    auto* p = reinterpret_cast<float*>(inout);
    std::size_t j = 0;
    for (; j + W <= n; j += W) {
      alignas(64) float phase[W], re[W], im[W];
      // Only the imaginary parts are read; the real parts on entry are ignored. All phases of a
      // batch are gathered before the same entries are overwritten below.
      for (std::size_t i = 0; i < W; ++i) phase[i] = p[2 * (j + i) + 1];
      const auto [sin, cos] = xsimd::sincos(B::load_aligned(phase));
      const B magnitude = load(m + j);
      (magnitude * cos).store_aligned(re);
      (magnitude * sin).store_aligned(im);
      for (std::size_t i = 0; i < W; ++i) p[2 * (j + i)] = re[i], p[2 * (j + i) + 1] = im[i];
    }
    for (; j < n; ++j) {
      const float phase = inout[j].imag();
      inout[j] = {m[j] * std::cos(phase), m[j] * std::sin(phase)};
    }
  }

  // One pass from in to out: both half-sums of every bin formed from in, so that a pass is one
  // sweep and needs no copy of the intermediate sums.
  static void blur_pass(const float* in, float* out, std::size_t n) noexcept {
    const B half(0.5f);
    // The first bin has no left neighbour and takes its right half-sum alone. For in = {0, 4, 0,
    // 0} the pass gives {2, 2, 1, 0}.
    out[0] = (in[0] + in[1]) * 0.5f;
    std::size_t j = 1;
    // The right half-sum reads up to in[j + W], hence the extra 1 in the bound. For n = 10 and W =
    // 4, batches start at 1 and 5, and the second reads exactly up to in[9].
    for (; j + W + 1 <= n; j += W) {
      // Kept as two half-sums: folding them into weights 1/4, 1/2, 1/4 could round differently.
      const B left = (load(in + j - 1) + load(in + j)) * half;
      const B right = (load(in + j) + load(in + j + 1)) * half;
      store(out + j, (left + right) * half);
    }
    for (; j + 1 < n; ++j) {
      out[j] = ((in[j - 1] + in[j]) * 0.5f + (in[j] + in[j + 1]) * 0.5f) * 0.5f;
    }
    // The last bin uses its own value in place of the right half-sum, so it weighs 3/4 against 1/4
    // for its neighbour.
    out[n - 1] = ((in[n - 2] + in[n - 1]) * 0.5f + in[n - 1]) * 0.5f;
  }

  static void blur(float* m, float* scratch, std::size_t n, std::uint32_t passes) noexcept {
    // A pass reads in[1] and in[n - 2], so shorter arrays are left unchanged.
    if (n < 2) return;
    float* from = m;
    float* to = scratch;
    for (std::uint32_t pass = 0; pass < passes; ++pass) {
      blur_pass(from, to, n);
      std::swap(from, to);
    }
    // After each swap the newest result is in from. An even number of passes, 0 included, ends in
    // m; an odd number ends in scratch and needs the copy.
    if (from != m) std::memcpy(m, from, n * sizeof(float));
  }

  // Both checks run to the end without branching on the data: a frame's arrays are normally
  // valid, and the vector comparisons then cost less than a test per element would.
  static bool all_finite(const float* x, std::size_t n) noexcept {
    constexpr float kLargest = std::numeric_limits<float>::max();
    const B largest(kLargest);
    auto finite = xsimd::batch_bool<float, Arch>(true);
    std::size_t j = 0;
    // NaN fails every ordered comparison and infinity exceeds the largest float, so one test
    // rejects both. An empty array returns true.
    for (; j + W <= n; j += W) finite = finite & (xsimd::abs(load(x + j)) <= largest);
    bool all = xsimd::all(finite);
    for (; j < n; ++j) all &= std::fabs(x[j]) <= kLargest;
    return all;
  }

  static bool all_non_negative_finite(const float* x, std::size_t n) noexcept {
    constexpr float kLargest = std::numeric_limits<float>::max();
    const B zero(0.0f), largest(kLargest);
    auto valid = xsimd::batch_bool<float, Arch>(true);
    std::size_t j = 0;
    for (; j + W <= n; j += W) {
      const B v = load(x + j);
      valid = valid & (v >= zero) & (v <= largest);
    }
    bool all = xsimd::all(valid);
    for (; j < n; ++j) all &= x[j] >= 0.0f && x[j] <= kLargest;
    return all;
  }

  static constexpr BinMath table(const char* name) noexcept {
    // The initialisers are positional and must follow the member order of BinMath. Several entries
    // share a signature, such as log1p_scaled and exp_scaled, so swapping them would still
    // compile.
    return BinMath{name,        &magnitude,         &multiply_add, &blend,
                   &log1p_scaled, &exp_scaled,      &pow_offset,   &pow_positive_part,
                   &soft_weight, &log,              &polar_from_phase, &blur,
                   &all_finite,  &all_non_negative_finite};
  }
};

}  // namespace orq::spectral::vector::kernels
