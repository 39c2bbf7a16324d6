#pragma once
// One complete set of the engine's per-bin tables and windows.
#include <array>
#include <vector>

#include "curves/curve_types.h"
#include "engine/assets/asset_types.h"
#include "engine/primitives/coefficient_types.h"

namespace orq::qelm::engine_assets {

// Six node curves, then the built-in bell.
inline constexpr std::size_t kCurveCount = kNodeCount + 1;

struct Buffers {
  std::vector<float> analysis_window;                             // n: periodic Hann
  std::vector<float> full_window;                                 // N: periodic Hann
  std::vector<float> response_window;                             // N/2: second half of full_window
  std::vector<float> attack;                                      // bins: attack coefficient
  std::vector<float> release;                                     // bins: release coefficient
  std::vector<float> base_profile;                                // bins
  std::vector<float> exponents;                                   // bins: detection exponent
  std::vector<float> frequency_exponents;                         // bins
  std::vector<float> frequency_axis;                              // bins: Hz
  std::vector<float> correction_input;                            // bins: copy of the caller's span
  std::vector<float> correction;                                  // bins
  std::vector<primitives::SpatialCoefficient> peak_coefficients;  // bins
  std::vector<primitives::SpatialCoefficient> background_coefficients;  // bins
  std::vector<primitives::TemporalCoefficients> temporal;               // bins
  std::array<std::vector<float>, kCurveCount> magnitudes;               // bins each
  std::array<std::vector<float>, 2> sensitivity;                        // bins each
  std::array<curves::Curve, kCurveCount> curves{};
  float output_scale = 0.0f;  // overlap-add gain

  // Sizes every array for the geometry (zero-filled); curves become empty.
  void allocate(const Geometry& geometry);
  // Copies every array's contents (sizes are equal by construction), the curves and the scale,
  // without reallocating.
  void copy_from(const Buffers& other) noexcept;
};

}  // namespace orq::qelm::engine_assets
