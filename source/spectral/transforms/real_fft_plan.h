#pragma once
// Forward and inverse real FFT of one power-of-two size, with every table computed in prepare.
#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "spectral/transforms/transform_status.h"

namespace orq::spectral::transforms {

// A reusable plan for real-input forward and real-output inverse transforms of size N.
// The transform is an iterative radix-2 decimation-in-time complex FFT run on N complex points.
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

  // Transform size N; 0 when not prepared.
  [[nodiscard]] std::uint64_t size() const noexcept { return size_; }
  [[nodiscard]] bool prepared() const noexcept { return size_ != 0; }

 private:
  void execute(bool inverse) noexcept;

  std::uint64_t size_ = 0;
  std::vector<Complex> work_;
  // twiddles_[k] = e^(-2 pi i k / N) for k < N/2, computed in double.
  std::vector<Complex> twiddles_;
  // bit_reversal_[i] = i with its log2(N) low bits reversed.
  std::vector<std::uint64_t> bit_reversal_;
};

extern template class RealFftPlan<float>;

}  // namespace orq::spectral::transforms
