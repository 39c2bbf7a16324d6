#pragma once
// Inputs of the engine assets: the analysis geometry, the physical control values and the six
// frequency nodes.
#include <array>
#include <cstdint>

#include "curves/curve_types.h"
#include "parameters/node_parameters.h"

namespace orq::qelm::engine_assets {

// Results of EngineAssets. Values are fixed.
enum class [[nodiscard]] Status : int {
  ok = 0,
  not_prepared = 1,
  invalid_geometry = 2,
  invalid_controls = 3,
  invalid_nodes = 4,
  invalid_correction_input = 5,
  build_failed = 6,
  out_of_memory = 7,
};

struct Geometry {
  double sample_rate = 0.0;
  std::uint64_t window_length = 0;  // n, at most fft_size / 2
  std::uint64_t fft_size = 0;       // N, a power of two from 2 to 131072
  std::uint64_t hop = 0;            // n is a multiple of hop
  std::int32_t overlap = 0;         // n / hop, at most 64
  float reference_bins = 0.0f;      // (N/2 + 1) * 2048 / n: the bin count scaled to 2048 samples
  std::uint32_t curve_rate_factor = 0;  // node curves are designed at sample_rate times this
  std::int32_t pad_factor = 0;          // N / n, at most 64
  std::uint64_t channels = 0;
  std::uint64_t max_block = 0;
  std::uint64_t first_frame = 0;

  friend bool operator==(const Geometry&, const Geometry&) = default;
};

// Only sharpness, selectivity, attack, release and mode shape the tables; the rest is validated
// and kept so the owner can read it back when it configures the core.
struct PhysicalControls {
  float detection_gain = 0.0f;    // linear, >= 0
  float sharpness = 0.0f;         // 0 ... 1
  float selectivity = 0.0f;       // 0 ... 1
  float attack = 0.0f;            // ms, > 0
  float release = 0.0f;           // ms, > 0
  std::uint32_t mode = 0;         // 0 soft, 1 hard
  float link = 0.0f;              // 0 ... 1
  float input_gain = 0.0f;        // linear, >= 0
  std::array<float, 2> amount{};  // 0 ... 1 each
  float mix = 0.0f;               // 0 ... 1
  float output_gain = 0.0f;       // linear, > 0
  bool delta = false;
};

struct NodeControls {
  bool enabled = false;
  curves::InternalType type = curves::InternalType::Bell;
  float frequency = 0.0f;  // Hz, > 0
  float gain_db = 0.0f;
  float q = 0.0f;        // > 0
  float balance = 0.0f;  // 0 ... 1
};

// Low cut, bands 1 to 4, high cut (kNodeCount: parameters/node_parameters.h).
using Nodes = std::array<NodeControls, kNodeCount>;

}  // namespace orq::qelm::engine_assets
