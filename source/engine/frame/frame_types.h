#pragma once
// Records exchanged with SpectralFrame: its geometry, the per-channel inputs, the detection
// parameters, the per-bin tables and the pluggable math hooks.
#include <array>
#include <complex>
#include <cstdint>
#include <span>

#include "engine/primitives/coefficient_types.h"

namespace orq::qelm::frame {

using primitives::SpatialCoefficient;

// Results of SpectralFrame::process. Values are fixed.
enum class [[nodiscard]] Status : int {
  ok = 0,
  not_prepared = 1,
  missing_operator = 2,
  invalid_inputs = 3,
  operator_failed = 4,
  invalid_value = 5,  // an intermediate value is negative or not finite
};

// Detection modes.
inline constexpr std::uint32_t soft = 0;  // logarithmic detection
inline constexpr std::uint32_t hard = 1;  // linear detection

struct Geometry {
  double sample_rate = 0.0;
  std::uint64_t fft_size = 0;
  std::uint64_t window_length = 0;
  std::int32_t overlap = 0;  // window_length / hop
  std::int32_t channels = 0;
  std::uint32_t blur_passes = 0;
};

// One lane's input: its key spectrum and its per-bin sensitivity weights.
struct Channel {
  std::span<const std::complex<float>> spectrum;
  std::span<const float> sensitivity;
};

struct Parameters {
  std::uint32_t mode = soft;
  float selectivity = 0.0f;
  float link = 0.0f;
  float detection_gain = 0.0f;
  float input_gain = 0.0f;
  std::array<float, 2> amount{};
};

// Per-bin tables, each exactly `bins` long.
struct Arrays {
  std::span<const SpatialCoefficient> peak_coefficients;
  std::span<const SpatialCoefficient> background_coefficients;
  std::span<const float> attack;
  std::span<const float> release;
  std::span<const float> exponents;
  std::span<const float> correction;
};

using MagnitudeOperator = bool (*)(std::span<const std::complex<float>> in, std::span<float> out,
                                   void* context);
using TemporalAccumulateOperator = bool (*)(std::span<const float> delta,
                                            std::span<const float> coefficient,
                                            std::span<float> accumulator, void* context);

// Hooks for the two hot per-bin loops, so a caller can plug in vectorised versions.
struct Operators {
  MagnitudeOperator magnitude = nullptr;
  TemporalAccumulateOperator temporal_accumulate = nullptr;
  void* context = nullptr;
};

}  // namespace orq::qelm::frame
