#pragma once
// Per-bin arithmetic and elementary functions over whole arrays, vectorised. One kernel set per
// instruction set (SSE2 baseline, AVX2 with FMA); the fastest the CPU runs is chosen once at run
// time. The functions match the scalar library calls named below to float rounding (a few ulp);
// none allocates, locks or calls the system.
#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>

namespace orq::spectral::vector {

struct BinMath {
  const char* name;
  // out[j] = hypotf(re, im) of in[j].
  void (*magnitude)(const std::complex<float>* in, float* out, std::size_t n) noexcept;
  // acc[j] = fmaf(a[j], b[j], acc[j]).
  void (*multiply_add)(const float* a, const float* b, float* acc, std::size_t n) noexcept;
  // out[j] = fmaf(s, x[j], t * y[j]).
  void (*blend)(float s, const float* x, float t, const float* y, float* out,
                std::size_t n) noexcept;
  // out[j] = log1pf(x[j] * scale).
  void (*log1p_scaled)(const float* x, float scale, float* out, std::size_t n) noexcept;
  // out[j] = expf(x[j] * scale).
  void (*exp_scaled)(const float* x, float scale, float* out, std::size_t n) noexcept;
  // out[j] = powf(x[j] + offset, y) for x[j] + offset >= 0.
  void (*pow_offset)(const float* x, float offset, float y, float* out, std::size_t n) noexcept;
  // out[j] = powf(max(x[j], 0), y[j]).
  void (*pow_positive_part)(const float* x, const float* y, float* out, std::size_t n) noexcept;
  // out[j] = log1pf((expf(e[j] * k[j]) - 1) * s[j] * c[j]).
  void (*soft_weight)(const float* e, const float* k, const float* s, const float* c, float* out,
                      std::size_t n) noexcept;
  // out[j] = logf(x[j]).
  void (*log)(const float* x, float* out, std::size_t n) noexcept;
  // out[j] = (m[j] cosf(p), m[j] sinf(p)) with p the imaginary part of out[j] on entry.
  void (*polar_from_phase)(const float* m, std::complex<float>* inout, std::size_t n) noexcept;
  // `passes` times (n >= 2): a[j] = (m[j] + m[j+1]) * 0.5 with a[n-1] = m[n-1], then
  // m[0] = a[0] and m[j] = (a[j-1] + a[j]) * 0.5; scratch holds n floats. Bit for bit the same
  // operations, one sweep a pass.
  void (*blur)(float* m, float* scratch, std::size_t n, std::uint32_t passes) noexcept;
  // True when no x[j] is infinite or NaN (a complex array: its 2n parts).
  bool (*all_finite)(const float* x, std::size_t n) noexcept;
  // True when every x[j] is finite and >= 0 (-0 included; NaN is not).
  bool (*all_non_negative_finite)(const float* x, std::size_t n) noexcept;
};

// SSE2: every x86-64 CPU runs it.
const BinMath& baseline_bin_math() noexcept;
// Every set this CPU runs, baseline first.
std::span<const BinMath* const> available_bin_math() noexcept;
// The fastest of them, chosen once.
const BinMath& bin_math() noexcept;

}  // namespace orq::spectral::vector
