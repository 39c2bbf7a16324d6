#pragma once
// The band-solo filter: one second-order section taken from a cut or band-pass curve.
#include <optional>

#include "curves/curve_types.h"
#include "engine/audition/explicit_biquad.h"

namespace orq::qelm::audition_math {

// type: only HighCut24, LowCut24 and BandPass are accepted. Rates and frequency in Hz.
struct PostFilterControls {
  curves::InternalType type;
  float sample_rate;
  float frequency;
  float q;
};

struct AuditionPostFilter {
  std::optional<ExplicitBiquad> biquad;  // empty until the first successful configure
  PostFilterControls last_controls{};    // the controls of the last successful configure

  // Designs the filter: the first section of the curve of controls.type. A new filter starts from
  // silence; a retune keeps the running state. False, nothing changed, on refused controls or
  // non-finite coefficients.
  bool configure(PostFilterControls controls) noexcept;
};

}  // namespace orq::qelm::audition_math
