#include "spectral/transforms/minimum_phase_plan.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <cmath>
#include <utility>

#include "spectral/vector/bin_math.h"

namespace orq::spectral::transforms::v2 {
namespace {

// Exponent bits all ones (infinite or NaN) nowhere; integer tests, so the loop vectorises.
template <typename Sample>
bool all_finite(std::span<const Sample> values) noexcept {
  static_assert(sizeof(Sample) == sizeof(std::uint32_t));
  std::uint32_t non_finite = 0;
  for (const Sample v : values) {
    non_finite |= static_cast<std::uint32_t>((std::bit_cast<std::uint32_t>(v) & 0x7f800000U) ==
                                             0x7f800000U);
  }
  return non_finite == 0;
}

}  // namespace

template <typename Sample>
Status MinimumPhasePlan<Sample>::prepare(std::uint64_t size, std::uint64_t cepstrum_size) {
  if (size != cepstrum_size) return Status::size_mismatch;
  RealFftPlan<Sample> plan;
  if (const Status result = plan.prepare(size); result != Status::ok) return result;
  const auto n = static_cast<std::size_t>(size);
  std::vector<Sample> magnitude(n / 2 + 1);
  std::vector<Sample> cepstrum(n);
  std::vector<Complex> spectrum(n / 2 + 1);

  plan_ = std::move(plan);
  magnitude_ = std::move(magnitude);
  cepstrum_ = std::move(cepstrum);
  spectrum_ = std::move(spectrum);
  size_ = size;
  return Status::ok;
}

template <typename Sample>
Status MinimumPhasePlan<Sample>::process(std::span<const Sample> magnitude,
                                      std::span<const Sample> response_window,
                                      std::span<Complex> out) {
  if (size_ == 0) return Status::not_prepared;
  const auto n = static_cast<std::size_t>(size_);
  const std::size_t bins = n / 2 + 1;
  if (magnitude.size() != bins || out.size() != bins) return Status::invalid_size;
  if (magnitude.data() == nullptr || out.data() == nullptr) return Status::invalid_size;
  if (response_window.empty()) return Status::empty_window;
  if (response_window.size() != n / 2 || response_window.data() == nullptr) {
    return Status::invalid_size;
  }
  if (!all_finite(magnitude) || !all_finite(response_window)) return Status::non_finite_input;

  // Log magnitude, floored so that a gain of 0 stays finite. One sweep without early exits (it
  // vectorises): every floored value must be positive and finite.
  const Sample first = magnitude[0] + kFloor;
  int valid = 1;
  int constant = 1;
  for (std::size_t k = 0; k < bins; ++k) {
    const Sample m = magnitude[k] + kFloor;
    magnitude_[k] = m;
    valid &= static_cast<int>(m > Sample(0)) &
             static_cast<int>(m <= std::numeric_limits<Sample>::max());
    constant &= static_cast<int>(m == first);
  }
  if (valid == 0) return Status::non_finite_result;
  if (constant != 0) {
    // A flat magnitude has zero phase and a single-tap impulse response: the transforms would
    // return the magnitude times the window's first tap at every bin, up to rounding.
    const Sample gain = magnitude_[0] * response_window[0];
    if (!std::isfinite(gain)) return Status::non_finite_result;
    std::fill(out.begin(), out.end(), Complex(gain, Sample(0)));
    return Status::ok;
  }
  const vector::BinMath& math = vector::bin_math();
  // The logarithms go through the cepstrum buffer (N >= bins floats), free until the first
  // transform.
  math.log(magnitude_.data(), cepstrum_.data(), bins);
  for (std::size_t k = 0; k < bins; ++k) spectrum_[k] = {cepstrum_[k], Sample(0)};

  // The inputs of every transform below are finite (checked or built from checked values, the
  // edge bins real), so the unchecked transforms report only non-finite results.
  Sample* const cepstrum = cepstrum_.data();
  Complex* const spectrum = spectrum_.data();

  // Fold the real cepstrum onto positive quefrencies: its transform then carries the minimum
  // phase in the imaginary part.
  if (!plan_.inverse_unchecked(spectrum, cepstrum)) return Status::non_finite_result;
  if (n > 3) {
    for (std::size_t j = 1; j < n / 2; ++j) cepstrum[j] *= Sample(2);
  }
  for (std::size_t j = n / 2 + 1; j < n; ++j) cepstrum[j] = Sample(0);
  if (!plan_.forward_unchecked(cepstrum, spectrum)) return Status::non_finite_result;

  // The floored magnitude with the minimum phase.
  math.polar_from_phase(magnitude_.data(), spectrum, bins);

  // Taper the impulse response and cut it to N/2 samples, so that applied to a frame of at most
  // N/2 samples it cannot wrap around.
  if (!plan_.inverse_unchecked(spectrum, cepstrum)) return Status::non_finite_result;
  for (std::size_t j = 0; j < n / 2; ++j) cepstrum[j] *= response_window[j];
  for (std::size_t j = n / 2; j < n; ++j) cepstrum[j] = Sample(0);
  if (!plan_.forward_unchecked(cepstrum, spectrum)) return Status::non_finite_result;

  std::copy(spectrum_.begin(), spectrum_.end(), out.begin());
  return Status::ok;
}

template class MinimumPhasePlan<float>;

}  // namespace orq::spectral::transforms::v2
