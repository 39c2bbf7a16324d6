#pragma once
// The engine set up as the processor sets it up with its factory parameter values: the analysis
// geometry for a sample rate, oversample index k and resolution index r, the physical controls,
// the six nodes, and the core configuration assembled from prepared assets.
#include <cmath>
#include <cstdint>
#include <vector>

#include "curves/decibels.h"
#include "engine/assets/engine_assets.h"
#include "engine/composite/core_types.h"
#include "engine/frame/scalar_math_operators.h"

namespace orq::qelm::test_engine {

inline constexpr std::int32_t kOverlaps[4] = {2, 4, 8, 16};

inline engine_assets::Geometry factory_geometry(double sample_rate = 48000.0, int k = 0, int r = 1,
                                                std::uint64_t channels = 2,
                                                std::uint64_t max_block = 512) {
  const std::uint64_t window = sample_rate > 50000.0 ? 4096 : 2048;
  const std::uint64_t pad = std::uint64_t{2} << k;
  const std::int32_t overlap = kOverlaps[r];
  const std::uint64_t size = window * pad;
  engine_assets::Geometry g;
  g.sample_rate = sample_rate;
  g.window_length = window;
  g.fft_size = size;
  g.hop = window / static_cast<std::uint64_t>(overlap);
  g.overlap = overlap;
  g.reference_bins = static_cast<float>(static_cast<double>(size / 2 + 1) *
                                        (2048.0 / static_cast<double>(window)));
  g.curve_rate_factor = 4;
  g.pad_factor = static_cast<std::int32_t>(pad);
  g.channels = channels;
  g.max_block = max_block;
  g.first_frame = 0;
  return g;
}

// Depth 3, sharpness 4.6, selectivity 3.6, attack 1, release 0, soft mode, link 100 %, balance
// 0.5, mix 100 %, no trims.
inline engine_assets::PhysicalControls factory_controls() {
  engine_assets::PhysicalControls c;
  c.detection_gain = std::exp((4.5f * 3.0f + 49.0f) * curves::kDbToNeper);
  c.sharpness = 0.46f;
  c.selectivity = 0.36f;
  c.attack = std::exp(1.0f * 0.1f * (std::log(60000.0f) - std::log(25.0f)) + std::log(25.0f));
  c.release = 10.0f;
  c.mode = 0;
  c.link = 1.0f;
  c.input_gain = 1.0f;
  c.amount = {1.0f, 1.0f};
  c.mix = 1.0f;
  c.output_gain = 1.0f;
  c.delta = false;
  return c;
}

// Low cut 12 dB/oct at 450 Hz, bells at 1, 2.5, 5 (+6 dB) and 8 kHz, high cut 12 dB/oct at 16 kHz.
inline engine_assets::Nodes factory_nodes() {
  using curves::InternalType;
  return engine_assets::Nodes{{
      {true, InternalType::LowCut12, 450.0f, 0.0f, 0.707f, 0.5f},
      {true, InternalType::Bell, 1000.0f, 0.0f, 1.0f, 0.5f},
      {true, InternalType::Bell, 2500.0f, 0.0f, 1.0f, 0.5f},
      {true, InternalType::Bell, 5000.0f, 6.0f, 1.0f, 0.5f},
      {true, InternalType::Bell, 8000.0f, 0.0f, 1.0f, 0.5f},
      {true, InternalType::HighCut12, 16000.0f, 0.0f, 0.707f, 0.5f},
  }};
}

inline std::vector<float> zero_correction_input(const engine_assets::Geometry& g) {
  return std::vector<float>(static_cast<std::size_t>(g.fft_size / 2 + 1), 0.0f);
}

inline composite::Parameters core_parameters(const engine_assets::PhysicalControls& c) {
  composite::Parameters p;
  p.mode = c.mode != 0 ? 1u : 0u;
  p.selectivity = c.selectivity;
  p.link = c.link;
  p.detection_gain = c.detection_gain;
  p.input_gain = c.input_gain;
  p.amount = c.amount;
  p.mix = c.mix;
  p.output_gain = c.output_gain;
  p.delta = c.delta;
  p.bypass = false;
  return p;
}

// The core configuration of a full preparation, from prepared assets.
inline composite::Configuration core_configuration(const engine_assets::EngineAssets& assets) {
  const engine_assets::State& s = *assets.state();
  composite::Configuration c;
  c.channels = s.geometry.channels;
  c.window_length = s.geometry.window_length;
  c.fft_size = s.geometry.fft_size;
  c.hop = s.geometry.hop;
  c.max_block = s.geometry.max_block;
  c.output_scale = s.active.output_scale;
  c.window_count = 1;
  c.first_frame = s.geometry.first_frame;
  c.sample_rate = s.geometry.sample_rate;
  c.overlap = s.geometry.overlap;
  c.blur_passes = static_cast<std::uint32_t>(s.geometry.pad_factor);
  c.parameters = core_parameters(s.controls);
  c.operators = frame::ScalarMathOperators::operators();
  return c;
}

}  // namespace orq::qelm::test_engine
