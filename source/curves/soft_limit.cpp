/*
 * Pure arithmetic for a gradual ceiling: an input equal to limit comes out halved.
 */
#include "curves/soft_limit.h"

#include <cmath>

namespace orq::qelm::curves {

float harmonicLimit(float x, float limit) noexcept {
  return x * std::fabs(1.0f / (x / limit + 1.0f));
}

float sourceCapScale() noexcept { return std::exp(2.0723267f); }

}  // namespace orq::qelm::curves
