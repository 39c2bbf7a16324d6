/*
 * Turns an attack and a release time into one-pole smoothing factors for each bin. The analysis
 * geometry gives the frame rate, the bin number gives a stretch factor, and the stretched times
 * are capped softly before they become poles. The checks come before the loop, so a refused design
 * leaves the table unwritten.
 */
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "engine/primitives/coefficient_design.h"
#include "engine/primitives/design_checks.h"

namespace orq::qelm::primitives {
namespace {

constexpr double kSmallestTimeMs = 1e-9;
constexpr double kTinyPosition = 0x1p-150;
constexpr double kReferenceFrequency = 2000.0;  // where a time is taken as given (before mode)

// A one-pole that decays to 10 % (-20 dB) in time_ms of frames.
double decay_pole(double time_ms, double frames_per_ms) {
  // The exponent is one over the time in frames: 10 ms at 1 frame per ms gives 0.1^(1/10) = 0.794,
  // and ten such factors multiply to 0.1.
  return std::pow(static_cast<double>(0.1f), 1.0 / (time_ms * frames_per_ms));
}

// t / (1 + t / cap), at least kSmallestTimeMs: caps a time softly at cap.
double soft_capped(float time_ms, float cap_ms) {
  const double t = time_ms;
  return std::max(std::fabs(1.0 / (t / static_cast<double>(cap_ms) + 1.0)) * t, kSmallestTimeMs);
}

}  // namespace

bool generate_temporal_coefficients(TemporalDesign design,
                                    std::span<TemporalCoefficients> out) noexcept {
  using namespace detail;
  if (!positive_finite(design.attack) || !positive_finite(design.release) ||
      !positive_finite(design.sample_rate) || design.window_length < 1 || design.overlap < 1 ||
      design.bins < 0 || static_cast<std::size_t>(design.bins) != out.size() || design.mode > 1) {
    return false;
  }
  const auto frame_rate =
      static_cast<float>(static_cast<double>(design.overlap) *
                         (design.sample_rate / static_cast<double>(design.window_length)));
  const double frames_per_ms = static_cast<double>(frame_rate) * 0.001;
  // The attack cap can overflow and is tested below; the release cap is design.release itself,
  // already known to be finite.
  const float attack_cap = 4.0f * design.attack;
  if (!std::isfinite(frame_rate) || !(frames_per_ms > 0.0) || !std::isfinite(attack_cap)) {
    return false;
  }
  // Must precede the test of the reference position, which is 0 for zero bins and would be
  // refused.
  if (out.empty()) {
    return true;
  }

  // Bin position of 2 kHz; times grow below it as the fourth root of (2 kHz / frequency).
  const double reference =
      static_cast<double>(design.bins) * (kReferenceFrequency / (design.sample_rate * 0.5));
  const auto reference_position = static_cast<float>(reference);
  if (!(static_cast<double>(reference_position) > kTinyPosition) ||
      !std::isfinite(reference_position)) {
    return false;
  }
  // The stretch of bin 0, the largest one, since the divisor i + 1 starts at 1 and grows.
  const float widest = std::pow(reference_position, 0.25f);
  const float mode_factor = design.mode == 1 ? 4.0f : 1.0f;
  if (!std::isfinite(design.attack * 0.25f * widest * mode_factor) ||
      !std::isfinite(design.release * 0.25f * widest * mode_factor)) {
    return false;
  }

  for (std::size_t i = 0; i < out.size(); ++i) {
    // Counting from i + 1 avoids a division by 0 at the first bin. With 1025 bins at 48 kHz, 2 kHz
    // sits at 85.4, so the stretch runs from 3.04 down to 0.54.
    const float stretch = std::pow(reference_position / (static_cast<float>(i) + 1.0f), 0.25f);
    const float attack_ms = design.attack * 0.25f * stretch * mode_factor;
    const float release_ms = stretch * design.release * 0.25f * mode_factor;
    // For an attack of 10 at stretch 1, mode 0 gives 2.5 ms, which the cap of 40 reduces to 2.5 /
    // 1.0625 = 2.35 ms.
    const double attack_pole = decay_pole(soft_capped(attack_ms, attack_cap), frames_per_ms);
    const double release_pole = decay_pole(soft_capped(release_ms, design.release), frames_per_ms);
    out[i] = TemporalCoefficients{
        static_cast<float>(attack_pole), static_cast<float>(1.0 - attack_pole),
        static_cast<float>(release_pole), static_cast<float>(1.0 - release_pole)};
  }
  return true;
}

}  // namespace orq::qelm::primitives
