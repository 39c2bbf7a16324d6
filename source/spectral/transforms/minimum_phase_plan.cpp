#include "spectral/transforms/minimum_phase_plan.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace orq::spectral::transforms::v2 {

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
  const auto finite = [](Sample value) { return std::isfinite(value); };
  if (!std::all_of(magnitude.begin(), magnitude.end(), finite) ||
      !std::all_of(response_window.begin(), response_window.end(), finite)) {
    return Status::non_finite_input;
  }

  // Log magnitude, floored so that a gain of 0 stays finite.
  for (std::size_t k = 0; k < bins; ++k) {
    const Sample m = magnitude[k] + kFloor;
    if (!(m > Sample(0)) || !std::isfinite(m)) return Status::non_finite_result;
    magnitude_[k] = m;
    spectrum_[k] = {std::log(m), Sample(0)};
  }

  // Fold the real cepstrum onto positive quefrencies: its transform then carries the minimum
  // phase in the imaginary part.
  if (const Status result = plan_.inverse(spectrum_, cepstrum_); result != Status::ok)
    return result;
  if (n > 3) {
    for (std::size_t j = 1; j < n / 2; ++j) cepstrum_[j] *= Sample(2);
  }
  for (std::size_t j = n / 2 + 1; j < n; ++j) cepstrum_[j] = Sample(0);
  if (const Status result = plan_.forward(cepstrum_, spectrum_); result != Status::ok)
    return result;

  // The floored magnitude with the minimum phase.
  for (std::size_t k = 0; k < bins; ++k) {
    const Sample phase = spectrum_[k].imag();
    spectrum_[k] = {magnitude_[k] * std::cos(phase), magnitude_[k] * std::sin(phase)};
  }

  // Taper the impulse response and cut it to N/2 samples, so that applied to a frame of at most
  // N/2 samples it cannot wrap around.
  if (const Status result = plan_.inverse(spectrum_, cepstrum_); result != Status::ok)
    return result;
  for (std::size_t j = 0; j < n / 2; ++j) cepstrum_[j] *= response_window[j];
  for (std::size_t j = n / 2; j < n; ++j) cepstrum_[j] = Sample(0);
  if (const Status result = plan_.forward(cepstrum_, spectrum_); result != Status::ok)
    return result;

  std::copy(spectrum_.begin(), spectrum_.end(), out.begin());
  return Status::ok;
}

template class MinimumPhasePlan<float>;

}  // namespace orq::spectral::transforms::v2
