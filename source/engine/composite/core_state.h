#pragma once
// The prepared audio core's heap state (internal to the core's implementation files).
#include <array>
#include <complex>
#include <cstdint>
#include <vector>

#include "engine/composite/core_types.h"
#include "engine/composite/prepared_audio_core.h"
#include "engine/frame/spectral_frame.h"
#include "spectral/stream/windowed_fft_stream.h"
#include "spectral/transforms/minimum_phase_plan.h"

namespace orq::qelm::composite {

// The core's own copies of the per-bin tables, sized once in prepare and overwritten in place.
struct OwnedMasks {
  std::vector<SpatialCoefficient> peak_coefficients;
  std::vector<SpatialCoefficient> background_coefficients;
  std::vector<float> attack;
  std::vector<float> release;
  std::vector<float> exponents;
  std::vector<float> correction;
  std::array<std::vector<float>, 2> sensitivity;
};

struct ChannelWork {
  std::vector<float> gain_curve;
  std::vector<std::complex<float>> filter;
  std::vector<std::complex<float>> filtered;
};

struct CoreState {
  Configuration configuration{};
  Parameters parameters{};  // the live copy, replaced by update
  std::uint64_t bins = 0;
  OwnedMasks masks;
  std::vector<float> response_window;
  frame::SpectralFrame frame;
  std::array<spectral::transforms::v2::MinimumPhasePlan<float>, 2> minimum_phase;
  std::array<ChannelWork, 2> work;
  spectral::stream::WindowedFftStream<float> stream;
  bool failed = false;
};

// Copies every table of `masks` into the same-sized vectors of `owned` (channels sensitivities).
void copy_masks(const Masks& masks, std::uint64_t channels, OwnedMasks& owned) noexcept;

// True when the windows match the configuration and hold only finite values.
bool valid_assets(const Assets& assets, const Configuration& configuration) noexcept;

}  // namespace orq::qelm::composite
