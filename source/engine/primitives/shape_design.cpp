/*
 * Turns three user controls into recursion widths and limits by curving sharpness and selectivity
 * and interpolating between fixed end points on a logarithmic scale.
 */
#include <cmath>

#include "engine/primitives/coefficient_design.h"

namespace orq::qelm::primitives {
namespace {

// NaN fails these comparisons and is rejected too.
bool withinUnit(float value) { return value >= 0.0f && value <= 1.0f; }

// Exponential interpolation from `from` (position 0) to `to` (position 1).
float logInterpolate(float from, float to, float position) {
  return std::exp((std::log(to) - std::log(from)) * position + std::log(from));
}

}  // namespace

bool design_shape(ShapeControls controls, ShapeDesign& out) noexcept {
  if (!withinUnit(controls.sharpness) || !withinUnit(controls.selectivity) || controls.mode > 1) {
    return false;
  }
  const float a = std::pow(controls.sharpness, 0.7f);
  const float s = std::pow(controls.selectivity, 2.0f);
  const float widest = controls.mode == 1 ? 1200.0f : 800.0f;

  // Equal steps of a multiply the width by equal factors: soft mode at sharpness 0.5 has a = 0.616
  // and gives 15 * 53.3^0.616, about 173.
  out.peak_width = logInterpolate(15.0f, widest, a);
  out.background_width = logInterpolate(9.0f, 180.0f, s);
  // Falls from 0.99 at sharpness 0 to 0 at sharpness 1.
  out.upper_exponent = 1.0f - logInterpolate(0.01f, 1.0f, a);
  out.peak_limit = 2.0f * widest;
  out.background_limit = 360.0f;
  out.reference_frequency = 1000.0f;
  return true;
}

}  // namespace orq::qelm::primitives
