#pragma once
// The translation of raw parameter values into the engine's records: the analysis geometry, the
// physical control values, the six node descriptions, the core's per-update parameters and the
// band-solo filter's controls. Pure functions of their arguments.
#include <array>
#include <cstdint>

#include "engine/assets/asset_types.h"
#include "engine/audition/audition_post_filter.h"
#include "engine/composite/core_types.h"
#include "parameters/parameter_table.h"

namespace orq::qelm {

// Overlap per resolution index: eco, normal, high, ultra.
inline constexpr std::array<std::int32_t, 4> overlaps{2, 4, 8, 16};

// VST 3 process mode of offline rendering.
inline constexpr std::int32_t kOfflineProcessMode = 2;

// Raw values of Depth, Sharpness, Selectivity, Attack, Release and Mix.
struct DisplayRawControls {
  float depth;
  float sharpness;
  float selectivity;
  float attack;
  float release;
  float mix;
};

// Their physical values: linear detection gain, fractions, times in ms.
struct CoreControlScalars {
  float detection_gain;
  float sharpness;
  float selectivity;
  float attack;
  float release;
  float mix;
};

// What the processor is set up for, apart from the parameters.
struct ProcessorLayout {
  double sample_rate;
  std::int32_t process_mode;
  std::uint64_t channels;
  std::uint64_t max_block;
};

// False, out untouched, for values outside the parameters' ranges or results that are not
// positive and finite.
bool transform_display_controls(DisplayRawControls raw, CoreControlScalars& out) noexcept;

[[nodiscard]] DisplayRawControls display_raw_controls(const RawState& s) noexcept;

// The six node records (low cut, bands 1...4, high cut) of any state.
[[nodiscard]] engine_assets::Nodes node_controls(const RawState& s) noexcept;

// The analysis window length F, which is also the latency: 2048 at 44.1 and 48 kHz, 4096 at
// 88.2 and 96 kHz, 0 for any other rate.
[[nodiscard]] std::uint64_t frame_size_for_rate(double sample_rate) noexcept;

// Oversample index k and resolution index r; offline rendering uses the offline choices unless
// they say "same as real-time".
struct QualityIndices {
  std::int32_t oversample;
  std::int32_t resolution;
};
[[nodiscard]] QualityIndices quality_indices(const RawState& s, std::int32_t process_mode) noexcept;

// False for an unsupported rate or quality index.
bool engine_geometry(const RawState& s, const ProcessorLayout& layout,
                     engine_assets::Geometry& out) noexcept;

[[nodiscard]] engine_assets::PhysicalControls physical_controls(const RawState& s,
                                                                const CoreControlScalars& scalars,
                                                                std::uint64_t channels) noexcept;

// Geometry and physical controls together: what both a full preparation and an update derive
// from a state before they touch the engine.
struct EngineSettings {
  engine_assets::Geometry geometry;
  engine_assets::PhysicalControls controls;
};
// False, out untouched, for an unsupported rate or quality index or refused display controls.
bool engine_settings(const RawState& s, const ProcessorLayout& layout,
                     EngineSettings& out) noexcept;

// "Band Solo On" with a node selected.
[[nodiscard]] bool band_solo_active(const RawState& s) noexcept;

// The core's parameters, with the band-solo override (full wet delta, never bypassed) applied.
[[nodiscard]] composite::Parameters core_parameters(
    const RawState& s, const engine_assets::PhysicalControls& controls) noexcept;

// The band-solo filter for the selected node.
enum class AuditionRequest {
  inactive,   // band solo is off: leave the filter as it is
  configure,  // configure the filter with the controls given
  refused,    // the selected band's mode has no audition filter
};
[[nodiscard]] AuditionRequest audition_controls(const RawState& s, double sample_rate,
                                                audition_math::PostFilterControls& out) noexcept;

}  // namespace orq::qelm
