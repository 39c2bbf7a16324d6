#pragma once
// The real FFT's compute kernels: a half-size complex transform (Stockham autosort, radix 4 with a
// final radix-2 stage, split re/im arrays) and the pass that turns it into the real spectrum.
// Every table is built once per transform size and shared by the plans of that size. The kernels
// exist once per instruction set; the fastest one the CPU runs is chosen once, at run time.
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace orq::spectral::transforms::fft {

// Tables of one real transform size N (M = N/2 complex points), read-only once built.
struct Tables {
  std::size_t size = 0;  // N
  std::size_t half = 0;  // M
  // The radix-4 stages in order of execution; a stage of length n (m = n/4 butterflies per
  // group) holds six runs of m floats: re and im of w^p, w^2p, w^3p with w = e^(-2 pi i / n).
  std::vector<float> stage_twiddles;
  // cos and sin of 2 pi k / N for k = 0 ... M - 1: the split pass between the complex and the
  // real spectrum.
  std::vector<float> split_cos;
  std::vector<float> split_sin;
};

// Builds the tables for N (a power of two, at least 2). Allocates; may throw std::bad_alloc.
std::shared_ptr<const Tables> build_tables(std::size_t size);

// The tables of size N, built once and shared while any plan holds them. Not for the audio thread.
std::shared_ptr<const Tables> shared_tables(std::size_t size);

// Floats between the workspace's four arrays of M + 2: 2 for the Nyquist bin, 32 more (128
// bytes) to move the next array's start two cache lines along.
inline constexpr std::size_t kWorkspaceGap = 34;

// Floats of scratch memory a transform of size N needs: four arrays of M = N/2 floats and gaps.
constexpr std::size_t workspace_floats(std::size_t size) noexcept {
  return 2 * size + 4 * kWorkspaceGap;
}

// One instruction set's kernels. Buffers are the plan's and sized for its N; the functions read
// and write nothing else. Each returns true when every value it wrote is finite.
struct Kernels {
  const char* name;
  // in: N reals; out: M + 1 complex values as interleaved (re, im) floats, imaginary parts of
  // bins 0 and M exactly 0. The unnormalised DFT.
  bool (*forward)(const Tables& tables, const float* in, float* out, float* work) noexcept;
  // in: M + 1 complex values as interleaved floats (the imaginary parts of bins 0 and M are not
  // read); out: N reals, with the 1/N factor.
  bool (*inverse)(const Tables& tables, const float* in, float* out, float* work) noexcept;
};

// The SSE2 kernels: every x86-64 CPU runs them.
const Kernels& baseline_kernels() noexcept;
// Every kernel set this CPU can run, baseline first.
std::span<const Kernels* const> available_kernels() noexcept;
// The fastest of available_kernels(), chosen once.
const Kernels& best_kernels() noexcept;

}  // namespace orq::spectral::transforms::fft
