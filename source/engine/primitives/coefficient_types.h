#pragma once
// Inputs and outputs of the per-bin coefficient designers.
#include <cstdint>

namespace orq::qelm::primitives {

// The user's shape controls: sharpness and selectivity in 0 ... 1, mode 0 soft or 1 hard.
struct ShapeControls {
  float sharpness;
  float selectivity;
  std::uint32_t mode;
};

// Widths and limits of the two cross-bin recursions derived from the shape controls.
struct ShapeDesign {
  float peak_width;
  float background_width;
  float upper_exponent;
  float peak_limit;
  float background_limit;
  float reference_frequency;
};

// One cross-bin recursion table: widths in bins of a 2048-sample window, frequencies in Hz.
struct SpatialDesign {
  float reference_bins;
  float width;
  float reference_frequency;
  float sample_rate;
  float upper_exponent;
  float limit;
};

// One bin of a cross-bin recursion y <- b0 * x - a1 * y; {1 - p, -p} with a pole p.
struct SpatialCoefficient {
  float b0;
  float a1;
};

// Attack and release in ms, the analysis geometry and the number of bins to fill.
struct TemporalDesign {
  float attack;
  float release;
  std::uint32_t mode;
  double sample_rate;
  std::int32_t window_length;
  std::int32_t overlap;
  std::int32_t bins;
};

// Per-bin envelope poles; each coefficient is 1 - its pole.
struct TemporalCoefficients {
  float attack_pole;
  float attack_coefficient;
  float release_pole;
  float release_coefficient;
};

}  // namespace orq::qelm::primitives
