/*
 * Translates the raw parameter state and the host's layout into the values the engine works with.
 * engine_settings chains the steps: geometry from rate and quality, display controls checked and
 * scaled, then both merged into physical controls, from which core_parameters later builds the
 * core's set. node_controls and audition_controls read the state directly for the curve nodes and
 * the band-solo filter. The functions keep no state, and those that can refuse write their result
 * only on success.
 */
#include "plugin/processor/engine_settings.h"

#include <algorithm>
#include <cmath>

#include "curves/decibels.h"
#include "parameters/node_parameters.h"

namespace orq::qelm {
namespace {

using curves::InternalType;

float raw(const RawState& s, ParameterIndex parameter) noexcept { return s[to_index(parameter)]; }

bool on(const RawState& s, ParameterIndex parameter) noexcept { return raw(s, parameter) >= 0.5f; }

// Choices are the integer part of the raw value.
std::int32_t choice(float value) noexcept { return static_cast<std::int32_t>(value); }

// Both bounds are allowed; NaN and infinities fail the first test.
bool in_range(float value, float low, float high) noexcept {
  return std::isfinite(value) && value >= low && value <= high;
}

bool positive_finite(float value) noexcept { return std::isfinite(value) && value > 0.0f; }

}  // namespace

bool transform_display_controls(DisplayRawControls in, CoreControlScalars& out) noexcept {
  if (!in_range(in.depth, -18.0f, 18.0f) || !in_range(in.sharpness, 0.0f, 10.0f) ||
      !in_range(in.selectivity, 0.0f, 10.0f) || !in_range(in.attack, 0.0f, 10.0f) ||
      !in_range(in.release, 0.0f, 10.0f) || !in_range(in.mix, 0.0f, 100.0f)) {
    return false;
  }
  CoreControlScalars result{};
  // The bracket is in decibels: depth 0 gives 49 dB, and the ends -18 and 18 give -32 dB and 130
  // dB.
  result.detection_gain = std::exp((4.5f * in.depth + 49.0f) * curves::kDbToNeper);
  result.sharpness = in.sharpness * 0.1f;
  result.selectivity = in.selectivity * 0.1f;
  const float log_25 = std::log(25.0f);
  // Interpolates between the logarithms of the end points, so equal steps multiply the time by
  // equal factors. The middle setting 5 gives the geometric mean of 25 and 60000, about 1225 ms.
  result.attack =
      std::exp(in.attack * 0.1f * (std::log(60000.0f) - log_25) + log_25);  // 25 ... 60000 ms
  const float log_10 = std::log(10.0f);
  // Logarithmic like the attack, but the power 1.2 bends the scale towards short times: setting 5
  // becomes 0.435 instead of 0.5 and gives about 326 ms rather than 548 ms.
  result.release = std::exp(std::pow(in.release * 0.1f, 1.2f) * (std::log(30000.0f) - log_10) +
                            log_10);  // 10 ... 30000 ms
  result.mix = in.mix * 0.01f;
  if (!positive_finite(result.detection_gain) || !positive_finite(result.attack) ||
      !positive_finite(result.release)) {
    return false;
  }
  out = result;
  return true;
}

// The values are matched by position, so their order must follow the fields of DisplayRawControls.
DisplayRawControls display_raw_controls(const RawState& s) noexcept {
  return {raw(s, ParameterIndex::Depth),       raw(s, ParameterIndex::Sharpness),
          raw(s, ParameterIndex::Selectivity), raw(s, ParameterIndex::Attack),
          raw(s, ParameterIndex::Release),     raw(s, ParameterIndex::Mix)};
}

engine_assets::Nodes node_controls(const RawState& s) noexcept {
  engine_assets::Nodes nodes{};
  for (std::size_t n = 0; n < kNodeCount; ++n) {
    const NodeParameters& p = kNodeParameters[n];
    engine_assets::NodeControls& node = nodes[n];
    node.enabled = s[p.on] >= 0.5f;
    node.frequency = s[p.frequency];
    node.q = s[p.q];
    node.balance = s[p.balance];
    // A node without a sensitivity parameter gets 0 dB; kNoParameter must not be used as an index
    // into the state.
    node.gain_db = p.sensitivity == kNoParameter ? 0.0f : s[p.sensitivity];
    const std::int32_t shape = choice(s[p.shape]);
    // The first node's shapes count upwards from LowCut6, so shape 0 is LowCut6 itself and
    // reordering those enumerators would change what a stored value means.
    if (n == 0) {
      node.type =
          static_cast<InternalType>(shape + static_cast<std::int32_t>(InternalType::LowCut6));
    } else if (n == kNodeCount - 1) {
      // The last node's shape is used directly as the enumerator's value, with no offset.
      node.type = static_cast<InternalType>(shape);
    } else {
      // The nodes between go through the menu table, where a shape above 5 takes entry 5.
      node.type = curves::publicMenuTypes[static_cast<std::size_t>(std::min(shape, 5))];
    }
  }
  return nodes;
}

// Rates are compared exactly, and 0 tells engine_geometry to refuse. The frame doubles with the
// rate, so its duration holds: 2048 samples at 48 kHz and 4096 at 96 kHz both last about 42.7 ms.
std::uint64_t frame_size_for_rate(double sample_rate) noexcept {
  if (sample_rate == 44100.0 || sample_rate == 48000.0) return 2048;
  if (sample_rate == 88200.0 || sample_rate == 96000.0) return 4096;
  return 0;
}

// Starts from the real-time choices and replaces them one by one when offline, so one may follow
// real-time while the other does not. A negative offline value passes through and is refused by
// engine_geometry.
QualityIndices quality_indices(const RawState& s, std::int32_t process_mode) noexcept {
  QualityIndices q{choice(raw(s, ParameterIndex::Oversample)),
                   choice(raw(s, ParameterIndex::Resolution))};
  if (process_mode == kOfflineProcessMode) {
    const std::int32_t offline_oversample = choice(raw(s, ParameterIndex::OfflineOversample));
    const std::int32_t offline_resolution = choice(raw(s, ParameterIndex::OfflineResolution));
    if (offline_oversample < 3) q.oversample = offline_oversample;  // 3: same as real-time
    if (offline_resolution < 4) q.resolution = offline_resolution;  // 4: same as real-time
  }
  return q;
}

bool engine_geometry(const RawState& s, const ProcessorLayout& layout,
                     engine_assets::Geometry& out) noexcept {
  const std::uint64_t frame = frame_size_for_rate(layout.sample_rate);
  const QualityIndices q = quality_indices(s, layout.process_mode);
  // Must come before the shift and the table lookup below, which rely on these ranges.
  if (frame == 0 || q.oversample < 0 || q.oversample > 2 || q.resolution < 0 || q.resolution > 3) {
    return false;
  }
  // Oversample 0, 1 and 2 give padding factors 2, 4 and 8.
  const std::uint64_t pad = std::uint64_t{2} << q.oversample;
  const std::int32_t overlap = overlaps[static_cast<std::size_t>(q.resolution)];
  const std::uint64_t fft_size = frame * pad;

  engine_assets::Geometry g;
  g.sample_rate = layout.sample_rate;
  g.window_length = frame;
  g.fft_size = fft_size;
  g.hop = frame / static_cast<std::uint64_t>(overlap);
  g.overlap = overlap;
  // Scales the bin count back to a 2048-sample frame, so that it hardly depends on the rate.
  // Without extra oversampling, 48 kHz gives 2049 and 96 kHz gives 4097 times 0.5, or 2048.5.
  g.reference_bins = static_cast<float>(static_cast<double>(fft_size / 2 + 1) *
                                        (2048.0 / static_cast<double>(frame)));
  g.curve_rate_factor = 4;
  g.pad_factor = static_cast<std::int32_t>(pad);
  g.channels = layout.channels;
  g.max_block = layout.max_block;
  g.first_frame = 0;
  out = g;
  return true;
}

engine_assets::PhysicalControls physical_controls(const RawState& s,
                                                  const CoreControlScalars& scalars,
                                                  std::uint64_t channels) noexcept {
  engine_assets::PhysicalControls c;
  c.detection_gain = scalars.detection_gain;
  c.sharpness = scalars.sharpness;
  c.selectivity = scalars.selectivity;
  c.attack = scalars.attack;
  c.release = scalars.release;
  c.mode = on(s, ParameterIndex::Mode) ? 1u : 0u;
  c.link = raw(s, ParameterIndex::StereoLink) * 0.01f;
  c.input_gain = std::exp(raw(s, ParameterIndex::InputTrim) * curves::kDbToNeper);
  // Balance has no meaning with one channel, so both amounts stay at full.
  if (channels == 1) {
    c.amount = {1.0f, 1.0f};
  } else {
    const float balance = raw(s, ParameterIndex::StereoBalance);
    // Only one side is ever reduced: 0.5 gives 1 and 1, while 0.75 gives 0.5 and 1.
    c.amount = {std::min(2.0f * (1.0f - balance), 1.0f), std::min(2.0f * balance, 1.0f)};
  }
  c.mix = scalars.mix;
  c.output_gain = std::exp(raw(s, ParameterIndex::Trim) * curves::kDbToNeper);
  c.delta = on(s, ParameterIndex::Delta);
  return c;
}

// The range test also rejects NaN and bounds the band that audition_controls truncates into a node
// index: 5.9 selects node 5.
bool band_solo_active(const RawState& s) noexcept {
  const float selected = raw(s, ParameterIndex::SelectedBand);
  return on(s, ParameterIndex::BandSoloOn) && selected >= 0.0f && selected < 6.0f;
}

// Sharpness, attack and release are not copied here; they reach the engine through the asset
// tables instead.
composite::Parameters core_parameters(const RawState& s,
                                      const engine_assets::PhysicalControls& controls) noexcept {
  composite::Parameters p;
  p.mode = controls.mode != 0 ? frame::hard : frame::soft;
  p.selectivity = controls.selectivity;
  p.link = controls.link;
  p.detection_gain = controls.detection_gain;
  p.input_gain = controls.input_gain;
  p.amount = controls.amount;
  p.mix = controls.mix;
  p.output_gain = controls.output_gain;
  p.delta = controls.delta;
  p.bypass = on(s, ParameterIndex::Bypass);
  if (band_solo_active(s)) {
    // The listener hears everything the engine removes; the audition filter narrows it.
    p.mix = 1.0f;
    // Delta is forced on and bypass off, so the user's own settings of the two cannot change what
    // the solo plays.
    p.delta = true;
    p.bypass = false;
  }
  return p;
}

// Returns inactive or refused without writing out, so the caller may read the controls only after
// configure.
AuditionRequest audition_controls(const RawState& s, double sample_rate,
                                  audition_math::PostFilterControls& out) noexcept {
  if (!band_solo_active(s)) return AuditionRequest::inactive;
  const auto node = static_cast<std::size_t>(choice(raw(s, ParameterIndex::SelectedBand)));
  const NodeParameters& p = kNodeParameters[node];

  audition_math::PostFilterControls controls{};
  // Stays in force for the cut types; only the band-pass case replaces it with the node's own Q.
  controls.q = 0.707f;
  // The two end nodes use a fixed cut type, whatever slope their shape selects.
  if (node == 0) {
    controls.type = InternalType::LowCut24;
  } else if (node == kNodeCount - 1) {
    controls.type = InternalType::HighCut24;
  } else {
    const std::int32_t mode = choice(s[p.shape]);
    if (mode > 5) return AuditionRequest::refused;
    if (mode == 0) {  // low shelf: hear what lies below
      controls.type = InternalType::HighCut24;
    } else if (mode == 3) {  // high shelf: hear what lies above
      controls.type = InternalType::LowCut24;
    } else {
      controls.type = InternalType::BandPass;
      controls.q = s[p.q];
    }
  }
  controls.sample_rate = static_cast<float>(sample_rate);
  controls.frequency = s[p.frequency];
  out = controls;
  return AuditionRequest::configure;
}

// Geometry comes first because it is what refuses an unsupported rate or quality choice; the
// control ranges are checked after it.
bool engine_settings(const RawState& s, const ProcessorLayout& layout,
                     EngineSettings& out) noexcept {
  EngineSettings settings;
  if (!engine_geometry(s, layout, settings.geometry)) return false;
  CoreControlScalars scalars{};
  if (!transform_display_controls(display_raw_controls(s), scalars)) return false;
  settings.controls = physical_controls(s, scalars, layout.channels);
  out = settings;
  return true;
}

}  // namespace orq::qelm
