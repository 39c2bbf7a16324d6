#pragma once
// Minimum-phase frequency responses from magnitude responses (real-cepstrum folding).
#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "spectral/transforms/real_fft_plan.h"
#include "spectral/transforms/transform_status.h"

namespace orq::spectral::transforms::v2 {

// Turns a non-negative magnitude response on the N/2 + 1 bins of an N-point transform into the
// complex response of a minimum-phase filter with (nearly) that magnitude, whose impulse response
// is tapered by a response window and confined to its first N/2 samples.
// process allocates nothing; a plan is used by one thread at a time.
template <typename Sample>
class MinimumPhasePlan {
 public:
  using Complex = std::complex<Sample>;

  // Magnitudes enter as magnitude + kFloor, so a gain of 0 becomes -120 dB.
  static constexpr Sample kFloor = Sample(1e-6);

  // size and cepstrum_size must be equal (else Status::size_mismatch) and valid for RealFftPlan
  // (its status is returned as is). Builds everything aside; the plan is untouched on failure.
  Status prepare(std::uint64_t size, std::uint64_t cepstrum_size);

  // magnitude and out: N/2 + 1 entries; response_window: N/2 entries, multiplied into the impulse
  // response. out is written only on success.
  Status process(std::span<const Sample> magnitude, std::span<const Sample> response_window,
                 std::span<Complex> out);

  // Transform size N; 0 when not prepared.
  [[nodiscard]] std::uint64_t size() const noexcept { return size_; }

 private:
  std::uint64_t size_ = 0;
  RealFftPlan<Sample> plan_;
  // The input magnitude plus the floor.
  std::vector<Sample> magnitude_;
  // Real cepstrum, later the impulse response.
  std::vector<Sample> cepstrum_;
  std::vector<Complex> spectrum_;
};

extern template class MinimumPhasePlan<float>;

}  // namespace orq::spectral::transforms::v2
