#pragma once
// Records of the prepared audio core: its configuration, per-update parameters, per-bin tables
// (masks) and windows (assets). The processor fills them, partly from the engine assets.
#include <array>
#include <cstdint>
#include <span>

#include "engine/frame/frame_types.h"

namespace orq::qelm::composite {

using primitives::SpatialCoefficient;

// Status codes shared by every operation of the core. Values are fixed.
enum class [[nodiscard]] Status : int {
  ok = 0,
  not_prepared = 1,
  invalid_configuration = 2,
  invalid_parameters = 3,
  invalid_masks = 4,
  invalid_assets = 5,
  missing_operator = 6,
  invalid_shape = 7,
  non_finite_input = 8,
  processing_failed = 9,
  // A frame failed earlier; nothing more is processed until reset or prepare.
  core_failed = 10,
  // 11 and 12 are reserved and never returned.
  counter_overflow = 13,
};

// The detection parameters (passed on to SpectralFrame as they are) followed by the output
// stage's controls.
struct Parameters : frame::Parameters {
  float mix = 1.0f;          // wet amount, 0 ... 1
  float output_gain = 1.0f;  // linear output trim, > 0
  bool delta = false;        // output the removed part instead of the result
  bool bypass = false;       // keep analysing and reporting gains, leave the audio untouched
};

// Receives one channel's per-bin gains (0 ... 1) of every frame; the pointer is valid only during
// the call.
using DisplayCallback = void (*)(void* context, std::uint32_t channel, const float* gain,
                                 std::uint64_t count);

struct Configuration {
  // The first eight fields are the stream's configuration, in its order.
  std::uint64_t channels = 0;
  std::uint64_t window_length = 0;
  std::uint64_t fft_size = 0;
  std::uint64_t hop = 0;
  std::uint64_t max_block = 0;
  float output_scale = 0.0f;
  std::uint32_t window_count = 1;
  std::uint64_t first_frame = 0;

  double sample_rate = 0.0;
  std::int32_t overlap = 0;  // window_length / hop
  std::uint32_t blur_passes = 0;
  Parameters parameters{};
  frame::Operators operators{};
  void* display_context = nullptr;
  DisplayCallback display = nullptr;  // may be null
};

// Per-bin tables: the first six are SpectralFrame's tables, then one sensitivity per channel.
struct Masks {
  std::span<const SpatialCoefficient> peak_coefficients;
  std::span<const SpatialCoefficient> background_coefficients;
  std::span<const float> attack;
  std::span<const float> release;
  std::span<const float> exponents;
  std::span<const float> correction;
  std::array<std::span<const float>, 2> sensitivity;
};

struct Assets {
  std::span<const float> analysis_window;   // window_length values
  std::span<const float> response_window;   // fft_size / 2 values
  std::span<const float> synthesis_window;  // window_length values, or empty with one window
  Masks masks;
};

}  // namespace orq::qelm::composite
