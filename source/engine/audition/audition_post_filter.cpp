/*
 * Turns the solo controls into one normalised biquad. configure checks the controls, has the curve
 * generator design the whole curve, divides its first stage by a0 and passes the result to
 * ExplicitBiquad, which makes the final finiteness check. The members change only after that check
 * succeeds.
 */
#include "engine/audition/audition_post_filter.h"

#include <cmath>

#include "curves/curve_generator.h"

namespace orq::qelm::audition_math {
namespace {

bool accepted_type(curves::InternalType type) {
  return type == curves::InternalType::HighCut24 || type == curves::InternalType::LowCut24 ||
         type == curves::InternalType::BandPass;
}

bool positive_finite(float value) { return std::isfinite(value) && value > 0.0f; }

}  // namespace

bool AuditionPostFilter::configure(PostFilterControls controls) noexcept {
  if (!accepted_type(controls.type) || !positive_finite(controls.sample_rate) ||
      !positive_finite(controls.frequency) || !positive_finite(controls.q)) {
    return false;
  }
  // The type was checked above, so the generator cannot throw.
  const curves::Curve curve =
      curves::generate(controls.type, curves::Parameters{.frequency = controls.frequency,
                                                         .gainDb = 0.0f,
                                                         .q = controls.q,
                                                         .sampleRate = controls.sample_rate});
  if (curve.stageCount == 0) {
    return false;
  }
  // The first section: the first low- or high-pass of a 24 dB/oct cut, or the band-pass.
  const curves::RawStage& stage = curve.stages[0];
  // a0 is the divisor below, so zero, NaN and infinity are refused here; a quotient that still
  // overflows is caught by set_coefficients.
  if (!std::isfinite(stage.a0) || stage.a0 == 0.0) {
    return false;
  }
  // Dividing every coefficient by a0 leaves the response unchanged: a0 = 2, b0 = 1, a1 = -1
  // becomes b0 = 0.5, a1 = -0.5.
  const Coefficients normalised{.b0 = stage.b0 / stage.a0,
                                .b1 = stage.b1 / stage.a0,
                                .b2 = stage.b2 / stage.a0,
                                .a1 = stage.a1 / stage.a0,
                                .a2 = stage.a2 / stage.a0};
  if (biquad.has_value()) {
    if (!biquad->set_coefficients(normalised)) {
      return false;
    }
  } else {
    // Set up in a local first, so that refused coefficients leave the optional empty.
    ExplicitBiquad fresh;
    if (!fresh.set_coefficients(normalised)) {
      return false;
    }
    biquad = fresh;
  }
  last_controls = controls;
  return true;
}

}  // namespace orq::qelm::audition_math
