/*
 * Checks what a caller hands to the core before the audio path uses it, and copies accepted tables
 * into storage the core owns. PreparedAudioCore::prepare checks configuration, parameters, masks
 * and assets in that order, because the later checks take the channel count and lengths from a
 * configuration already found valid; update repeats the parameter and mask checks against the
 * prepared bin count. The checks change nothing, so a rejection leaves the core as it was.
 * copy_masks compares no sizes itself and must follow a successful valid_masks.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/composite/core_state.h"

namespace orq::qelm::composite {
namespace {

constexpr std::uint64_t kMaxFftSize = 131072;
constexpr std::uint64_t kMaxBlock = std::uint64_t{1} << 20;
constexpr std::int32_t kMaxOverlap = 64;
constexpr std::uint32_t kMaxBlurPasses = 64;

// Plain comparisons (false for NaN), so that the table checks below vectorise.
bool unit_interval(float v) noexcept { return (v >= 0.0f) & (v <= 1.0f); }
// Comparing against the largest finite float shuts out infinity as well as NaN, without a call to
// isfinite.
bool non_negative_finite(float v) noexcept {
  return (v >= 0.0f) & (v <= std::numeric_limits<float>::max());
}
bool positive_finite(float v) noexcept { return v > 0.0f && std::isfinite(v); }
// A power of two has a single bit set: 4096 & 4095 is 0, while 4098 & 4097 leaves 4096. Zero would
// pass that test, hence the separate check.
bool power_of_two(std::uint64_t v) noexcept { return v != 0 && (v & (v - 1)) == 0; }

template <typename T>
bool present(std::span<const T> values, std::uint64_t length) noexcept {
  // The length must match exactly, because copy_masks writes as many values as the span holds into
  // vectors of the prepared size.
  return values.size() == length && values.data() != nullptr;
}

// The table checks run on every update (a node automation does one per block), so they look at
// every value without an early exit, which lets them vectorise.
bool valid_coefficients(std::span<const SpatialCoefficient> table) noexcept {
  // Joining int results with & avoids branches; one false comparison, including one caused by NaN,
  // holds valid at 0 to the end.
  int valid = 1;
  for (const SpatialCoefficient& c : table) {
    // A finite a1 in [-1, 0].
    valid &= static_cast<int>(unit_interval(c.b0)) & static_cast<int>(c.a1 >= -1.0f) &
             static_cast<int>(c.a1 <= 0.0f);
  }
  return valid != 0;
}

// Every value within [low, high] (NaN is not).
// Not inlined: inside the callers the compiler turns the loop into one with an early exit, which
// does not vectorise.
[[gnu::noinline]] bool all_within(std::span<const float> values, float low,
                                  float high) noexcept {
  const float* v = values.data();
  int valid = 1;
  for (std::size_t i = 0; i < values.size(); ++i) {
    valid &= static_cast<int>(v[i] >= low) & static_cast<int>(v[i] <= high);
  }
  return valid != 0;
}

bool all_finite(std::span<const float> values) noexcept {
  return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// The frame rate must be usable as a float by the detector and the time-constant design.
bool valid_frame_rate(const Configuration& c) noexcept {
  const double rate =
      static_cast<double>(c.overlap) * (c.sample_rate / static_cast<double>(c.window_length));
  // This is half the smallest subnormal float, 2^-149. Anything above it rounds to at least that
  // subnormal, while 2^-150 itself ties to zero, hence the strict comparison. For scale, overlap 4
  // at 48000 Hz with a window of 1024 gives a rate of 187.5.
  const double smallest = std::ldexp(1.0, -150);
  return rate > smallest && std::isfinite(static_cast<float>(rate));
}

}  // namespace

Status PreparedAudioCore::validate_configuration(const Configuration& c) noexcept {
  if (c.operators.magnitude == nullptr || c.operators.temporal_accumulate == nullptr) {
    return Status::missing_operator;
  }
  // The && chain stops at the first failure, so hop is known to be at least 1 before the modulo
  // and the division use it. A window of 2048 with hop 512 needs overlap 4; hop 500 fails because
  // 2048 % 500 is 48.
  const bool valid = (c.channels == 1 || c.channels == 2) && power_of_two(c.fft_size) &&
                     c.fft_size >= 2 && c.fft_size <= kMaxFftSize && c.window_length >= 1 &&
                     c.window_length <= c.fft_size / 2 && c.hop >= 1 && c.hop <= c.window_length &&
                     c.window_length % c.hop == 0 && c.max_block >= 1 && c.max_block <= kMaxBlock &&
                     positive_finite(c.output_scale) &&
                     (c.window_count == 1 || c.window_count == 2) && c.first_frame <= c.hop &&
                     std::isfinite(c.sample_rate) && c.sample_rate > 0.0 && c.overlap >= 1 &&
                     c.overlap <= kMaxOverlap &&
                     static_cast<std::uint64_t>(c.overlap) == c.window_length / c.hop &&
                     c.blur_passes <= kMaxBlurPasses && valid_frame_rate(c);
  return valid ? Status::ok : Status::invalid_configuration;
}

bool PreparedAudioCore::valid_parameters(const Parameters& p, std::uint64_t channels) noexcept {
  if (p.mode > 1) return false;
  if (!unit_interval(p.selectivity) || !unit_interval(p.link)) return false;
  if (!non_negative_finite(p.detection_gain) || !non_negative_finite(p.input_gain)) return false;
  // Amounts beyond the channels in use are not looked at, and the second bound keeps the index
  // inside the array for a larger channel count.
  for (std::uint64_t c = 0; c < channels && c < p.amount.size(); ++c) {
    if (!unit_interval(p.amount[c])) return false;
  }
  return unit_interval(p.mix) && positive_finite(p.output_gain);
}

bool PreparedAudioCore::valid_masks(const Masks& m, std::uint64_t bins,
                                    std::uint64_t channels) noexcept {
  if (!present(m.peak_coefficients, bins) || !present(m.background_coefficients, bins) ||
      !present(m.attack, bins) || !present(m.release, bins) || !present(m.exponents, bins) ||
      !present(m.correction, bins)) {
    return false;
  }
  if (!valid_coefficients(m.peak_coefficients) || !valid_coefficients(m.background_coefficients)) {
    return false;
  }
  constexpr float kMax = std::numeric_limits<float>::max();
  if (!all_within(m.attack, 0.0f, 1.0f) || !all_within(m.release, 0.0f, 1.0f)) return false;
  if (!all_within(m.exponents, 0.0f, kMax) || !all_within(m.correction, 0.0f, kMax)) return false;
  if (channels > m.sensitivity.size()) return false;
  for (std::uint64_t c = 0; c < channels; ++c) {
    // In mono the second sensitivity is neither checked here nor copied later, so it may stay
    // empty.
    if (!present(m.sensitivity[c], bins) || !all_within(m.sensitivity[c], 0.0f, kMax)) {
      return false;
    }
  }
  return true;
}

bool valid_assets(const Assets& a, const Configuration& c) noexcept {
  // With one window the expected length is 0, so a synthesis window passed anyway is rejected, not
  // ignored.
  const std::uint64_t synthesis_length = c.window_count == 2 ? c.window_length : 0;
  if (!present(a.analysis_window, c.window_length) || !present(a.response_window, c.fft_size / 2)) {
    return false;
  }
  if (a.synthesis_window.size() != synthesis_length ||
      (synthesis_length != 0 && a.synthesis_window.data() == nullptr)) {
    return false;
  }
  return all_finite(a.analysis_window) && all_finite(a.response_window) &&
         all_finite(a.synthesis_window);
}

void copy_masks(const Masks& m, std::uint64_t channels, OwnedMasks& owned) noexcept {
  // Each destination must already hold bins elements, as std::copy writes through begin() and
  // never grows a vector. Nothing is allocated, which lets update run between blocks.
  std::copy(m.peak_coefficients.begin(), m.peak_coefficients.end(),
            owned.peak_coefficients.begin());
  std::copy(m.background_coefficients.begin(), m.background_coefficients.end(),
            owned.background_coefficients.begin());
  std::copy(m.attack.begin(), m.attack.end(), owned.attack.begin());
  std::copy(m.release.begin(), m.release.end(), owned.release.begin());
  std::copy(m.exponents.begin(), m.exponents.end(), owned.exponents.begin());
  std::copy(m.correction.begin(), m.correction.end(), owned.correction.begin());
  for (std::uint64_t c = 0; c < channels; ++c) {
    std::copy(m.sensitivity[c].begin(), m.sensitivity[c].end(), owned.sensitivity[c].begin());
  }
}

}  // namespace orq::qelm::composite
