/*
 * Replaces the biquad's coefficients as a set, testing all five before the first write so a
 * refused set leaves the old filter running.
 */
#include "engine/audition/explicit_biquad.h"

#include <cmath>

namespace orq::qelm::audition_math {

bool ExplicitBiquad::set_coefficients(Coefficients next) noexcept {
  if (!std::isfinite(next.b0) || !std::isfinite(next.b1) || !std::isfinite(next.b2) ||
      !std::isfinite(next.a1) || !std::isfinite(next.a2)) {
    return false;
  }
  coefficients = next;
  valid = true;
  return true;
}

}  // namespace orq::qelm::audition_math
