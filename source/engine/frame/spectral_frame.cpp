#include "engine/frame/spectral_frame.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "curves/decibels.h"
#include "engine/frame/cross_bin_filter.h"

namespace orq::qelm::frame {
namespace {

constexpr std::uint64_t kMaxFftSize = 131072;
constexpr std::int32_t kMaxOverlap = 64;
constexpr std::uint32_t kMaxBlurPasses = 64;
constexpr float kSoftDepth = -0.7f;
constexpr float kHardDepth = -0.5f;
// The weighted excess stands at most for this much. An envelope that a frame in hard mode built
// from a loud key is far beyond the range of soft mode's exponential once the mode switches, and
// an infinite excess would turn into NaN in the cross-bin filters (an infinity times a zero weight
// or coefficient). Any excess this large already gives a gain of 0 at every non-zero amount.
constexpr float kLargestExcess = 1.0e20f;

bool unit_interval(float v) noexcept { return v >= 0.0f && v <= 1.0f; }
bool non_negative_finite(float v) noexcept { return v >= 0.0f && std::isfinite(v); }

float frame_rate(const Geometry& g) noexcept {
  return static_cast<float>(static_cast<double>(g.overlap) *
                            (g.sample_rate / static_cast<double>(g.window_length)));
}

bool valid_geometry(const Geometry& g) noexcept {
  if (!(std::isfinite(g.sample_rate) && g.sample_rate > 0.0)) return false;
  if (g.fft_size < 2 || g.fft_size > kMaxFftSize || g.fft_size % 2 != 0) return false;
  if (g.window_length < 1 || g.window_length > g.fft_size) return false;
  if (g.overlap < 1 || g.overlap > kMaxOverlap) return false;
  if (g.channels < 1 || g.channels > 2) return false;
  if (g.blur_passes > kMaxBlurPasses) return false;
  const float rate = frame_rate(g);
  return rate > 0.0f && std::isfinite(rate);
}

bool valid_coefficients(std::span<const SpatialCoefficient> table) noexcept {
  for (const SpatialCoefficient& c : table) {
    if (!unit_interval(c.b0)) return false;
    if (!(std::isfinite(c.a1) && c.a1 >= -1.0f && c.a1 <= 0.0f)) return false;
  }
  return true;
}

bool all_unit_interval(std::span<const float> values) noexcept {
  return std::all_of(values.begin(), values.end(), unit_interval);
}

bool all_non_negative_finite(std::span<const float> values) noexcept {
  return std::all_of(values.begin(), values.end(), non_negative_finite);
}

bool all_finite(std::span<const std::complex<float>> values) noexcept {
  return std::all_of(values.begin(), values.end(), [](const std::complex<float>& v) {
    return std::isfinite(v.real()) && std::isfinite(v.imag());
  });
}

}  // namespace

void SpectralFrame::prepare(const Geometry& geometry) {
  if (!valid_geometry(geometry)) throw std::invalid_argument("invalid spectral frame geometry");
  const std::uint64_t bins = geometry.fft_size / 2 + 1;
  const auto n = static_cast<std::size_t>(bins);

  std::array<Lane, 2> lanes{};
  for (std::int32_t k = 0; k < geometry.channels; ++k) {
    Lane& lane = lanes[static_cast<std::size_t>(k)];
    for (std::vector<float>* v :
         {&lane.average, &lane.average_next, &lane.envelope, &lane.envelope_next, &lane.gain,
          &lane.gain_next, &lane.magnitude, &lane.linked}) {
      v->resize(n);
    }
  }
  Scratch scratch{};
  for (std::vector<float>* v :
       {&scratch.mean, &scratch.blur, &scratch.rise, &scratch.fall, &scratch.background}) {
    v->resize(n);
  }

  // Nothing below can fail.
  lanes_ = std::move(lanes);
  scratch_ = std::move(scratch);
  geometry_ = geometry;
  bins_ = bins;
  const double rate = static_cast<double>(frame_rate(geometry));
  const double averaging = std::pow(static_cast<double>(0.1f), 1.0 / (rate * 50.0 * 0.001));
  averaging_ = static_cast<float>(averaging);
  averaging_complement_ = 1.0f - averaging_;
  prepared_ = true;
  reset();
}

std::size_t SpectralFrame::lane_count() const noexcept {
  return prepared_ ? static_cast<std::size_t>(geometry_.channels) : 0;
}

void SpectralFrame::reset() noexcept {
  for (std::size_t k = 0; k < lane_count(); ++k) {
    Lane& lane = lanes_[k];
    for (std::vector<float>* v : {&lane.average, &lane.average_next, &lane.envelope,
                                  &lane.envelope_next, &lane.magnitude, &lane.linked}) {
      std::fill(v->begin(), v->end(), 0.0f);
    }
    std::fill(lane.gain.begin(), lane.gain.end(), 1.0f);
    std::fill(lane.gain_next.begin(), lane.gain_next.end(), 1.0f);
  }
}

std::span<const float> SpectralFrame::gain(std::size_t lane) const noexcept {
  if (lane >= lane_count()) return {};
  return lanes_[lane].gain;
}

bool SpectralFrame::valid_inputs(std::span<const Channel> channels, const Parameters& parameters,
                                 const Arrays& arrays) const noexcept {
  const auto bins = static_cast<std::size_t>(bins_);
  if (channels.size() != lane_count()) return false;
  if (parameters.mode >= 2) return false;
  if (!unit_interval(parameters.selectivity) || !unit_interval(parameters.link)) return false;
  if (!non_negative_finite(parameters.detection_gain)) return false;
  if (!non_negative_finite(parameters.input_gain)) return false;

  if (arrays.peak_coefficients.size() != bins || arrays.background_coefficients.size() != bins ||
      arrays.attack.size() != bins || arrays.release.size() != bins ||
      arrays.exponents.size() != bins || arrays.correction.size() != bins) {
    return false;
  }
  if (!valid_coefficients(arrays.peak_coefficients)) return false;
  if (!valid_coefficients(arrays.background_coefficients)) return false;
  if (!all_unit_interval(arrays.attack) || !all_unit_interval(arrays.release)) return false;
  if (!all_non_negative_finite(arrays.exponents)) return false;
  if (!all_non_negative_finite(arrays.correction)) return false;

  for (std::size_t k = 0; k < channels.size(); ++k) {
    if (!unit_interval(parameters.amount[k])) return false;
    if (channels[k].spectrum.size() != bins || channels[k].sensitivity.size() != bins) {
      return false;
    }
    if (!all_finite(channels[k].spectrum)) return false;
    if (!all_non_negative_finite(channels[k].sensitivity)) return false;
  }
  return true;
}

Status SpectralFrame::process(std::span<const Channel> channels, const Parameters& parameters,
                              const Arrays& arrays, const Operators& operators) noexcept {
  if (!prepared_) return Status::not_prepared;
  if (operators.magnitude == nullptr || operators.temporal_accumulate == nullptr) {
    return Status::missing_operator;
  }
  if (!valid_inputs(channels, parameters, arrays)) return Status::invalid_inputs;

  const std::size_t lanes = lane_count();
  for (std::size_t k = 0; k < lanes; ++k) {
    const Status result = measure(channels[k], parameters, operators, lanes_[k]);
    if (result != Status::ok) return result;
  }
  link_lanes(parameters);
  for (std::size_t k = 0; k < lanes; ++k) {
    const Status result =
        detect(channels[k], parameters, arrays, operators, parameters.amount[k], lanes_[k]);
    if (result != Status::ok) return result;
  }
  for (std::size_t k = 0; k < lanes; ++k) {
    Lane& lane = lanes_[k];
    std::swap(lane.average, lane.average_next);
    std::swap(lane.envelope, lane.envelope_next);
    std::swap(lane.gain, lane.gain_next);
  }
  return Status::ok;
}

// Floored, frequency-blurred and time-averaged key magnitude into lane.average_next.
Status SpectralFrame::measure(const Channel& channel, const Parameters& parameters,
                              const Operators& operators, Lane& lane) noexcept {
  const auto bins = static_cast<std::size_t>(bins_);
  if (!operators.magnitude(channel.spectrum, lane.magnitude, operators.context)) {
    return Status::operator_failed;
  }
  float* m = lane.magnitude.data();
  for (std::size_t j = 0; j < bins; ++j) {
    if (!non_negative_finite(m[j])) return Status::invalid_value;
  }

  if (bins > 1) {
    float* blur = scratch_.blur.data();
    for (std::uint32_t pass = 0; pass < geometry_.blur_passes; ++pass) {
      for (std::size_t j = 0; j + 1 < bins; ++j) m[j] = (m[j] + m[j + 1]) * 0.5f;
      for (std::size_t j = 0; j + 1 < bins; ++j) blur[j] = m[j] + m[j + 1];
      for (std::size_t j = 1; j < bins; ++j) m[j] = blur[j - 1] * 0.5f;
    }
  }

  float peak = 0.0f;
  for (std::size_t j = 0; j < bins; ++j) peak = std::max(peak, m[j]);
  const float threshold =
      peak * std::exp((parameters.selectivity * 30.0f - 90.0f) * curves::kDbToNeper);

  const float* average = lane.average.data();
  float* average_next = lane.average_next.data();
  for (std::size_t j = 0; j < bins; ++j) {
    m[j] = std::max(m[j], threshold);
    average_next[j] = std::fma(averaging_complement_, m[j], averaging_ * average[j]);
  }
  return Status::ok;
}

// Shares the averaged magnitude between the lanes according to the stereo link.
void SpectralFrame::link_lanes(const Parameters& parameters) noexcept {
  const auto bins = static_cast<std::size_t>(bins_);
  if (lane_count() == 1) {
    std::copy_n(lanes_[0].average_next.begin(), bins, lanes_[0].linked.begin());
    return;
  }
  const float c = std::pow(parameters.link, 2.0f);
  float* mean = scratch_.mean.data();
  for (std::size_t j = 0; j < bins; ++j) {
    mean[j] = (lanes_[0].average_next[j] + lanes_[1].average_next[j]) * 0.5f;
  }
  for (Lane& lane : lanes_) {
    for (std::size_t j = 0; j < bins; ++j) {
      lane.linked[j] = std::fma(c, mean[j], lane.average_next[j] * (1.0f - c));
    }
  }
}

// Excess over the background, per-bin envelope, sensitivity weighting and the resulting gain,
// computed into lane.gain_next.
Status SpectralFrame::detect(const Channel& channel, const Parameters& parameters,
                             const Arrays& arrays, const Operators& operators, float amount,
                             Lane& lane) noexcept {
  const auto bins = static_cast<std::size_t>(bins_);
  const bool soft_mode = parameters.mode == soft;
  float* x = lane.gain_next.data();
  float* background = scratch_.background.data();
  const float* exponents = arrays.exponents.data();

  const float scale = (1.0f / static_cast<float>(geometry_.window_length)) *
                      parameters.detection_gain * parameters.input_gain;
  for (std::size_t j = 0; j < bins; ++j) {
    x[j] = lane.linked[j] * scale;
    if (soft_mode) x[j] = std::log1p(x[j]);
  }
  cross_bin_filter(arrays.background_coefficients, x, background, bins);
  if (soft_mode) cross_bin_filter(arrays.background_coefficients, background, background, bins);
  for (std::size_t j = 0; j < bins; ++j) x[j] -= background[j];
  cross_bin_filter(arrays.peak_coefficients, x, x, bins);

  const float* envelope = lane.envelope.data();
  float* rise = scratch_.rise.data();
  float* fall = scratch_.fall.data();
  for (std::size_t j = 0; j < bins; ++j) {
    float t = std::max(x[j], 0.0f);
    if (!soft_mode) t = std::pow(t, exponents[j]);
    const float d = t - envelope[j];
    rise[j] = std::max(d, 0.0f);
    fall[j] = std::min(d, 0.0f);
    lane.envelope_next[j] = envelope[j];
  }
  if (!operators.temporal_accumulate(scratch_.rise, arrays.attack, lane.envelope_next,
                                     operators.context) ||
      !operators.temporal_accumulate(scratch_.fall, arrays.release, lane.envelope_next,
                                     operators.context)) {
    return Status::operator_failed;
  }

  const float* sensitivity = channel.sensitivity.data();
  const float* correction = arrays.correction.data();
  for (std::size_t j = 0; j < bins; ++j) {
    const float e = lane.envelope_next[j];
    if (!non_negative_finite(e)) return Status::invalid_value;
    x[j] = soft_mode
               ? std::log1p((std::exp(e * exponents[j]) - 1.0f) * sensitivity[j] * correction[j])
               : e * sensitivity[j] * correction[j];
    if (!(x[j] <= kLargestExcess)) {  // overflowed, or NaN from an infinity times a zero weight
      x[j] = sensitivity[j] * correction[j] > 0.0f ? kLargestExcess : 0.0f;
    }
  }
  cross_bin_filter(arrays.peak_coefficients, x, x, bins);
  cross_bin_filter(arrays.peak_coefficients, x, x, bins);

  const float power = amount * (soft_mode ? kSoftDepth : kHardDepth);
  for (std::size_t j = 0; j < bins; ++j) {
    x[j] = soft_mode ? std::exp(x[j] * power) : std::pow(x[j] + 1.0f, power);
    if (!non_negative_finite(x[j])) return Status::invalid_value;
  }
  return Status::ok;
}

}  // namespace orq::qelm::frame
