// The engine brought in line with the model: a full preparation (allocates), an asset rebuild
// with new masks for the core (no allocation), or new core parameters only.
#include <algorithm>
#include <bit>
#include <cstdint>

#include "engine/frame/scalar_math_operators.h"
#include "plugin/processor/engine_settings.h"
#include "plugin/processor/processor.h"

namespace orq::qelm {
namespace {

// Raw values that shape the assets' tables: Mode, Sharpness, Selectivity, Attack, Release and
// every node parameter.
bool assetValuesDiffer(const RawState& a, const RawState& b) noexcept {
  // Comparing bit patterns also tells 0.0 from -0.0. A NaN differs even from itself, so a state
  // holding one asks for a rebuild each time it is applied.
  const auto differs = [&](std::size_t i) {
    return std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i]) ||
           a[i] != a[i];  // NaN counts as different
  };
  if (differs(to_index(ParameterIndex::Mode))) return true;
  // Relies on the parameter order: whatever lies between these two indices triggers a rebuild, and
  // a table-shaping parameter placed outside them would be missed.
  for (std::size_t i = to_index(ParameterIndex::Sharpness);
       i <= to_index(ParameterIndex::HighCutSlope); ++i) {
    if (differs(i)) return true;
  }
  return false;
}

// Needs prepared assets, since the geometry and the output scale come from their state and only
// the parameters from the current model.
composite::Configuration coreConfiguration(const engine_assets::State& prepared,
                                           const composite::Parameters& parameters,
                                           void* displayContext,
                                           composite::DisplayCallback display) noexcept {
  const engine_assets::Geometry& g = prepared.geometry;
  composite::Configuration c;
  c.channels = g.channels;
  c.window_length = g.window_length;
  c.fft_size = g.fft_size;
  c.hop = g.hop;
  c.max_block = g.max_block;
  c.output_scale = prepared.active.output_scale;
  c.window_count = 1;
  c.first_frame = g.first_frame;
  c.sample_rate = g.sample_rate;
  c.overlap = g.overlap;
  c.blur_passes = static_cast<std::uint32_t>(g.pad_factor);
  c.parameters = parameters;
  c.operators = frame::ScalarMathOperators::operators(nullptr);
  c.display_context = displayContext;
  c.display = display;
  return c;
}

void resize(std::vector<float>& v, std::uint64_t size, float value) {
  v.assign(static_cast<std::size_t>(size), value);
}

}  // namespace

// True also when band solo is inactive; the existing filter then stays as it is, because the
// output stage uses it only during band solo.
bool Processor::configureAudition(const RawState& s) noexcept {
  audition_math::PostFilterControls controls{};
  switch (audition_controls(s, sampleRate, controls)) {
    case AuditionRequest::inactive:
      return true;
    case AuditionRequest::refused:
      return false;
    case AuditionRequest::configure:
      return audition.configure(controls);
  }
  return false;
}

ProcessorLayout Processor::currentLayout() const noexcept {
  return {sampleRate, processMode, static_cast<std::uint64_t>(mainChannels),
          static_cast<std::uint64_t>(maxBlock.load())};
}

// Builds in order of dependence: settings from the model, assets from the settings, then the core
// from both. engineReady drops first and returns only at the end, so an early exit leaves the
// engine marked as not ready and applyModel takes the full path next time.
bool Processor::prepareEngine() noexcept {
  engineReady = false;
  try {
    const RawState s = model.snapshot();
    EngineSettings settings;
    if (!engine_settings(s, currentLayout(), settings)) return false;
    const engine_assets::Geometry& geometry = settings.geometry;
    const engine_assets::PhysicalControls& controls = settings.controls;

    // Bins of a real transform, both ends included: an FFT of 8192 gives 4097.
    const std::uint64_t bins = geometry.fft_size / 2 + 1;
    resize(binInput, bins, 0.0f);
    if (assets.prepare(geometry, controls, node_controls(s), binInput) !=
            engine_assets::Status::ok ||
        !assets.prepared()) {
      return false;
    }

    const composite::Configuration configuration = coreConfiguration(
        *assets.state(), core_parameters(s, controls), this, &Processor::captureDisplayGain);
    if (!configureAudition(s)) return false;

    // The rows get their size before the core receives the callback that reports into them.
    for (auto& row : displayGain) resize(row, bins, 1.0f);
    peakLevel = {0.0f, 0.0f};
    gainFrames = 0;

    if (core.prepare(configuration, assets.assets()) != composite::Status::ok) return false;

    const std::uint64_t block = geometry.max_block;
    const std::uint64_t frame = geometry.window_length;
    for (std::size_t c = 0; c < 2; ++c) {
      resize(mainPlanar[c], block, 0.0f);
      resize(keyPlanar[c], block, 0.0f);
      resize(corePlanar[c], block, 0.0f);
      resize(dryInput[c], block, 0.0f);
      resize(keyDelay[c], frame, 0.0f);
      resize(dryDelay[c], frame, 0.0f);
    }
    if (audition.biquad) audition.biquad->clear_state();
    delayPosition = 0;
    filledSamples = 0;

    // Recorded only once every step has succeeded, since applyModel compares later models with
    // this state. The latency equals the window length, the same value that sized the delay lines.
    preparedState = s;
    latency.store(static_cast<std::uint32_t>(frame));
    engineReady = true;
    modelDirty = false;
    publishState();
    return true;
  } catch (...) {  // an allocation failed: the previous engine objects stay as they were
    engineReady = false;
    return false;
  }
}

// Takes the cheapest path that fits: nothing, parameters only, rebuilt tables with new masks, or a
// full preparation. With allowPrepare false, a change that needs the full path returns false and
// leaves modelDirty as it was, for a later call that may allocate.
bool Processor::applyModel(bool allowPrepare) noexcept {
  // An engine that is not ready (new bus layout, failed preparation) is rebuilt even when the
  // model itself did not change.
  if (!modelDirty && engineReady) return true;

  const RawState s = model.snapshot();
  EngineSettings settings;
  if (!engine_settings(s, currentLayout(), settings)) return false;
  const engine_assets::Geometry& geometry = settings.geometry;
  const engine_assets::PhysicalControls& controls = settings.controls;

  const engine_assets::State* prepared = assets.state();
  // Geometry covers the rate, channels, block size, overlap and FFT size. At 48 kHz, moving
  // Oversample from 0 to 1 doubles the FFT from 4096 to 8192, which no longer fits the existing
  // buffers.
  if (!engineReady || prepared == nullptr || !(prepared->geometry == geometry)) {
    return allowPrepare && prepareEngine();
  }

  const bool rebuild = assetValuesDiffer(s, preparedState);
  if (rebuild &&
      assets.rebuild(controls, node_controls(s), binInput) != engine_assets::Status::ok) {
    return false;
  }

  const composite::Parameters parameters = core_parameters(s, controls);
  if (!configureAudition(s)) return false;
  // The masks are handed over only after a rebuild; otherwise the core keeps those it has.
  const composite::Status updated =
      rebuild ? core.update(parameters, assets.masks()) : core.update_parameters_only(parameters);
  if (updated != composite::Status::ok) return false;

  // A failure above returns before this point, so modelDirty stays set and the next call tries
  // again.
  preparedState = s;
  modelDirty = false;
  publishState();
  return true;
}

}  // namespace orq::qelm
