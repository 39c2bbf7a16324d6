#pragma once
// Forward and inverse real FFT of one power-of-two size, with every table computed in prepare.
#include <complex>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "spectral/transforms/fft_kernels.h"
#include "spectral/transforms/transform_status.h"

namespace orq::spectral::transforms {

// A reusable plan for real-input forward and real-output inverse transforms of size N.
// The transform runs as an N/2-point complex FFT of the even and odd samples plus a split pass
// (fft_kernels.h); plans of one size share their twiddle tables.
// forward and inverse allocate nothing; a plan is used by one thread at a time.
template <typename Sample>
class RealFftPlan {
 public:
  using Complex = std::complex<Sample>;

  static constexpr std::uint64_t kMinSize = 2;
  static constexpr std::uint64_t kMaxSize = std::uint64_t{1} << 20;

  // N must be a power of two from 2 to 2^20, else Status::invalid_size. Builds the tables aside
  // and swaps them in, so a failed call leaves the previous plan usable. Allocation failures
  // propagate as std::bad_alloc.
  Status prepare(std::uint64_t size);

  // in: N real samples; out: N/2 + 1 bins of the unnormalised DFT sum x[n] e^(-2 pi i k n / N).
  // out[0] and out[N/2] have imaginary part 0. out is written only on success.
  Status forward(std::span<const Sample> in, std::span<Complex> out);

  // in: N/2 + 1 bins of a Hermitian spectrum (bins 0 and N/2 purely real); out: N real samples,
  // including the 1/N factor, so inverse(forward(x)) reproduces x. out is written only on success.
  Status inverse(std::span<const Complex> in, std::span<Sample> out);

  // The same transforms for an owner that already guarantees what forward and inverse check:
  // the plan is prepared, in and out hold the plan's sizes, inputs are finite and (inverse) the
  // edge bins are real (their imaginary parts are not read). out is always written; the result
  // is false when a value written is not finite.
  bool forward_unchecked(const Sample* in, Complex* out) noexcept;
  bool inverse_unchecked(const Complex* in, Sample* out) noexcept;

  // Runs the given kernels from now on instead of the fastest this CPU has (tests hold every
  // kernel set the machine runs against the baseline).
  void use_kernels(const fft::Kernels& kernels) noexcept { kernels_ = &kernels; }

  // Transform size N; 0 when not prepared.
  [[nodiscard]] std::uint64_t size() const noexcept { return size_; }
  [[nodiscard]] bool prepared() const noexcept { return size_ != 0; }

 private:
  std::uint64_t size_ = 0;
  std::shared_ptr<const fft::Tables> tables_;
  const fft::Kernels* kernels_ = &fft::best_kernels();
  // Scratch of the kernels.
  std::vector<float> work_;
  // The checked calls' result, copied out only on success: N + 2 floats.
  std::vector<float> staging_;
};

extern template class RealFftPlan<float>;

}  // namespace orq::spectral::transforms
