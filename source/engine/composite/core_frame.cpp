// The per-frame work of the prepared audio core: detection, display report, dry/wet mixing,
// minimum-phase filtering of the main spectra.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/composite/core_state.h"

namespace orq::qelm::composite {
namespace {

bool record_matches(const CoreState& s,
                    const spectral::stream::SpectralFrame<float>& record) noexcept {
  const Configuration& c = s.configuration;
  if (record.channels != c.channels || record.bins != s.bins || record.fft_size != c.fft_size ||
      record.window_length != c.window_length || record.hop != c.hop) {
    return false;
  }
  for (std::uint64_t ch = 0; ch < c.channels; ++ch) {
    if (record.spectra[ch] == nullptr || record.spectra[2 + ch] == nullptr) return false;
  }
  return true;
}

frame::Arrays frame_arrays(const OwnedMasks& m) noexcept {
  return frame::Arrays{
      m.peak_coefficients, m.background_coefficients, m.attack, m.release, m.exponents,
      m.correction};
}

// Builds channel c's filter from its detector gains into work.filtered; false on any failure.
// `earlier` is channel 0's work when this is channel 1: a gain curve equal to it bit for bit
// (a fully linked stereo pair) has the same minimum-phase filter, which is then copied.
bool filter_channel(CoreState& s, std::span<const float> gain, const std::complex<float>* main,
                    float d, float e, ChannelWork& work, std::size_t channel,
                    const ChannelWork* earlier) noexcept {
  const auto bins = static_cast<std::size_t>(s.bins);
  const Parameters& p = s.parameters;
  int finite_curve = 1;
  for (std::size_t j = 0; j < bins; ++j) {
    const float g = gain[j] * e + (1.0f - d);
    work.gain_curve[j] = g;
    finite_curve &= static_cast<int>(std::abs(g) <= std::numeric_limits<float>::max());  // not NaN
  }
  if (finite_curve == 0) return false;
  // The earlier filter is final (with delta already applied).
  const bool copied =
      earlier != nullptr &&
      std::memcmp(earlier->gain_curve.data(), work.gain_curve.data(), bins * sizeof(float)) == 0;
  if (copied) {
    std::copy(earlier->filter.begin(), earlier->filter.end(), work.filter.begin());
  } else if (s.minimum_phase[channel].process(work.gain_curve, s.response_window, work.filter) !=
             spectral::transforms::Status::ok) {
    return false;
  }
  if (p.delta && !copied) {
    const float g = p.output_gain;
    for (std::complex<float>& f : work.filter) f = {g - g * f.real(), -g * f.imag()};
  }
  int finite_product = 1;
  const float* x = reinterpret_cast<const float*>(main);
  const float* h = reinterpret_cast<const float*>(work.filter.data());
  float* y = reinterpret_cast<float*>(work.filtered.data());
  for (std::size_t j = 0; j < bins; ++j) {
    const float re = x[2 * j] * h[2 * j] - x[2 * j + 1] * h[2 * j + 1];
    const float im = x[2 * j] * h[2 * j + 1] + x[2 * j + 1] * h[2 * j];
    y[2 * j] = re;
    y[2 * j + 1] = im;
    finite_product &= static_cast<int>(std::abs(re) <= std::numeric_limits<float>::max()) &
                      static_cast<int>(std::abs(im) <= std::numeric_limits<float>::max());
  }
  return finite_product != 0;
}

bool run_frame(CoreState& s, const spectral::stream::SpectralFrame<float>& record) noexcept {
  if (!record_matches(s, record)) return false;
  const auto channels = static_cast<std::size_t>(s.configuration.channels);
  const auto bins = static_cast<std::size_t>(s.bins);

  std::array<frame::Channel, 2> inputs{};
  for (std::size_t c = 0; c < channels; ++c) {
    inputs[c] = frame::Channel{{record.spectra[2 + c], bins}, s.masks.sensitivity[c]};
  }
  const frame::Parameters& detection = s.parameters;
  // The owned masks were checked when prepare or update stored them.
  if (s.frame.process(std::span(inputs.data(), channels), detection, frame_arrays(s.masks),
                      s.configuration.operators,
                      frame::SpectralFrame::Tables::checked_by_owner) != frame::Status::ok) {
    return false;
  }

  if (s.configuration.display != nullptr) {
    for (std::size_t c = 0; c < channels; ++c) {
      const std::span<const float> gain = s.frame.gain(c);
      s.configuration.display(s.configuration.display_context, static_cast<std::uint32_t>(c),
                              gain.data(), gain.size());
    }
  }
  if (s.parameters.bypass) return true;

  // The dry path keeps 0.001 of the signal even at full mix, so the filter's magnitude never
  // reaches the minimum-phase floor.
  const float d = s.parameters.mix - std::exp(-6.9077554f);
  const float e = s.parameters.delta ? d : s.parameters.output_gain * d;
  for (std::size_t c = 0; c < channels; ++c) {
    const ChannelWork* earlier = c == 0 ? nullptr : &s.work[0];
    if (!filter_channel(s, s.frame.gain(c), record.spectra[c], d, e, s.work[c], c, earlier)) {
      return false;
    }
  }
  for (std::size_t c = 0; c < channels; ++c) {
    std::copy(s.work[c].filtered.begin(), s.work[c].filtered.end(), record.spectra[c]);
  }
  return true;
}

}  // namespace

bool PreparedAudioCore::process_frame(
    void* state, const spectral::stream::SpectralFrame<float>& record) noexcept {
  auto& s = *static_cast<CoreState*>(state);
  if (!run_frame(s, record)) {
    s.failed = true;
    return false;
  }
  return true;
}

}  // namespace orq::qelm::composite
