#pragma once
// Turns the settings of one node into its curve of biquad sections.
#include "curves/curve_types.h"

namespace orq::qelm::curves {

// The rate curves are designed at: the audio rate times an oversampling factor.
float virtualRate(float rate, int factor) noexcept;

// Designs the curve of a node. Throws std::invalid_argument("Unknown internal curve
// constructor") for a type above 16; nothing else throws.
Curve generate(InternalType type, const Parameters& parameters);

}  // namespace orq::qelm::curves
