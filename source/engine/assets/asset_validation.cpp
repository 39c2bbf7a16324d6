/*
 * Decides whether a set of engine inputs may be used to build tables. validate runs one group of
 * checks per input and returns the status of the first that refuses; prepare and rebuild both call
 * it before they touch a table. The geometry has to come first, because the expected length of the
 * correction input is derived from its FFT size.
 */
#include <cmath>

#include "engine/assets/engine_assets.h"

namespace orq::qelm::engine_assets {
namespace {

constexpr std::uint64_t kMaxFftSize = 131072;
constexpr std::uint64_t kMaxBlock = std::uint64_t{1} << 20;
constexpr std::int32_t kMaxOverlap = 64;
constexpr std::uint32_t kMaxCurveRateFactor = 64;
constexpr std::int32_t kMaxPadFactor = 64;

// "At least 0" accepts -0; "0 to 1" rejects NaN.
bool unit_interval(float v) noexcept { return v >= 0.0f && v <= 1.0f; }
bool non_negative_finite(float v) noexcept { return v >= 0.0f && std::isfinite(v); }
bool positive_finite(float v) noexcept { return v > 0.0f && std::isfinite(v); }
// v & (v - 1) clears the lowest set bit: 8 & 7 gives 0, while 12 & 11 leaves 8. Zero would pass
// that test too, hence the separate check.
bool power_of_two(std::uint64_t v) noexcept { return v != 0 && (v & (v - 1)) == 0; }

bool valid_geometry(const Geometry& g) noexcept {
  if (!(std::isfinite(g.sample_rate) && g.sample_rate > 0.0)) return false;
  if (!power_of_two(g.fft_size) || g.fft_size < 2 || g.fft_size > kMaxFftSize) return false;
  if (g.window_length < 1 || g.window_length > g.fft_size / 2) return false;
  // Testing hop < 1 first keeps the modulo here and the division below from dividing by zero.
  if (g.hop < 1 || g.hop > g.window_length || g.window_length % g.hop != 0) return false;
  // overlap and pad_factor repeat ratios of the other fields and must agree with them exactly:
  // fft_size 4096, window_length 2048 and hop 512 accept only overlap 4 and pad_factor 2.
  if (g.overlap < 1 || g.overlap > kMaxOverlap ||
      static_cast<std::uint64_t>(g.overlap) != g.window_length / g.hop) {
    return false;
  }
  if (!positive_finite(g.reference_bins)) return false;
  if (g.curve_rate_factor < 1 || g.curve_rate_factor > kMaxCurveRateFactor) return false;
  if (g.fft_size % g.window_length != 0 || g.pad_factor < 1 || g.pad_factor > kMaxPadFactor ||
      static_cast<std::uint64_t>(g.pad_factor) != g.fft_size / g.window_length) {
    return false;
  }
  if (g.channels != 1 && g.channels != 2) return false;
  if (g.max_block < 1 || g.max_block > kMaxBlock) return false;
  return g.first_frame <= g.hop;
}

bool valid_controls(const PhysicalControls& c) noexcept {
  return unit_interval(c.sharpness) && unit_interval(c.selectivity) && unit_interval(c.link) &&
         unit_interval(c.amount[0]) && unit_interval(c.amount[1]) && unit_interval(c.mix) &&
         non_negative_finite(c.detection_gain) && non_negative_finite(c.input_gain) &&
         positive_finite(c.attack) && positive_finite(c.release) &&
         positive_finite(c.output_gain) && c.mode < 2;
}

bool valid_node(const NodeControls& node) noexcept {
  // A disabled node must pass as well, since enabled is not consulted. The gain may have either
  // sign as long as it is finite.
  return static_cast<std::uint8_t>(node.type) <= curves::kLastInternalType &&
         positive_finite(node.frequency) && std::isfinite(node.gain_db) &&
         positive_finite(node.q) && unit_interval(node.balance);
}

bool valid_correction_input(std::span<const float> values, std::uint64_t bins) noexcept {
  if (values.size() != bins || values.data() == nullptr) return false;
  for (const float v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

}  // namespace

Status EngineAssets::validate(const Geometry& geometry, const PhysicalControls& controls,
                              const Nodes& nodes,
                              std::span<const float> correction_input) noexcept {
  if (!valid_geometry(geometry)) return Status::invalid_geometry;
  if (!valid_controls(controls)) return Status::invalid_controls;
  for (const NodeControls& node : nodes) {
    if (!valid_node(node)) return Status::invalid_nodes;
  }
  // One value per bin from 0 to half the FFT size inclusive, so 4096 needs 2049 values.
  if (!valid_correction_input(correction_input, geometry.fft_size / 2 + 1)) {
    return Status::invalid_correction_input;
  }
  return Status::ok;
}

}  // namespace orq::qelm::engine_assets
