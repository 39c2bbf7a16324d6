#include "engine/frame/spectral_frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "curves/decibels.h"
#include "engine/frame/cross_bin_filter.h"
#include "spectral/vector/bin_math.h"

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
  return spectral::vector::bin_math().all_non_negative_finite(values.data(), values.size());
}

bool all_finite(std::span<const std::complex<float>> values) noexcept {
  // A complex array is an array of its parts, real first.
  return spectral::vector::bin_math().all_finite(reinterpret_cast<const float*>(values.data()),
                                                 2 * values.size());
}

bool same_bits(std::span<const float> a, std::span<const float> b) noexcept {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

}  // namespace

void SpectralFrame::prepare(const Geometry& geometry) {
  if (!valid_geometry(geometry)) throw std::invalid_argument("invalid spectral frame geometry");
  // The per-bin kernels are chosen here, off the audio thread.
  static_cast<void>(spectral::vector::bin_math());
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
  return valid_inputs(channels, parameters, arrays, Tables::check);
}

bool SpectralFrame::valid_inputs(std::span<const Channel> channels, const Parameters& parameters,
                                 const Arrays& arrays, Tables tables) const noexcept {
  const bool check_tables = tables == Tables::check;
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
  if (check_tables) {
    if (!valid_coefficients(arrays.peak_coefficients)) return false;
    if (!valid_coefficients(arrays.background_coefficients)) return false;
    if (!all_unit_interval(arrays.attack) || !all_unit_interval(arrays.release)) return false;
    if (!all_non_negative_finite(arrays.exponents)) return false;
    if (!all_non_negative_finite(arrays.correction)) return false;
  }

  for (std::size_t k = 0; k < channels.size(); ++k) {
    if (!unit_interval(parameters.amount[k])) return false;
    if (channels[k].spectrum.size() != bins || channels[k].sensitivity.size() != bins) {
      return false;
    }
    if (!all_finite(channels[k].spectrum)) return false;
    if (check_tables && !all_non_negative_finite(channels[k].sensitivity)) return false;
  }
  return true;
}

Status SpectralFrame::process(std::span<const Channel> channels, const Parameters& parameters,
                              const Arrays& arrays, const Operators& operators,
                              Tables tables) noexcept {
  if (!prepared_) return Status::not_prepared;
  if (operators.magnitude == nullptr || operators.temporal_accumulate == nullptr) {
    return Status::missing_operator;
  }
  if (!valid_inputs(channels, parameters, arrays, tables)) return Status::invalid_inputs;

  const std::size_t lanes = lane_count();
  for (std::size_t k = 0; k < lanes; ++k) {
    const Status result = measure(channels[k], parameters, operators, lanes_[k]);
    if (result != Status::ok) return result;
  }
  link_lanes(parameters);
  if (const Status result = detect(channels, parameters, arrays, operators); result != Status::ok) {
    return result;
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
  if (!all_non_negative_finite(lane.magnitude)) return Status::invalid_value;

  // Each pass: a[j] = (m[j] + m[j+1]) * 0.5 (a[B-1] = m[B-1]), then m[0] = a[0] and
  // m[j] = (a[j-1] + a[j]) * 0.5: the same operations, in the same order, as the three sweeps of
  // the definition.
  spectral::vector::bin_math().blur(m, scratch_.blur.data(), bins, geometry_.blur_passes);

  float peak = 0.0f;
  {
    // Independent running maxima, so that the comparisons overlap.
    std::array<float, 8> peaks{};
    std::size_t j = 0;
    for (; j + 8 <= bins; j += 8) {
      for (std::size_t i = 0; i < 8; ++i) peaks[i] = std::max(peaks[i], m[j + i]);
    }
    for (; j < bins; ++j) peak = std::max(peak, m[j]);
    for (const float p : peaks) peak = std::max(peak, p);
  }
  const float threshold =
      peak * std::exp((parameters.selectivity * 30.0f - 90.0f) * curves::kDbToNeper);

  for (std::size_t j = 0; j < bins; ++j) m[j] = std::max(m[j], threshold);
  spectral::vector::bin_math().blend(averaging_complement_, m, averaging_, lane.average.data(),
                                     lane.average_next.data(), bins);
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
    spectral::vector::bin_math().blend(c, mean, 1.0f - c, lane.average_next.data(),
                                       lane.linked.data(), bins);
  }
}

// Excess over the background, per-bin envelope, sensitivity weighting and the resulting gain,
// computed into each lane's gain_next. The lanes go through each step together, so that the
// cross-bin recursions of two lanes (serial within a lane) run interleaved. After stage A the
// lane's magnitude array serves as its background and rise array, and its linked array (read only
// by the first step) as its fall array.
Status SpectralFrame::detect(std::span<const Channel> channels, const Parameters& parameters,
                             const Arrays& arrays, const Operators& operators) noexcept {
  const auto bins = static_cast<std::size_t>(bins_);
  // Two lanes with the same linked level, envelope history, sensitivity and amount compute the
  // same gains bit for bit (a fully linked stereo pair with centred balances): the second lane
  // then takes the first one's results instead of computing them again.
  const bool same_lanes = lane_count() == 2 && parameters.amount[0] == parameters.amount[1] &&
                          same_bits(lanes_[0].linked, lanes_[1].linked) &&
                          same_bits(lanes_[0].envelope, lanes_[1].envelope) &&
                          same_bits(channels[0].sensitivity, channels[1].sensitivity);
  const std::size_t lanes = same_lanes ? 1 : lane_count();
  const bool soft_mode = parameters.mode == soft;
  const float* exponents = arrays.exponents.data();
  const spectral::vector::BinMath& math = spectral::vector::bin_math();
  std::array<float*, 2> x{}, work{};
  for (std::size_t k = 0; k < lanes; ++k) {
    x[k] = lanes_[k].gain_next.data();
    work[k] = lanes_[k].magnitude.data();
  }
  // F(coefficients, in -> out) on every lane; the blur scratch (used only by stage A) holds the
  // segmented recursion's products where that form runs.
  float* products = scratch_.blur.data();
  const auto filter = [&](std::span<const SpatialCoefficient> c, const std::array<float*, 2>& in,
                          const std::array<float*, 2>& out) {
    if (lanes == 2) {
      cross_bin_filter_fast_pair(c, in[0], out[0], in[1], out[1], products, bins);
      return;
    }
    cross_bin_filter_fast(c, in[0], out[0], products, bins);
  };

  const float scale = (1.0f / static_cast<float>(geometry_.window_length)) *
                      parameters.detection_gain * parameters.input_gain;
  for (std::size_t k = 0; k < lanes; ++k) {
    if (soft_mode) {
      math.log1p_scaled(lanes_[k].linked.data(), scale, x[k], bins);
    } else {
      for (std::size_t j = 0; j < bins; ++j) x[k][j] = lanes_[k].linked[j] * scale;
    }
  }
  filter(arrays.background_coefficients, x, work);
  if (soft_mode) filter(arrays.background_coefficients, work, work);
  for (std::size_t k = 0; k < lanes; ++k) {
    for (std::size_t j = 0; j < bins; ++j) x[k][j] -= work[k][j];
  }
  filter(arrays.peak_coefficients, x, x);

  for (std::size_t k = 0; k < lanes; ++k) {
    Lane& lane = lanes_[k];
    const float* envelope = lane.envelope.data();
    float* rise = work[k];
    float* fall = lane.linked.data();
    // t = max(x, 0), raised to the bin's exponent in hard mode; held in rise until used.
    if (soft_mode) {
      for (std::size_t j = 0; j < bins; ++j) rise[j] = std::max(x[k][j], 0.0f);
    } else {
      math.pow_positive_part(x[k], exponents, rise, bins);
    }
    for (std::size_t j = 0; j < bins; ++j) {
      const float d = rise[j] - envelope[j];
      rise[j] = std::max(d, 0.0f);
      fall[j] = std::min(d, 0.0f);
      lane.envelope_next[j] = envelope[j];
    }
    const std::span<const float> rises(rise, bins), falls(fall, bins);
    if (!operators.temporal_accumulate(rises, arrays.attack, lane.envelope_next,
                                       operators.context) ||
        !operators.temporal_accumulate(falls, arrays.release, lane.envelope_next,
                                       operators.context)) {
      return Status::operator_failed;
    }

    if (!all_non_negative_finite(lane.envelope_next)) return Status::invalid_value;
    const float* sensitivity = channels[k].sensitivity.data();
    const float* correction = arrays.correction.data();
    const float* envelope_next = lane.envelope_next.data();
    if (soft_mode) {
      math.soft_weight(envelope_next, exponents, sensitivity, correction, x[k], bins);
    } else {
      for (std::size_t j = 0; j < bins; ++j) {
        x[k][j] = envelope_next[j] * sensitivity[j] * correction[j];
      }
    }
    // Overflowed, or NaN from an infinity times a zero weight: the largest excess where the bin
    // is weighted, none where it is not.
    for (std::size_t j = 0; j < bins; ++j) {
      if (!(x[k][j] <= kLargestExcess)) {
        x[k][j] = sensitivity[j] * correction[j] > 0.0f ? kLargestExcess : 0.0f;
      }
    }
  }
  filter(arrays.peak_coefficients, x, x);
  filter(arrays.peak_coefficients, x, x);

  for (std::size_t k = 0; k < lanes; ++k) {
    const float power = parameters.amount[k] * (soft_mode ? kSoftDepth : kHardDepth);
    if (soft_mode) {
      math.exp_scaled(x[k], power, x[k], bins);
    } else {
      math.pow_offset(x[k], 1.0f, power, x[k], bins);
    }
    if (!all_non_negative_finite(lanes_[k].gain_next)) return Status::invalid_value;
  }
  if (same_lanes) {
    std::copy(lanes_[0].gain_next.begin(), lanes_[0].gain_next.end(), lanes_[1].gain_next.begin());
    std::copy(lanes_[0].envelope_next.begin(), lanes_[0].envelope_next.end(),
              lanes_[1].envelope_next.begin());
  }
  return Status::ok;
}

}  // namespace orq::qelm::frame
