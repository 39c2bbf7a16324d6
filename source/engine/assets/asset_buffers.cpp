/*
 * Sizes the engine's table sets and copies between them, either whole or limited to the groups a
 * Changes value names. A set is sized once by allocate, and both kinds of copy then overwrite
 * contents in place, so source and target must have been allocated for the same geometry. The
 * copies use the same flags as the table build, so a second set can catch up with a rebuilt one at
 * the cost of the changed tables alone.
 */
#include "engine/assets/asset_buffers.h"

#include "engine/assets/asset_changes.h"

#include <algorithm>

namespace orq::qelm::engine_assets {
namespace {

template <typename T>
void copy_contents(const std::vector<T>& from, std::vector<T>& to) noexcept {
  // Copies the shorter of the two lengths, so it cannot write past the target or resize it; a
  // longer target would keep its old tail.
  std::copy_n(from.begin(), std::min(from.size(), to.size()), to.begin());
}

}  // namespace

void Buffers::allocate(const Geometry& geometry) {
  const auto n = static_cast<std::size_t>(geometry.window_length);
  const auto size = static_cast<std::size_t>(geometry.fft_size);
  // A real transform of N points has N/2 + 1 distinct bins: 2048 points give 1025 bins, while
  // response_window holds 1024.
  const std::size_t bins = size / 2 + 1;
  analysis_window.assign(n, 0.0f);
  full_window.assign(size, 0.0f);
  response_window.assign(size / 2, 0.0f);
  for (std::vector<float>* v : {&attack, &release, &base_profile, &exponents, &frequency_exponents,
                                &frequency_axis, &correction_input, &correction}) {
    v->assign(bins, 0.0f);
  }
  peak_coefficients.assign(bins, {});
  background_coefficients.assign(bins, {});
  temporal.assign(bins, {});
  for (std::vector<float>& v : magnitudes) v.assign(bins, 0.0f);
  for (std::vector<float>& v : sensitivity) v.assign(bins, 0.0f);
  curves.fill(curves::Curve{});
  output_scale = 0.0f;
}

void Buffers::copy_from(const Buffers& other) noexcept {
  copy_contents(other.analysis_window, analysis_window);
  copy_contents(other.full_window, full_window);
  copy_contents(other.response_window, response_window);
  copy_contents(other.attack, attack);
  copy_contents(other.release, release);
  copy_contents(other.base_profile, base_profile);
  copy_contents(other.exponents, exponents);
  copy_contents(other.frequency_exponents, frequency_exponents);
  copy_contents(other.frequency_axis, frequency_axis);
  copy_contents(other.correction_input, correction_input);
  copy_contents(other.correction, correction);
  copy_contents(other.peak_coefficients, peak_coefficients);
  copy_contents(other.background_coefficients, background_coefficients);
  copy_contents(other.temporal, temporal);
  for (std::size_t k = 0; k < magnitudes.size(); ++k) {
    copy_contents(other.magnitudes[k], magnitudes[k]);
  }
  for (std::size_t k = 0; k < sensitivity.size(); ++k) {
    copy_contents(other.sensitivity[k], sensitivity[k]);
  }
  curves = other.curves;
  output_scale = other.output_scale;
}

void copy_changed(const Buffers& from, Buffers& to, const Changes& changes) noexcept {
  // Windows, base profile, frequency axis and exponents, and the output scale have no branch of
  // their own below, so a new geometry needs the full copy.
  if (changes.geometry) {
    to.copy_from(from);
    return;
  }
  if (changes.detection) {
    copy_contents(from.peak_coefficients, to.peak_coefficients);
    copy_contents(from.background_coefficients, to.background_coefficients);
    copy_contents(from.exponents, to.exponents);
  }
  if (changes.temporal) {
    copy_contents(from.temporal, to.temporal);
    copy_contents(from.attack, to.attack);
    copy_contents(from.release, to.release);
  }
  if (changes.correction) {
    copy_contents(from.correction_input, to.correction_input);
    copy_contents(from.correction, to.correction);
  }
  for (std::size_t k = 0; k < kCurveCount; ++k) {
    // A curve and the magnitudes evaluated from it travel together, so the target does not pair
    // one with a stale other.
    if (!changes.curve[k]) continue;
    copy_contents(from.magnitudes[k], to.magnitudes[k]);
    to.curves[k] = from.curves[k];
  }
  // Tested apart from the curves because a balance change alters the sensitivities while every
  // curve stays as it was.
  if (changes.sensitivity) {
    for (std::size_t k = 0; k < to.sensitivity.size(); ++k) {
      copy_contents(from.sensitivity[k], to.sensitivity[k]);
    }
  }
}

}  // namespace orq::qelm::engine_assets
