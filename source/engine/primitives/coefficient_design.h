#pragma once
// Designers of the per-bin tables used by each spectral frame. All are pure and allocation-free;
// each checks its inputs first and returns false, with the output untouched, when they are invalid.
#include <span>

#include "engine/primitives/coefficient_types.h"

namespace orq::qelm::primitives {

// Maps sharpness, selectivity and mode onto the recursion widths and limits.
bool design_shape(ShapeControls controls, ShapeDesign& out) noexcept;

// Fills one cross-bin recursion table; entry 0 is always {1, -0}.
bool generate_spatial_coefficients(SpatialDesign design,
                                   std::span<SpatialCoefficient> out) noexcept;

// Fills the per-bin attack and release poles and coefficients; design.bins must equal out.size().
bool generate_temporal_coefficients(TemporalDesign design,
                                    std::span<TemporalCoefficients> out) noexcept;

// The base detection exponent per bin, rising from 0.5 at the first bin to 0.8 at the last.
bool generate_base_selectivity_profile(std::span<float> out) noexcept;

// A logistic exponent curve over 0 Hz ... Nyquist: about 6.68 at 0 Hz, 4.8 at 120 Hz, 1.3 above.
bool generate_sensitivity_frequency_exponents(double sample_rate, std::span<float> out) noexcept;

}  // namespace orq::qelm::primitives
